/*
 * Runs an editing window whose two tables mirror the model's two lists: row N of a table is row N
 * of its list, except for a newly added synonym, which waits as an extra last row. Typing only
 * marks a row as dirty; a post hands its text to the model, which answers with an empty string or
 * a refusal. Picking another symbol reloads the synonym table, so a pending synonym is posted
 * before the symbol changes. Code that fills a table or puts its current row back raises filling_,
 * which makes the signal handlers ignore those changes.
 */
#include "gui/charts/fm_Portfolio.h"

#include "gui/charts/fm_PortfolioAdd.h"
#include "gui/shell/mn_Translator.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "model/mn_Symbols.h"
#include "services/sr_Object.h"
#include "shell/mn_Lang.h"
#include "shell/mn_QuotesOperations.h"

#include <QAbstractItemDelegate>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
QPushButton* button(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    return b;
}

// The caller passes the item to setItem, where the table takes ownership and deletes the item it
// replaces.
QTableWidgetItem* item(const QString& text, bool editable = true)
{
    auto* i = new QTableWidgetItem(text);
    if (!editable)
        i->setFlags(i->flags() & ~Qt::ItemIsEditable);
    return i;
}

// Opens the symbol file on first use and leaves it in the application context, so the reference
// given to the model does not depend on this window's lifetime. The file name is appended to
// WorkDir as is, so WorkDir has to end with a separator.
TMVIniFile& symIni()
{
    TAppContext& ctx = AppContext();
    if (!ctx.SymIni)
        ctx.SymIni = std::make_unique<TMVIniFile>(ctx.WorkDir + QStringLiteral("Marrowind.sym"));
    return *ctx.SymIni;
}
} // namespace

