/*
 * Lets the user tick entries in a check list or pick one symbol, and hands the answer to a
 * callback. The dialogs are opened without blocking: the opening call returns at once and the
 * answer follows from the finished signal, where 1 means accepted and any other result means
 * cancelled. Check lists travel as TCheckList, copied into the widget before opening and read back
 * at the end. A check-list dialog is made for one request and then freed, while the single-symbol
 * dialog is kept and refilled. InstallSymbolPicker puts these dialogs behind QBaseHooks().
 */
#include "gui/qbase/fm_Select.h"

#include "gui/shell/mn_Translator.h"
#include "gui/shell/mn_WindowLang.h"
#include "model/mn_AppContext.h"
#include "model/mn_Symbols.h"
#include "shell/mn_Lang.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

// Replaces the list's contents. The symbol ID goes into UserRole, where ReadCheckListWidget finds
// it again; the visible text alone would not identify the symbol.
void FillCheckListWidget(QListWidget* list, const TCheckList& items)
{
    list->clear();
    for (const TCheckItem& i : items) {
        auto* it = new QListWidgetItem(i.Text, list);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(i.Checked ? Qt::Checked : Qt::Unchecked);
        it->setData(Qt::UserRole, i.SymbolID);
    }
}

// Keeps the row order, so entry r of the result belongs to row r; ApplyPresetToWidget depends on
// that when it writes the checks back.
TCheckList ReadCheckListWidget(const QListWidget* list)
{
    TCheckList out;
    for (int r = 0; r < list->count(); ++r) {
        const QListWidgetItem* it = list->item(r);
        out.push_back(TCheckItem{it->text(), it->data(Qt::UserRole).toInt(), it->checkState() == Qt::Checked});
    }
    return out;
}

// The preset works on a copy of the list, and just the check states return to the widget; texts
// and IDs stay as they are.
void ApplyPresetToWidget(QListWidget* list, int presetRow)
{
    TCheckList items = ReadCheckListWidget(list);
    PopSelectSymbols(items, presetRow, 1);
    for (int r = 0; r < list->count() && r < int(items.size()); ++r)
        list->item(r)->setCheckState(items[size_t(r)].Checked ? Qt::Checked : Qt::Unchecked);
}

// Row 2 of the presets is the separator: it gets a name and a row number like the others but no
// handler. The menu belongs to the list and is freed with it; after, which may be empty, runs once
// a preset has been applied.
QMenu* MakePresetMenu(QListWidget* list, bool noSymbols, std::function<void()> after)
{
    auto* menu = new QMenu(list);
    menu->setObjectName(QStringLiteral("popSymSelect"));
    const QStringList captions = SymbolPresetCaptions();
    const QStringList names = SymbolPresetItemNames();
    for (int row = 0; row < SymbolPresetCount; ++row) {
        QAction* a = row == 2 ? menu->addSeparator() : menu->addAction(captions[row]);
        a->setObjectName(names[row]);
        a->setData(row);
        a->setVisible(SymbolPresetVisible(row, noSymbols));
        if (row == 2)
            continue;
        QPointer<QListWidget> l(list);
        QObject::connect(a, &QAction::triggered, list, [l, a, after] {
            // A preset hidden by SymbolPresetVisible stays without effect even if its action is
            // triggered by other means than the menu.
            if (!l || !a->isVisible())
                return;
            ApplyPresetToWidget(l, a->data().toInt());
            if (after)
                after();
        });
    }
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling widget Qt gives this point in viewport coordinates, so it is mapped from the
    // viewport and not from the list itself.
    QObject::connect(list, &QWidget::customContextMenuRequested, menu,
        [menu, list](const QPoint& p) { menu->popup(list->viewport()->mapToGlobal(p)); });
    return menu;
}

namespace {
// Creation in the interface language with the program's font.
void translateAtCreation(QDialog* dlg)
{
    PrepareWindow(dlg);
}
} // namespace

// Items run down a column and wrap into the next, so with the vertical bar off a long list scrolls
// sideways. At least one column is kept, because ColumnWidth divides by the number.
TCheckListBox::TCheckListBox(int columns, QWidget* parent)
    : QListWidget(parent)
    , columns_(std::max(1, columns))
{
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    updateGrid();
}

