#pragma once
// The check-list dialog TfrmSelect with its preset popup, the one-symbol picker TfrmSelectSym,
// and the pickers as the core sees them (ISymbolPicker, installed by InstallSymbolPicker).
// The preset logic is headless (qbase/sr_SymbolPresets): each menu action carries its preset
// row as its data, and the list widget shows a TCheckList. Both dialogs are kept above the main
// window while shown and speak the interface language (the caption set by the caller included).
// TfrmSelect serves every check list of the program: the symbol choices and the column chooser
// of both quote grids (OpenGridChoice), the history import and the database window's export.
#include "qbase/sr_SymbolPresets.h"
#include "services/sr_QBaseHooks.h"

#include "gui/shell/mn_TopDialog.h"

#include <QDialog>
#include <QListWidget>
#include <QPointer>
#include <functional>

class QMenu;
class QPushButton;

/// Fills a list widget with check items (the symbol ID as item data).
void FillCheckListWidget(QListWidget* list, const TCheckList& items);
/// The items of a list widget with their current ticks.
TCheckList ReadCheckListWidget(const QListWidget* list);
/// The preset popup for a check list (12 items, the preset row on each action's data); with
/// noSymbols only the first two are visible. Choosing an item applies the preset to the list
/// and then runs after (may be empty).
QMenu* MakePresetMenu(QListWidget* list, bool noSymbols, std::function<void()> after = {});
/// Applies a preset row to a list widget.
void ApplyPresetToWidget(QListWidget* list, int presetRow);

/// A check list in several columns: the items run down the first column and on into the next,
/// each column an equal share of the list's width; more items than the columns hold scroll
/// sideways.
class TCheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TCheckListBox(int columns, QWidget* parent = nullptr);
    int Columns() const { return columns_; }
    /// The width of one column (the list's inner width shared by the columns).
    int ColumnWidth() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void updateGrid();

    int columns_;
};

class TfrmSelect : public TTopDialog {
    Q_OBJECT
public:
    /// fNoSymbols: the items are no symbols (columns, file names): the popup offers only
    /// "Выбрать все" and "Cнять выделение".
    TfrmSelect(QWidget* parent, bool fNoSymbols);
    /// OK is enabled only while at least one item is checked.
    bool MustChecked = false;
    TCheckListBox* List = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    QMenu* popSymSelect = nullptr;
    /// Re-evaluates OK.
    void UpdateOk();
    /// The items with their ticks as the user left them.
    TCheckList Items() const;
    /// Places the window in the middle of its screen.
    void CenterOnScreen();

    /// The design size of the window's inside.
    static constexpr int DesignWidth = 531;
    static constexpr int DesignHeight = 441;
    /// The columns of the list.
    static constexpr int ListColumns = 5;

protected:
    void showEvent(QShowEvent* e) override;
};

/// Opens the check list for a grid's choice without waiting: caption (passed through the
/// dictionary when shown), items, MustChecked and the popup's presets (noSymbols: only all and
/// none). apply gets the items when the user presses OK; the window frees itself when it closes.
TfrmSelect* OpenGridChoice(QWidget* parent, const QString& caption, const TCheckList& items, bool mustChecked,
    bool noSymbols, std::function<void(const TCheckList&)> apply);

class TfrmSelectSym : public TTopDialog {
    Q_OBJECT
public:
    explicit TfrmSelectSym(QWidget* parent);
    QListWidget* List = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    /// Fills the list with the program's symbols in list order.
    void FillSymbols();
    /// The selected symbol's ID after OK (0 none).
    int SelectedID() const;
    bool OkPressed = false;

protected:
    void showEvent(QShowEvent* e) override;
};

/// The dialogs behind ISymbolPicker, opened with open() (never exec()); the one-symbol picker is
/// made on first use and reused, a check list is made per request and freed when it finishes.
class TSymbolPickerDialogs : public ISymbolPicker {
public:
    explicit TSymbolPickerDialogs(QWidget* owner);
    ~TSymbolPickerDialogs() override;
    void SelectSymbol(std::function<void(std::optional<int>)> done) override;
    void SelectSymbols(const QString& caption, const std::vector<int>& ids, bool mustChecked, bool noSymbols,
        std::function<void(std::optional<std::vector<int>>)> done) override;
    void SelectNames(const QString& caption, const QStringList& names, bool mustChecked,
        std::function<void(std::optional<QStringList>)> done) override;

private:
    void answerSymbol(std::optional<int> id);

    QWidget* owner_;
    QPointer<QDialog> picker_;
    std::function<void(std::optional<int>)> pendingSymbol_;
    QMetaObject::Connection links_[2];
};

/// Installs the dialogs as QBaseHooks().SymbolPicker (owner: the main window).
void InstallSymbolPicker(QWidget* owner);