// The model is built first because the handlers connected below use it; the rows are loaded last,
// when the tables and their handlers exist.
TfrmPortfolio::TfrmPortfolio(QWidget* owner)
    : TTopDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName("frmPortfolio");
    // The window frees itself on close, so code that may run later, such as the answer to a
    // question, reaches it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Портфель"));
    resize(990, 663);
    TAppContext& ctx = AppContext();
    model_ = std::make_unique<TPortfolioModel>(ctx.Symbols(), symIni(), ctx.ProgramLang == 1);
    model_->Translate = [](const QString& s) { return IvTranslateString(s); };
    model_->SymbolDeleted = [](int id) { QuotesOperations(otSymAfterDel_DelSym, id); };
    // Only a running client is restarted; a stopped one stays stopped.
    model_->RestartPresetClient = [] {
        // The preset client subscribes to the symbols when it starts.
        TService* client = AppContext().Services().srNetClientDM;
        if (client && ServiceWorking(client)) {
            client->Stop();
            client->Start();
        }
    };

    auto* column = new QVBoxLayout(this);
    auto* pages = new QTabWidget(this);
    auto* page = new QWidget(pages);
    pages->addTab(page, QStringLiteral("Портфель"));
    auto* pageRow = new QHBoxLayout(page);
    auto* split = new QSplitter(Qt::Horizontal, page);
    pageRow->addWidget(split);

    auto* symPanel = new QWidget(split);
    auto* symColumn = new QVBoxLayout(symPanel);
    auto* symButtons = new QHBoxLayout;
    auto* cmdSymAdd = button(symPanel, "cmdSymAdd", QStringLiteral("Добавить"), QStringLiteral("Добавить символ"));
    cmdSymDelete_ = button(symPanel, "cmdSymDelete", QStringLiteral("Удалить"), QStringLiteral("Удалить символ"));
    auto* cmdSymSave
        = button(symPanel, "cmdSymSave", QStringLiteral("Сохранить"), QStringLiteral("Сохранить изменения"));
    auto* cmdSymCancel
        = button(symPanel, "cmdSymCancel", QStringLiteral("Отмена"), QStringLiteral("Отменить изменения"));
    search_ = new QLineEdit(symPanel);
    search_->setObjectName("edSearch");
    search_->setMaxLength(32);
    for (QWidget* w : {static_cast<QWidget*>(cmdSymAdd), static_cast<QWidget*>(cmdSymDelete_),
             static_cast<QWidget*>(cmdSymSave), static_cast<QWidget*>(cmdSymCancel)})
        symButtons->addWidget(w);
    symButtons->addStretch(1);
    symButtons->addWidget(new QLabel(QStringLiteral("Поиск:"), symPanel));
    symButtons->addWidget(search_);
    symColumn->addLayout(symButtons);
    symGrid_ = new QTableWidget(0, 3, symPanel);
    symGrid_->setObjectName("SymbolGrid");
    symGrid_->setHorizontalHeaderLabels(
        {QStringLiteral("Символ"), QStringLiteral("Дес. знаки"), QStringLiteral("Описание")});
    symGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    symGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    symGrid_->setColumnWidth(0, 80);
    symGrid_->setColumnWidth(1, 100);
    symGrid_->horizontalHeader()->setStretchLastSection(true);
    symGrid_->verticalHeader()->setDefaultSectionSize(20);
    symColumn->addWidget(symGrid_);

    auto* synPanel = new QWidget(split);
    synPanel->setMinimumWidth(315);
    auto* synColumn = new QVBoxLayout(synPanel);
    auto* synButtons = new QHBoxLayout;
    auto* cmdSynAdd = button(synPanel, "cmdSynAdd", QStringLiteral("Добавить"), QStringLiteral("Добавить синоним"));
    auto* cmdSynSave
        = button(synPanel, "cmdSynSave", QStringLiteral("Сохранить"), QStringLiteral("Сохранить изменения"));
    auto* cmdSynCancel
        = button(synPanel, "cmdSynCancel", QStringLiteral("Отмена"), QStringLiteral("Отменить изменения"));
    synButtons->addWidget(cmdSynAdd);
    synButtons->addWidget(cmdSynSave);
    synButtons->addWidget(cmdSynCancel);
    synButtons->addStretch(1);
    synColumn->addLayout(synButtons);
    synGrid_ = new QTableWidget(0, 2, synPanel);
    synGrid_->setObjectName("SynGrid");
    synGrid_->setHorizontalHeaderLabels({QStringLiteral("Синоним"), QStringLiteral("Название символа")});
    synGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    synGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    synGrid_->setColumnWidth(0, 102);
    synGrid_->horizontalHeader()->setStretchLastSection(true);
    synGrid_->verticalHeader()->setDefaultSectionSize(20);
    synColumn->addWidget(synGrid_);
    split->addWidget(symPanel);
    split->addWidget(synPanel);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    column->addWidget(pages, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* cmdClose = button(this, "cmdClose", QStringLiteral("&Закрыть"), QString());
    bottom->addWidget(cmdClose);
    column->addLayout(bottom);

    connect(cmdSymAdd, &QPushButton::clicked, this, &TfrmPortfolio::cmdSymAddClick);
    connect(cmdSymDelete_, &QPushButton::clicked, this, &TfrmPortfolio::cmdSymDeleteClick);
    connect(cmdSymSave, &QPushButton::clicked, this, &TfrmPortfolio::cmdSymSaveClick);
    connect(cmdSymCancel, &QPushButton::clicked, this, &TfrmPortfolio::cmdSymCancelClick);
    connect(cmdSynAdd, &QPushButton::clicked, this, &TfrmPortfolio::cmdSynAddClick);
    connect(cmdSynSave, &QPushButton::clicked, this, &TfrmPortfolio::cmdSynSaveClick);
    connect(cmdSynCancel, &QPushButton::clicked, this, &TfrmPortfolio::cmdSynCancelClick);
    // Closing goes through closeEvent, so this button posts pending edits too.
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    // itemChanged also fires when code sets a cell's text, hence the filling_ test. One row number
    // is enough because leaving a dirty row posts it first.
    connect(symGrid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* i) {
        if (!filling_)
            symDirty_ = i->row();
    });
    connect(synGrid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* i) {
        if (!filling_)
            synDirty_ = i->row();
    });
    // Enter in a cell's editor stores the row at once: the editor hands its text to the cell and
    // closes asking for the row to be submitted (Tab, Esc and leaving the cell do not post).
    connect(symGrid_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
        [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            if (hint == QAbstractItemDelegate::SubmitModelCache && !filling_)
                postSymbol();
        });
    connect(synGrid_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
        [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) {
            if (hint == QAbstractItemDelegate::SubmitModelCache && !filling_)
                postSynonym();
        });
    // Moving between columns of one row keeps the edit pending: going from column 0 to column 2 of
    // row 3 posts nothing.
    connect(symGrid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (!filling_ && row != previous)
            symbolMoved(row);
    });
    // The test synDirty_ != row lets the cursor arrive at a row that is already marked, as a newly
    // added one is, without posting it.
    connect(synGrid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (!filling_ && row != previous && synDirty_ >= 0 && synDirty_ != row)
            postSynonym();
    });
    // Sorting renumbers the rows and the refill overwrites the cells, so pending edits are posted
    // first. If one is refused, the search is not run and the order stays as it was.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!postPending())
            return;
        model_->SortByName();
        fillSymbols();
        selectSymbolRow(model_->SearchRow(text));
    });

    // A failure in this part is logged and the window stays usable with whatever was filled before
    // it.
    try {
        if (ctx.ProgramLang == 1)
            IvTrans(this);
        // Sizes below 6 are raised to 6: a setting of 4 gives 6, while 9 stays 9.
        setFont(QFont(ctx.MainFont, std::max(6, ctx.MainFontSize)));
        model_->Load();
        fillSymbols();
        selectSymbolRow(model_->Symbols().empty() ? -1 : 0);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FormCreate: ") + whatText(e));
    }
}

