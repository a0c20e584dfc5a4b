#pragma once
// The floating chart's editor: one row per field of the chart's look (TChartLookField), a colour
// button, a check box, a number box or a font box. Every accepted edit is forwarded at once
// (FieldEdited), so the chart follows while the editor is open; the editor is shown without a
// modal loop and its owner saves the chart when it finishes.
#include "charts/mn_ChartEditor.h"

#include <QColorDialog>
#include <QDialog>
#include <QPointer>
#include <map>

class QChart;

/// A look of the chart pack applied to a plain Qt chart (the database window's candles): the
/// background with its gradient and border, the title's and the axes' fonts and colours, the
/// grid, and the candles' outline colour and width.
void ApplyChartLook(QChart& chart, const TChartLook& look);
/// The look a plain Qt chart shows now (its fonts and the light theme's colours).
TChartLook ChartLookOf(const QChart& chart);

class TChartEditor : public QDialog {
    Q_OBJECT
public:
    TChartEditor(const TChartLook& look, QWidget* parent);
    /// Shown, raised and given the keyboard: keys pressed now are the editor's.
    void ShowActive();

    const TChartEditorSession& Session() const { return session_; }
    /// An edit of one field (what the field's control does); false when refused.
    bool SetField(const QString& key, const QVariant& value);
    /// The control of a field (its object name is the field's key).
    QWidget* FieldControl(const QString& key) const;
    /// The colour dialog a colour button opened, while it is open.
    QColorDialog* OpenColorDialog() const { return colorDialog_; }

Q_SIGNALS:
    void FieldEdited(const QString& key, const QVariant& value);

private:
    void showValue(const TChartLookField& field);
    void chooseColor(const QString& key);

    TChartEditorSession session_;
    std::map<QString, QWidget*> controls_;
    QPointer<QColorDialog> colorDialog_;
};
