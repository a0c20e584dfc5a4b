#include "gui/qbase/fm_Select.h"

#include "gui/shell/mn_Translator.h"
#include "model/mn_AppContext.h"
#include "model/mn_Symbols.h"
#include "shell/mn_Lang.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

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

TCheckList ReadCheckListWidget(const QListWidget* list)
{
    TCheckList out;
    for (int r = 0; r < list->count(); ++r) {
        const QListWidgetItem* it = list->item(r);
        out.push_back(TCheckItem{it->text(), it->data(Qt::UserRole).toInt(), it->checkState() == Qt::Checked});
    }
    return out;
}

void ApplyPresetToWidget(QListWidget* list, int presetRow)
{
    TCheckList items = ReadCheckListWidget(list);
    PopSelectSymbols(items, presetRow, 1);
    for (int r = 0; r < list->count() && r < int(items.size()); ++r)
        list->item(r)->setCheckState(items[size_t(r)].Checked ? Qt::Checked : Qt::Unchecked);
}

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
            if (!l || !a->isVisible())
                return;
            ApplyPresetToWidget(l, a->data().toInt());
            if (after)
                after();
        });
    }
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(list, &QWidget::customContextMenuRequested, menu,
        [menu, list](const QPoint& p) { menu->popup(list->viewport()->mapToGlobal(p)); });
    return menu;
}

namespace {
// Creation in the interface language with the program's font.
void translateAtCreation(QDialog* dlg)
{
    const TAppContext& ctx = AppContext();
    if (ctx.ProgramLang == 1)
        IvTrans(dlg);
    dlg->setFont(QFont(ctx.MainFont, std::max(6, ctx.MainFontSize)));
}
} // namespace

TfrmSelect::TfrmSelect(QWidget* parent, bool fNoSymbols)
    : TTopDialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmSelect"));
    resize(531, 441);
    auto* v = new QVBoxLayout(this);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    List->setFlow(QListView::TopToBottom);
    List->setWrapping(true);
    List->setResizeMode(QListView::Adjust);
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
    connect(cmdOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(List, &QListWidget::itemChanged, this, [this] { UpdateOk(); });
    translateAtCreation(this);
}

void TfrmSelect::UpdateOk()
{
    cmdOk->setEnabled(!MustChecked || AnyChecked(ReadCheckListWidget(List)));
}

void TfrmSelect::showEvent(QShowEvent* e)
{
    UpdateOk();
    setWindowTitle(IvTranslateString(windowTitle()));
    TTopDialog::showEvent(e);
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
    setWindowTitle(IvTranslateString(windowTitle()));
    TTopDialog::showEvent(e);
}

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

int TfrmSelectSym::SelectedID() const
{
    const QListWidgetItem* it = List->currentItem();
    return it && it->isSelected() ? it->data(Qt::UserRole).toInt() : 0;
}

TSymbolPickerDialogs::TSymbolPickerDialogs(QWidget* owner)
    : owner_(owner)
{
}

TSymbolPickerDialogs::~TSymbolPickerDialogs()
{
    if (QBaseHooks().SymbolPicker == this)
        QBaseHooks().SymbolPicker = nullptr;
}

bool TSymbolPickerDialogs::SelectSymbol(int& SymbolID)
{
    auto* dlg = qobject_cast<TfrmSelectSym*>(picker_);
    if (!dlg) {
        dlg = new TfrmSelectSym(owner_);
        picker_ = dlg;
    }
    QPointer<TfrmSelectSym> guard(dlg);
    dlg->setWindowTitle(QStringLiteral("Выберите символ"));
    dlg->FillSymbols();
    dlg->OkPressed = false;
    const int r = dlg->exec();
    if (!guard)
        return false;
    const int id = dlg->SelectedID();
    if (r == 1 && dlg->OkPressed && id > 0) {
        SymbolID = id;
        return true;
    }
    return false;
}

bool TSymbolPickerDialogs::SelectSymbols(
    const QString& caption, std::vector<int>& ids, bool mustChecked, bool noSymbols)
{
    auto dlg = std::make_unique<TfrmSelect>(owner_, noSymbols);
    dlg->setWindowTitle(caption);
    dlg->MustChecked = mustChecked;
    FillCheckListWidget(dlg->List, SymbolCheckList(ids));
    if (dlg->exec() != 1)
        return false;
    ids = CheckedIDs(ReadCheckListWidget(dlg->List));
    return true;
}

void InstallSymbolPicker(QWidget* owner)
{
    static std::unique_ptr<TSymbolPickerDialogs> pickers;
    pickers = std::make_unique<TSymbolPickerDialogs>(owner);
    QBaseHooks().SymbolPicker = pickers.get();
}
