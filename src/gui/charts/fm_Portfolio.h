#pragma once
// The portfolio editor: the symbols on the left, the synonyms with the current symbol's name in
// each on the right. The window shows TPortfolioModel's rows and forwards every post, delete and
// search to it; a refused value is shown in the program's message dialog and nothing changes.
// Pending edits are posted when the user moves to another row and when the window closes (a
// refused one keeps the window open).
#include "charts/mn_PortfolioModel.h"
#include "gui/shell/mn_TopDialog.h"

#include <QPointer>
#include <memory>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class TfrmPortfolioAdd;

class TfrmPortfolio : public TTopDialog {
    Q_OBJECT
public:
    explicit TfrmPortfolio(QWidget* owner);
    ~TfrmPortfolio() override;

    TPortfolioModel& Model() { return *model_; }
    QTableWidget* SymbolGrid() const { return symGrid_; }
    QTableWidget* SynGrid() const { return synGrid_; }
    QPushButton* cmdSymDelete() const { return cmdSymDelete_; }
    QLineEdit* SearchBox() const { return search_; }
    /// The name dialog while it is open.
    TfrmPortfolioAdd* AddDialog() const;

public Q_SLOTS:
    void cmdSymAddClick();
    void cmdSymDeleteClick();
    void cmdSymSaveClick();
    void cmdSymCancelClick();
    void cmdSynAddClick();
    void cmdSynSaveClick();
    void cmdSynCancelClick();
    void DeleteSynonymRow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fillSymbols();
    void fillSynonyms();
    void selectSymbolRow(int row);
    void symbolMoved(int row);
    /// Posts pending edits; false (with the refusal shown) when one was refused.
    bool postPending();
    bool postSymbol();
    bool postSynonym();
    void refuse(const QString& text);

    std::unique_ptr<TPortfolioModel> model_;
    QTableWidget* symGrid_ = nullptr;
    QTableWidget* synGrid_ = nullptr;
    QPushButton* cmdSymDelete_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPointer<TfrmPortfolioAdd> addDialog_;
    bool filling_ = false;
    int symDirty_ = -1;
    int synDirty_ = -1;
    bool synNew_ = false;
    int shownRow_ = -1;
};