TfrmPortfolio::~TfrmPortfolio() = default;

// Returns null once the dialog is destroyed, because the QPointer clears itself.
TfrmPortfolioAdd* TfrmPortfolio::AddDialog() const
{
    return addDialog_.data();
}

// Rewrites the whole symbol table from the model and clears the dirty mark, so text that was not
// posted is lost; callers that must keep it post first. The current row is not chosen here, which
// is why selectSymbolRow follows each call.
void TfrmPortfolio::fillSymbols()
{
    filling_ = true;
    symGrid_->setRowCount(int(model_->Symbols().size()));
    int row = 0;
    for (const TPortfolioSymbolRow& r : model_->Symbols()) {
        symGrid_->setItem(row, 0, item(r.Name));
        auto* round = item(QString::number(r.Round));
        round->setTextAlignment(Qt::AlignCenter);
        symGrid_->setItem(row, 1, round);
        symGrid_->setItem(row, 2, item(r.Comment));
        ++row;
    }
    symDirty_ = -1;
    filling_ = false;
}

// Shows the synonyms for the model's current symbol, so SelectSymbol has to come first when the
// symbol changes. Setting the row count from the model also removes an added row that was never
// stored, and synNew_ is cleared with it.
void TfrmPortfolio::fillSynonyms()
{
    filling_ = true;
    synGrid_->setRowCount(int(model_->Synonyms().size()));
    int row = 0;
    for (const TPortfolioSynonymRow& r : model_->Synonyms()) {
        synGrid_->setItem(row, 0, item(r.Name));
        synGrid_->setItem(row, 1, item(r.Value));
        ++row;
    }
    synDirty_ = -1;
    synNew_ = false;
    filling_ = false;
    // Whether deletion is allowed depends on the current symbol, and this method runs after each
    // change of it.
    cmdSymDelete_->setEnabled(model_->CanDeleteCurrent());
}

// Makes a row current in the table and in the model without posting anything; a pending synonym
// edit is dropped by the reload, so callers settle it beforehand. A row of -1 leaves the table's
// current cell alone but is still passed to the model.
void TfrmPortfolio::selectSymbolRow(int row)
{
    filling_ = true;
    // currentColumn() is -1 while no cell is current, and std::max turns that into column 0.
    if (row >= 0)
        symGrid_->setCurrentCell(row, std::max(0, symGrid_->currentColumn()));
    filling_ = false;
    shownRow_ = row;
    model_->SelectSymbol(row);
    fillSynonyms();
}

// Handles the user's move to another symbol. The synonym goes first, while the model still has the
// old symbol selected. If either post is refused, the cursor returns to shownRow_: with row 2
// shown and row 5 clicked, a refusal puts the cursor back on row 2 and the model never leaves it.
void TfrmPortfolio::symbolMoved(int row)
{
    try {
        if (synDirty_ >= 0 && !postSynonym()) {
            // Without the flag, moving the cursor back would call this handler again and repeat
            // the refused post.
            filling_ = true;
            symGrid_->setCurrentCell(shownRow_, 0);
            filling_ = false;
            return;
        }
        if (symDirty_ >= 0 && symDirty_ != row && !postSymbol()) {
            filling_ = true;
            symGrid_->setCurrentCell(shownRow_, 0);
            filling_ = false;
            return;
        }
        // Updated only after both posts went through, so it names the last row the model was
        // really moved to.
        shownRow_ = row;
        model_->SelectSymbol(row);
        fillSynonyms();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SymbolAfterScroll: ") + whatText(e));
    }
}

