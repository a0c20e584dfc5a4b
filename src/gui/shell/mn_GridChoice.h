#pragma once
// A small check-list window for the grids: the symbol choice and the column chooser. It is
// opened without waiting (open()); the caller reads the items when accepted() arrives. Its
// popup menu holds the selection presets: all and none, and for a symbol list (the items' tags
// are symbol IDs) the major pairs, the metals and the crosses of one currency.
#include "gui/shell/mn_TopDialog.h"

#include <vector>

class QListWidget;
class QMenu;
class QPushButton;

class TfrmGridChoice : public TTopDialog {
    Q_OBJECT
public:
    struct Item {
        QString Text;
        /// The caller's value (a symbol ID, a column number).
        int Tag = 0;
        bool Checked = false;
    };

    /// mustChecked: OK is enabled only while at least one item is checked. noSymbols: the items
    /// are no symbols (a column list), the popup offers only "all" and "none".
    TfrmGridChoice(const QString& caption, const std::vector<Item>& items, bool mustChecked, bool noSymbols,
        QWidget* parent = nullptr);

    /// The items with their check marks as the user left them.
    std::vector<Item> Items() const;
    QListWidget* List() const { return list_; }
    QPushButton* OkButton() const { return ok_; }
    /// The list's popup menu of presets ("popSymSelect").
    QMenu* Presets() const { return presets_; }

private:
    void updateOk();

    QListWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    QMenu* presets_ = nullptr;
    bool mustChecked_ = false;
};
