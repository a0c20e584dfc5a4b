#pragma once
// The chart editor's logic: the fields of the chart's look that the user can edit (the same
// fields a template file holds, in the same order), reading and checking one field's value, and
// the editor's session: a copy of the look that each accepted edit changes, handed to the chart
// at once. When the editor closes, the chart is saved as the default template
// (SaveFlyChartDefault).
#include "charts/mn_ChartTemplate.h"

#include <QString>
#include <QVariant>
#include <vector>

enum class TChartLookFieldKind {
    /// 0xRRGGBB.
    Color,
    Flag,
    /// Whole number within Min..Max.
    Number,
    /// A font family name (1..64 printable characters).
    FontName,
};

struct TChartLookField {
    /// The template file's key, also the field's name in the editor.
    const char* Key;
    /// The editor's caption (Russian; translated through the dictionary in English mode).
    const char* Caption;
    TChartLookFieldKind Kind;
    int Min = 0;
    int Max = 0;
    /// For a number whose values are named: the names of Min..Max (Russian), else null.
    const char* const* Choices = nullptr;
};

/// Every editable field of TChartLook, in the template file's order.
const std::vector<TChartLookField>& ChartLookFields();
/// The field of that key; null for an unknown key.
const TChartLookField* ChartLookField(const QString& key);

/// A field's value as the template file writes it ("#RRGGBB", "0"/"1", a number, a name).
QString ChartLookFieldText(const TChartLook& look, const TChartLookField& field);
/// Sets a field from its template text; false, with the look untouched, for a bad value.
bool SetChartLookFieldText(TChartLook& look, const TChartLookField& field, const QString& text);

/// A field's value for the editor: uint for a colour, bool, int, QString.
QVariant ChartLookFieldValue(const TChartLook& look, const TChartLookField& field);
/// Sets a field from an editor value; false, with the look untouched, when the value is of the
/// wrong kind or out of range.
bool SetChartLookFieldValue(TChartLook& look, const TChartLookField& field, const QVariant& value);

/// One opening of the chart editor.
class TChartEditorSession {
public:
    explicit TChartEditorSession(const TChartLook& look)
        : look_(look)
    {
    }
    const TChartLook& Look() const { return look_; }
    QVariant Value(const QString& key) const;
    /// Applies an edit; true when the look changed (a bad value or an unknown key changes
    /// nothing).
    bool Set(const QString& key, const QVariant& value);
    /// Some edit changed the look since the editor opened.
    bool Edited() const { return edited_; }

private:
    TChartLook look_;
    bool edited_ = false;
};