void TfrmPortfolio::refuse(const QString& text)
{
    MessageDlg2Show(text, mtWarning, mbOKOnly, QString(), [](int) {});
}

// Returns true when the row was stored or nothing was pending, false when the model refused it.
// After a refusal the row stays dirty, so the next save, move or close tries it again.
bool TfrmPortfolio::postSymbol()
{
    const int row = symDirty_;
    if (row < 0 || row >= symGrid_->rowCount())
        return true;
    bool ok = false;
    // Text that is not a whole number is passed on as -1 and left to the model to judge: " 5 "
    // gives 5, while "abc" and an empty cell give -1.
    const int round = symGrid_->item(row, 1)->text().trimmed().toInt(&ok);
    const QString refusal
        = model_->PostSymbol(row, symGrid_->item(row, 0)->text(), symGrid_->item(row, 2)->text(), ok ? round : -1);
    if (!refusal.isEmpty()) {
        refuse(refusal);
        return false;
    }
    symDirty_ = -1;
    // The row shows what was stored (trimmed).
    filling_ = true;
    // This relies on PostSymbol leaving the symbol at the same row. Writing the cells under
    // filling_ keeps the row from being marked dirty again.
    const TPortfolioSymbolRow& r = model_->Symbols()[size_t(row)];
    symGrid_->item(row, 0)->setText(r.Name);
    symGrid_->item(row, 1)->setText(QString::number(r.Round));
    symGrid_->item(row, 2)->setText(r.Comment);
    filling_ = false;
    return true;
}

// Works like postSymbol, but on success it reloads the whole synonym table, which also clears the
// dirty and new marks.
bool TfrmPortfolio::postSynonym()
{
    const int row = synDirty_;
    if (row < 0 || row >= synGrid_->rowCount())
        return true;
    // An added row has no counterpart in the model yet and is posted as -1. With 3 stored synonyms
    // it is row 3 of 4, and 3 == 4 - 1 marks it as new; row 1 would be posted as 1.
    const bool isNew = synNew_ && row == synGrid_->rowCount() - 1;
    const QString refusal = model_->PostSynonym(isNew ? -1 : row, synGrid_->item(row, 0)->text(),
        synGrid_->item(row, 1) ? synGrid_->item(row, 1)->text() : QString());
    if (!refusal.isEmpty()) {
        refuse(refusal);
        return false;
    }
    fillSynonyms();
    return true;
}

// A refused synonym stops the chain before the symbol is tried. If the symbol is the one refused,
// the synonym posted before it stays stored.
bool TfrmPortfolio::postPending()
{
    return postSynonym() && postSymbol();
}

// Does nothing while a name dialog is already open. Pending edits are posted first because adding
// a symbol refills both tables.
void TfrmPortfolio::cmdSymAddClick()
{
    try {
        if (addDialog_ || !postPending())
            return;
        addDialog_ = new TfrmPortfolioAdd(this);
        addDialog_->setAttribute(Qt::WA_DeleteOnClose);
        connect(addDialog_, &TfrmPortfolioAdd::Answered, this, [this](const QString& name) {
            // Stays -1 unless the model reports where the symbol was put; with -1 the tables are
            // left untouched.
            int row = -1;
            const QString refusal = model_->AddSymbol(name, &row);
            if (!refusal.isEmpty()) {
                refuse(refusal);
                return;
            }
            if (row >= 0) {
                fillSymbols();
                selectSymbolRow(row);
            }
        });
        addDialog_->setModal(true);
        addDialog_->show();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSymAddClick: ") + whatText(e));
    }
}

// Asks first and deletes in the answer handler, which takes the row and name by value because this
// method's locals may be gone by then.
void TfrmPortfolio::cmdSymDeleteClick()
{
    try {
        const int row = symGrid_->currentRow();
        if (row < 0 || row >= int(model_->Symbols().size()))
            return;
        const QString name = model_->Symbols()[size_t(row)].Name;
        QPointer<TfrmPortfolio> self(this);
        MessageDlg2Modal(IvTranslateString(QStringLiteral("Удалить символ %1?")).arg(name), mtConfirmation, mbYesNo,
            QString(), [self, row, name](int answer) {
                // The list may have changed before the answer came, so the row must still exist
                // and still hold the symbol named in the question. If row 4 now holds another
                // name, nothing is deleted.
                if (!self || answer != mrYes || row >= int(self->model_->Symbols().size())
                    || self->model_->Symbols()[size_t(row)].Name != name)
                    return;
                const QString refusal = self->model_->DeleteSymbol(row);
                if (!refusal.isEmpty()) {
                    self->refuse(refusal);
                    return;
                }
                self->fillSymbols();
                // The selection follows the model's own current row, since the deleted row number
                // may now be past the end.
                self->selectSymbolRow(self->model_->CurrentSymbol());
            });
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSymDeleteClick: ") + whatText(e));
    }
}

