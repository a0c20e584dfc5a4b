#pragma once
// The main quote grid (qGrid): the view of a TQuoteGridModel with its painting (white cells,
// the current row bold, the rise/fall mark), its column widths, its font and its popup menu
// (symbols, delete symbol, columns, font).
//
// Use: construct over a model, Load once the symbols are loaded, Refresh on every timer pass
// (the model's count-down), Save at close. The model's hooks (DayQuote, RepaintAll,
// SymbolDeleted) are for the owner to connect.
#include "gui/shell/mn_GridTable.h"
#include "model/mn_FontIni.h"
#include "qbase/sr_SymbolPresets.h"

#include <QFontDialog>
#include <QPointer>
#include <functional>

class QMenu;
class QAction;
class TIniFile;
class TQuoteGridModel;
class TfrmSelect;
class TFontApplyDialog;

class TQuoteGridView : public TGridTableView {
    Q_OBJECT
public:
    /// name: the column chooser's section and the stem of the widths' section ("qGridLC").
    explicit TQuoteGridView(
        TQuoteGridModel& model, QWidget* parent = nullptr, const QString& name = QStringLiteral("qGridLC"));
    ~TQuoteGridView() override;

    TQuoteGridModel& Model() const { return model_; }

    /// The rows ([QGrid], [QGridSort]), the font (Marrowind.frm [frmMain] "fdlg") and the column
    /// widths ([QGridLC-grid]).
    void Load(TIniFile& ini);
    /// The rows and the column widths. Logs its failures.
    void Save(TIniFile& ini);
    /// One timer pass.
    void Refresh();

    /// The grid font as stored, and its application (row heights follow it).
    const TFontRecord& GridFont() const { return font_; }
    void SetGridFont(const TFontRecord& font);

    // The popup menu's commands (the windows they open are shown without waiting).
    void ChooseSymbols();
    void DeleteCurrentSymbol();
    void ChooseColumns();
    void ChooseFont();
    QMenu* PopupMenu() const { return popQGrid_; }
    /// The window a command has open (for tests): the symbol or column choice (TfrmSelect).
    TfrmSelect* OpenChoice() const;
    QFontDialog* OpenFontDialog() const { return fontDialog_; }

    // ---- The floating window's grid ----
    /// The floating grid's columns: exactly as wide as their text (FlyGridFitWidth), drawn
    /// without the main grid's 2-pixel margins. Both grids widen a column its text would
    /// overflow, on every quote for its row and for all rows after a font or list change.
    bool AutoWiden = false;
    /// The width column needs for its text (0 for a column that never widens).
    int NeededWidth(int column) const;
    /// Widens every column narrower than its text (column 0 always, the others only while
    /// shown); row -1 measures every row. True when a column was widened (ColumnsWidened then
    /// follows).
    bool WidenColumns(int row = -1);
    /// The floating grid's look: rows as high as the font's text, the header row |font height| + 5
    /// pixels high, drawn in the main window's colour with a white and grey frame; captions of
    /// columns 2..7 only above 3 pixels; the change marks placed as FlyQuoteGlyphTop says.
    void UseFlyLook();
    bool FlyLook() const { return flyLook_; }
    /// The current row is drawn blue while the window is active (bold black otherwise).
    void SetActiveHighlight(bool on);
    bool ActiveHighlight() const { return activeHighlight_; }
    /// The font the data cells are drawn with (bold for the current row).
    QFont CellFont(bool current) const;

    /// Passes a user-visible text through the dictionary (unchanged until one is set).
    std::function<QString(const QString&)> Translate;
    /// The grid font's key prefix in Marrowind.frm [frmMain] ("fdlg"; the floating grid's "fdlg2").
    QString FontPrefix = QStringLiteral("fdlg");
    /// The font dialog has an Apply button that applies the choice while it stays open (both
    /// grids' dialogs have it). Either way it offers the effects and the text's colour.
    bool FontApply = true;

Q_SIGNALS:
    /// WidenColumns widened a column.
    void ColumnsWidened();
    /// The user chose a grid font (saved and applied).
    void FontChosen();
    /// The user applied the column chooser (widths saved under the chooser's name).
    void ColumnsChosen();

protected:
    bool CanDropRow(int from, int to) const override;
    void DropRow(int from, int to) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString tr2(const QString& text) const;
    void buildMenu();
    void updateRow(int row);
    /// A font chosen (OK) or applied, with its colour: saved to Marrowind.frm and applied to
    /// the grid.
    void applyFont(const QFont& font, const QColor& colour);
    /// Opens the check list without waiting; apply gets the items when the user accepts.
    void openChoice(const QString& caption, const TCheckList& items, bool mustChecked, bool noSymbols,
        const char* prefix, std::function<void(const TCheckList&)> apply);

    TQuoteGridModel& model_;
    QString name_;
    TFontRecord font_;
    QMenu* popQGrid_ = nullptr;
    QPointer<TfrmSelect> choice_;
    QPointer<QFontDialog> fontDialog_;
    bool activeHighlight_ = false;
    bool flyLook_ = false;
};
