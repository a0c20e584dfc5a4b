#pragma once
// A small check-list window for the grids: the symbol choice and the column chooser. It is
// opened without waiting (open()); the caller reads the items when accepted() arrives.
#include "gui/shell/mn_TopDialog.h"

#include <vector>

class QListWidget;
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

    /// mustChecked: OK is enabled only while at least one item is checked.
    TfrmGridChoice(const QString& caption, const std::vector<Item>& items, bool mustChecked, QWidget* parent = nullptr);

    /// The items with their check marks as the user left them.
    std::vector<Item> Items() const;
    QListWidget* List() const { return list_; }
    QPushButton* OkButton() const { return ok_; }

private:
    void updateOk();

    QListWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    bool mustChecked_ = false;
};