// Integer division, so the columns never exceed the viewport together: 400 pixels in 3 columns
// give 133 each. The lower bound of 1 covers a viewport narrower than the number of columns.
int TCheckListBox::ColumnWidth() const
{
    return std::max(1, viewport()->width() / columns_);
}

void TCheckListBox::updateGrid()
{
    // A row is as high as the text or the check box, whichever is higher.
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // With text 16 pixels high and a check box of 13, a row takes 18.
    const int height = std::max(fontMetrics().height(), indicator) + 2;
    setGridSize(QSize(ColumnWidth(), height));
}

void TCheckListBox::resizeEvent(QResizeEvent* e)
{
    QListWidget::resizeEvent(e);
    updateGrid();
}

void TCheckListBox::changeEvent(QEvent* e)
{
    QListWidget::changeEvent(e);
    // The row height depends on the font and the style. TfrmSelect sets the list's font after the
    // constructor has laid out the grid, so the grid must be worked out again here.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        updateGrid();
}

TfrmSelect::TfrmSelect(QWidget* parent, bool fNoSymbols)
    : TTopDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmSelect"));
    resize(DesignWidth, DesignHeight);
    auto* v = new QVBoxLayout(this);
    List = new TCheckListBox(ListColumns, this);
    List->setObjectName(QStringLiteral("List"));
    // A white list in its own face (Tahoma, 13 pixels), whatever the window's font.
    QPalette pal = List->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    List->setPalette(pal);
    QFont listFont(QStringLiteral("Tahoma"));
    listFont.setPixelSize(13);
    List->setFont(listFont);
    v->addWidget(List);
    auto* h = new QHBoxLayout;
    h->addStretch();
    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdCancel = new QPushButton(QStringLiteral("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    h->addWidget(cmdOk);
    h->addWidget(cmdCancel);
    v->addLayout(h);
    popSymSelect = MakePresetMenu(List, fNoSymbols, [this] { UpdateOk(); });
    // Owners test for exactly 1. Cancel gives 2 and the Esc key gives QDialog's own 0, so both
    // count as cancelled.
    connect(cmdOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(List, &QListWidget::itemChanged, this, [this] { UpdateOk(); });
    connect(List, &QListWidget::itemClicked, this, [this] { UpdateOk(); });
    translateAtCreation(this);
}

// Ok is disabled just when MustChecked is set and no entry is checked.
void TfrmSelect::UpdateOk()
{
    cmdOk->setEnabled(!MustChecked || AnyChecked(ReadCheckListWidget(List)));
}

TCheckList TfrmSelect::Items() const
{
    return ReadCheckListWidget(List);
}

void TfrmSelect::CenterOnScreen()
{
    QScreen* screen = parentWidget() && parentWidget()->screen() ? parentWidget()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize outer = frameGeometry().size();
    // Half the outer size is taken from the centre to get the frame's corner: on a 1920 by 1040
    // area at the origin the centre is (959, 519), and a 400 by 300 window goes to (759, 369). The
    // last term makes up for any difference between pos() and the frame's corner.
    move(area.center() - QPoint(outer.width() / 2, outer.height() / 2) + (pos() - frameGeometry().topLeft()));
}

void TfrmSelect::showEvent(QShowEvent* e)
{
    // An empty list sends no itemChanged, so without this call Ok would stay enabled when
    // MustChecked is set.
    UpdateOk();
    // A spontaneous show comes from the window system, such as restoring a minimised window; the
    // place the user gave the dialog is then kept.
    if (!e->spontaneous())
        CenterOnScreen();
    TTopDialog::showEvent(e);
}

// apply is called on Ok alone; a cancelled dialog reports nothing. The returned dialog frees
// itself after finishing, so the pointer must not be kept beyond that.
TfrmSelect* OpenGridChoice(QWidget* parent, const QString& caption, const TCheckList& items, bool mustChecked,
    bool noSymbols, std::function<void(const TCheckList&)> apply)
{
    auto* dlg = new TfrmSelect(parent, noSymbols);
    dlg->setWindowTitle(caption);
    dlg->MustChecked = mustChecked;
    FillCheckListWidget(dlg->List, items);
    QObject::connect(dlg, &QDialog::finished, dlg, [dlg, apply = std::move(apply)](int result) {
        // The deletion waits for the event loop, so the items can still be read below.
        dlg->deleteLater();
        if (result == 1 && apply)
            apply(dlg->Items());
    });
    dlg->open();
    return dlg;
}

TfrmSelectSym::TfrmSelectSym(QWidget* parent)
    : TTopDialog(parent)
{
    setObjectName(QStringLiteral("frmSelectSym"));
    resize(300, 400);
    auto* v = new QVBoxLayout(this);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    v->addWidget(List);
    auto* h = new QHBoxLayout;
    h->addStretch();
    cmdOk = new QPushButton(QStringLiteral("&Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdCancel = new QPushButton(QStringLiteral("Отме&на"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    h->addWidget(cmdOk);
    h->addWidget(cmdCancel);
    v->addLayout(h);
    connect(cmdOk, &QPushButton::clicked, this, [this] {
        // Set before done(), because the finished handler that done() triggers reads it.
        OkPressed = true;
        done(1);
    });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(List, &QListWidget::itemDoubleClicked, this, [this] {
        OkPressed = true;
        done(1);
    });
    translateAtCreation(this);
}

void TfrmSelectSym::showEvent(QShowEvent* e)
{
    TTopDialog::showEvent(e);
}

// Rebuilds the list from the current symbols, skipping empty entries and deleted symbols. Clearing
// also drops the selection left from an earlier request.
void TfrmSelectSym::FillSymbols()
{
    List->clear();
    for (const auto& s : AppContext().Symbols().SymbolList()) {
        if (!s || s->Deleted())
            continue;
        auto* it = new QListWidgetItem(s->Name(), List);
        it->setData(Qt::UserRole, s->ID);
    }
}

// An item can be current without being selected, so both are required; 0 means no symbol.
int TfrmSelectSym::SelectedID() const
{
    const QListWidgetItem* it = List->currentItem();
    return it && it->isSelected() ? it->data(Qt::UserRole).toInt() : 0;
}

namespace {

/// An answer handed on once: to the first give(), or as nullopt when the last holder goes.
template <class T> class TOneAnswer {
public:
    explicit TOneAnswer(std::function<void(std::optional<T>)> done)
        : done_(std::move(done))
    {
    }
    ~TOneAnswer() { give(std::nullopt); }
    // A copy would carry the callback too and answer a second time, so holders share one object
    // through a shared_ptr.
    TOneAnswer(const TOneAnswer&) = delete;
    TOneAnswer& operator=(const TOneAnswer&) = delete;
    void give(std::optional<T> value)
    {
        if (!done_)
            return;
        // The callback is taken out before it runs, so a give() made from inside it finds nothing
        // to call. A moved-from std::function has no guaranteed state, hence the explicit null.
        auto d = std::move(done_);
        done_ = nullptr;
        d(std::move(value));
    }

private:
    std::function<void(std::optional<T>)> done_;
};

/// Opens a check-list dialog and hands its answer on when it finishes or goes away.
template <class T>
void OpenCheckList(QWidget* owner, const QString& caption, const TCheckList& items, bool mustChecked, bool noSymbols,
    std::function<T(const TCheckList&)> read, std::function<void(std::optional<T>)> done)
{
    auto* dlg = new TfrmSelect(owner, noSymbols);
    dlg->setWindowTitle(caption);
    dlg->MustChecked = mustChecked;
    FillCheckListWidget(dlg->List, items);
    // After this function returns, the connection's lambda holds the answer, and so its life
    // follows the dialog's.
    auto answer = std::make_shared<TOneAnswer<T>>(std::move(done));
    QObject::connect(dlg, &QDialog::finished, dlg, [dlg, answer, read](int r) {
        if (r == 1)
            answer->give(read(ReadCheckListWidget(dlg->List)));
        else
            answer->give(std::nullopt);
        dlg->deleteLater();
    });
    // a dialog freed without finishing (its owner went) answers nullopt when the last copy of
    // the answer goes with the connection
    dlg->open();
}

} // namespace

TSymbolPickerDialogs::TSymbolPickerDialogs(QWidget* owner)
    : owner_(owner)
{
}

TSymbolPickerDialogs::~TSymbolPickerDialogs()
{
    // A picker installed later may already stand in the hook and must stay there.
    if (QBaseHooks().SymbolPicker == this)
        QBaseHooks().SymbolPicker = nullptr;
    // The links are cut before the picker is deleted, and a picker owned by a window may outlive
    // this object; either could otherwise call into a destroyed object. A request still waiting is
    // answered by the last line instead.
    for (QMetaObject::Connection& c : links_)
        QObject::disconnect(c);
    // a picker made without an owner window belongs to this object alone
    if (picker_ && !picker_->parent())
        delete picker_.data();
    answerSymbol(std::nullopt);
}

void TSymbolPickerDialogs::answerSymbol(std::optional<int> id)
{
    if (!pendingSymbol_)
        return;
    // Emptied before the call, since the callback may ask for another symbol at once and that new
    // request must not be wiped out.
    auto d = std::move(pendingSymbol_);
    pendingSymbol_ = nullptr;
    d(id);
}

void TSymbolPickerDialogs::SelectSymbol(std::function<void(std::optional<int>)> done)
{
    // a request still open is answered "cancelled" before the dialog is reused
    answerSymbol(std::nullopt);
    auto* dlg = qobject_cast<TfrmSelectSym*>(picker_);
    if (!dlg) {
        dlg = new TfrmSelectSym(owner_);
        picker_ = dlg;
        links_[0] = QObject::connect(dlg, &QDialog::finished, dlg, [this, dlg](int r) {
            const int id = dlg->SelectedID();
            // Accepting with no row selected gives ID 0 and is answered as cancelled.
            answerSymbol(r == 1 && dlg->OkPressed && id > 0 ? std::optional<int>(id) : std::nullopt);
        });
        // Covers a dialog destroyed without finishing. This connection has no receiver object to
        // end it, so the destructor has to disconnect it.
        links_[1] = QObject::connect(dlg, &QObject::destroyed, [this] { answerSymbol(std::nullopt); });
    }
    pendingSymbol_ = std::move(done);
    dlg->setWindowTitle(QStringLiteral("Выберите символ"));
    dlg->FillSymbols();
    dlg->OkPressed = false;
    dlg->open();
}

void TSymbolPickerDialogs::SelectSymbols(const QString& caption, const std::vector<int>& ids, bool mustChecked,
    bool noSymbols, std::function<void(std::optional<std::vector<int>>)> done)
{
    OpenCheckList<std::vector<int>>(
        owner_, caption, SymbolCheckList(ids), mustChecked, noSymbols,
        [](const TCheckList& l) { return CheckedIDs(l); }, std::move(done));
}

void TSymbolPickerDialogs::SelectNames(const QString& caption, const QStringList& names, bool mustChecked,
    std::function<void(std::optional<QStringList>)> done)
{
    TCheckList items;
    // Plain names have no symbol, so their ID is 0; they start checked, and the answer is read
    // from the texts.
    for (const QString& n : names)
        items.push_back(TCheckItem{n, 0, true});
    OpenCheckList<QStringList>(
        owner_, caption, items, mustChecked, true,
        [](const TCheckList& l) {
            // Ok with nothing checked, possible when mustChecked is false, gives an empty list,
            // which differs from the nullopt of a cancelled dialog.
            QStringList out;
            for (const TCheckItem& i : l)
                if (i.Checked)
                    out << i.Text;
            return out;
        },
        std::move(done));
}

void InstallSymbolPicker(QWidget* owner)
{
    static std::unique_ptr<TSymbolPickerDialogs> pickers;
    // The new object is built first, then the previous one is destroyed and clears the hook if it
    // still points there. The hook must therefore be set after this line.
    pickers = std::make_unique<TSymbolPickerDialogs>(owner);
    QBaseHooks().SymbolPicker = pickers.get();
}