void TfrmPortfolio::cmdSymSaveClick()
{
    try {
        // The result is not needed: a refusal has already been shown and the row remains dirty.
        postSymbol();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSymSaveClick: ") + whatText(e));
    }
}

// Restores the stored values by refilling from the model. Reselecting the row reloads the synonyms
// as well, so an unposted synonym edit is discarded too.
void TfrmPortfolio::cmdSymCancelClick()
{
    const int row = symGrid_->currentRow();
    fillSymbols();
    selectSymbolRow(row);
}

// Appends an empty row and opens its editor; the model learns of it only when it is posted. One
// new row can exist at a time, and an earlier pending edit must be accepted first.
void TfrmPortfolio::cmdSynAddClick()
{
    try {
        if (synNew_ || !postSynonym())
            return;
        filling_ = true;
        const int row = synGrid_->rowCount();
        synGrid_->setRowCount(row + 1);
        synGrid_->setItem(row, 0, item(QString()));
        synGrid_->setItem(row, 1, item(QString()));
        filling_ = false;
        synNew_ = true;
        // Marked dirty before anything is typed, so leaving the row empty still sends it to the
        // model.
        synDirty_ = row;
        synGrid_->setCurrentCell(row, 0);
        synGrid_->editItem(synGrid_->item(row, 0));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSynAddClick: ") + whatText(e));
    }
}

void TfrmPortfolio::cmdSynSaveClick()
{
    try {
        postSynonym();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSynSaveClick: ") + whatText(e));
    }
}

void TfrmPortfolio::cmdSynCancelClick()
{
    // The reload also takes away an added row that was not stored.
    fillSynonyms();
}

// Deletes the current synonym after a question, if the model marks it as deletable. An added row
// not yet stored is turned away by the size test: with 3 stored synonyms it is row 3, and 3 >= 3.
void TfrmPortfolio::DeleteSynonymRow()
{
    const int row = synGrid_->currentRow();
    if (row < 0 || row >= int(model_->Synonyms().size()) || model_->Synonyms()[size_t(row)].CanDelete != 1)
        return;
    const QString name = model_->Synonyms()[size_t(row)].Name;
    QPointer<TfrmPortfolio> self(this);
    MessageDlg2Modal(IvTranslateString(QStringLiteral("Удалить синоним %1?")).arg(name), mtConfirmation, mbYesNo,
        QString(), [self, row, name](int answer) {
            // As with symbols, the name is compared again so that a reloaded list cannot lose a
            // different synonym.
            if (!self || answer != mrYes || row >= int(self->model_->Synonyms().size())
                || self->model_->Synonyms()[size_t(row)].Name != name)
                return;
            if (self->model_->DeleteSynonym(row))
                self->fillSynonyms();
        });
}

void TfrmPortfolio::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Delete deletes the row of the grid that has the focus (a built-in one is kept).
    if (event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        // Focus anywhere other than the synonym table counts as the symbol table.
        if (synGrid_->hasFocus())
            DeleteSynonymRow();
        else
            cmdSymDeleteClick();
        return;
    }
    // Enter is used up here, because QDialog's own handling would click a default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (synGrid_->hasFocus())
            postSynonym();
        else
            postSymbol();
        return;
    }
    TTopDialog::keyPressEvent(event);
}

void TfrmPortfolio::closeEvent(QCloseEvent* event)
{
    try {
        // An edit still open is committed to its cell first, then posted; a refused one keeps
        // the window open so nothing typed is lost unseen.
        symGrid_->setCurrentItem(symGrid_->currentItem());
        synGrid_->setCurrentItem(synGrid_->currentItem());
        // A refusal cancels the close, while an exception is only logged and closing goes on.
        if (!postPending()) {
            event->ignore();
            return;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("FormClose: ") + whatText(e));
    }
    TTopDialog::closeEvent(event);
}
