/*
 * Shows the services as a grid with a toolbar and a popup menu and turns clicks into service
 * commands. The panel owns the model and the command object, while the grid and its delegate hold
 * references. A command finds its service through the grid's current row, which the model maps to
 * a service ID. Changes return as signals from the model, the selection or the command object and
 * end in UpdateCommands, which works out again what can be pressed. Around a model reset the panel
 * remembers the current row and restores it.
 */
#include "gui/shell/mn_ServiceGridView.h"

#include "gui/services/sr_ObjectMaker.h"
#include "gui/shell/mn_GridGlyphs.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_GridTools.h"
#include "shell/mn_ServiceCommands.h"
#include "shell/mn_ServiceGrid.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

/// Paints the cells on the button face: the caption and the status text, the lamp, the marks.
class TServicesGridDelegate : public QStyledItemDelegate {
public:
    // The view is also the QObject parent. setItemDelegate takes no ownership, so this is what
    // deletes the delegate together with the view it refers to.
    explicit TServicesGridDelegate(TServicesGridView& view)
        : QStyledItemDelegate(&view)
        , view_(view)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Qt does not support exceptions that travel through its event handling, so nothing may
        // leave paint; the cell stays as far as it was drawn.
        try {
            // Rows are compared, not whole indexes, so every cell of the current row gets the
            // highlight whichever column is current.
            const bool current = view_.currentIndex().row() == index.row();
            const QPalette& pal = view_.palette();
            painter->fillRect(option.rect, current ? pal.color(QPalette::Highlight) : pal.color(QPalette::Button));
            const TServicesGridModel& model = view_.Model();
            // The background is already filled at this point. With drawing off, or for a row past
            // the end of the list, the cell stays blank and no service data is read.
            if (!model.Drawing() || index.row() >= model.Count())
                return;
            switch (index.column()) {
            case sgcStatus:
                PaintServiceLamp(*painter, option.rect, TServiceLamp(index.data(TServicesGridModel::LampRole).toInt()));
                return;
            case sgcQuote:
            case sgcNews:
                // The mark is centred by halving the space left over: a glyph 8 pixels wide in a
                // cell 20 wide would start 6 pixels in. Without the mark the cell keeps its plain
                // background.
                if (index.data(TServicesGridModel::MarkRole).toBool())
                    PaintQuoteGlyph(*painter,
                        QPoint(option.rect.x() + (option.rect.width() - QuoteGlyphWidth) / 2,
                            option.rect.y() + (option.rect.height() - QuoteGlyphHeight) / 2),
                        TQuoteGlyph::Unchanged);
                return;
            default:
                // The view uses one painter for many cells, so the pen is put back afterwards. The
                // text area loses 2 pixels left and right and 1 at the top: a cell of 100 by 20
                // leaves 96 by 19.
                painter->save();
                painter->setPen(current ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::ButtonText));
                painter->drawText(option.rect.adjusted(2, 1, -2, 0),
                    int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), index.data(Qt::DisplayRole).toString());
                painter->restore();
                return;
            }
        } catch (const std::exception& e) {
            LogError(QStringLiteral("SG.DrawCell ") + whatText(e));
        }
    }

private:
    TServicesGridView& view_;
};

} // namespace

// ---- The grid ----

TServicesGridView::TServicesGridView(TServicesGridModel& model, TServicesPanel& panel, QWidget* parent)
    : TGridTableView(parent)
    , model_(model)
    , panel_(panel)
{
    setObjectName(QStringLiteral("sg"));
    setModel(&model_);
    setItemDelegate(new TServicesGridDelegate(*this));
    // These are the starting widths, in force until Load replaces them.
    std::vector<int> widths(ServicesGridDesignWidths.begin(), ServicesGridDesignWidths.end());
    SetColumnWidths(widths);
}

bool TServicesGridView::CanDropRow(int from, int to) const
{
    // Besides the model's own limits, only the current row may be dragged: with row 2 current, a
    // drag that starts at row 3 is refused.
    return model_.CanMoveRow(from, to) && from == currentIndex().row();
}

void TServicesGridView::DropRow(int from, int to)
{
    try {
        // MoveRow may refuse, and then the current row stays as it was. After a move from 1 to 3,
        // row 3 becomes current, so the commands still aim at the service that was dragged.
        if (model_.MoveRow(from, to))
            setCurrentIndex(model_.index(to, 0));
        viewport()->update();
        panel_.UpdateCommands();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("sgDragDrop: ") + whatText(e));
    }
}

void TServicesGridView::contextMenuEvent(QContextMenuEvent* event)
{
    try {
        // A click below the last row gives an invalid index. The current row is then kept, and the
        // menu acts on that one.
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid())
            setCurrentIndex(index);
        // Must come before the popup, so that the menu's items match the row just made current.
        panel_.UpdateCommands();
        if (isEnabled())
            panel_.PopupMenu()->popup(event->globalPos());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("sgMD: ") + whatText(e));
    }
}

// ---- The panel ----

TServicesPanel::TServicesPanel(TServiceGlobals& services, QWidget* parent)
    : QWidget(parent)
    , model_(std::make_unique<TServicesGridModel>(services))
    , commands_(std::make_unique<TServiceCommands>(*model_))
{
    setObjectName(QStringLiteral("xpService"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName(QStringLiteral("ServiceToolbar"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(toolbar_);
    // The grid's handlers call back into UpdateCommands, which uses the actions without a null
    // check. They are therefore created before any signal is connected below.
    sg_ = new TServicesGridView(*model_, *this, this);
    layout->addWidget(sg_);

    cmdSStart_ = makeAction(QStringLiteral("cmdSStart"), QStringLiteral("Старт"), QStringLiteral("Запустить сервис"));
    cmdSStop_ = makeAction(QStringLiteral("cmdSStop"), QStringLiteral("Стоп"), QStringLiteral("Остановить сервис"));
    cmdAutoStart_ = makeAction(
        QStringLiteral("cmdAutoStart"), QStringLiteral("Автостарт"), QStringLiteral("Автоматически запускать сервис"));
    cmdAutoStart_->setCheckable(true);
    cmdSAdd_ = makeAction(QStringLiteral("cmdSAdd"), QStringLiteral("Создать"), QStringLiteral("Добавить сервис"));
    cmdSDelete_ = makeAction(QStringLiteral("cmdSDelete"), QStringLiteral("Удалить"), QStringLiteral("Удалить сервис"));
    cmdSConfig_
        = makeAction(QStringLiteral("cmdSConfig"), QStringLiteral("Свойства"), QStringLiteral("Свойства сервиса"));
    cmdHideService_ = makeAction(
        QStringLiteral("cmdHideService"), QStringLiteral("Скрыть"), QStringLiteral("Скрыть список сервисов"));
    // This list sets the order on the toolbar, which differs from the order of creation:
    // auto-start comes first.
    for (QAction* a : {cmdAutoStart_, cmdSStart_, cmdSStop_, cmdSAdd_, cmdSDelete_, cmdSConfig_, cmdHideService_})
        toolbar_->addAction(a);

    srv_ = new QMenu(this);
    srv_->setObjectName(QStringLiteral("Srv"));
    popsStart_ = srv_->addAction(QStringLiteral("&Старт"));
    popsStart_->setObjectName(QStringLiteral("popsStart"));
    popsStop_ = srv_->addAction(QStringLiteral("С&топ"));
    popsStop_->setObjectName(QStringLiteral("popsStop"));
    popsAutoStart_ = srv_->addAction(QStringLiteral("Автостарт"));
    popsAutoStart_->setObjectName(QStringLiteral("popsAutoStart"));
    popsAutoStart_->setCheckable(true);
    popsProp_ = srv_->addAction(QStringLiteral("C&войства"));
    popsProp_->setObjectName(QStringLiteral("popsProp"));

    connect(cmdSStart_, &QAction::triggered, this, &TServicesPanel::StartCurrent);
    connect(popsStart_, &QAction::triggered, this, &TServicesPanel::StartCurrent);
    connect(cmdSStop_, &QAction::triggered, this, &TServicesPanel::StopCurrent);
    connect(popsStop_, &QAction::triggered, this, &TServicesPanel::StopCurrent);
    // A checkable action has already toggled when it emits triggered, so checked is the state the
    // user wants, not the old one.
    connect(cmdAutoStart_, &QAction::triggered, this, [this](bool checked) { AutoStartCurrent(checked); });
    connect(popsAutoStart_, &QAction::triggered, this, [this] {
        // The menu item toggles the button and runs the button's command.
        cmdAutoStart_->setChecked(!cmdAutoStart_->isChecked());
        // setChecked emits toggled but not triggered, so the button's own handler does not run and
        // the command has to be called here. With the button off, it goes on and true is passed.
        AutoStartCurrent(cmdAutoStart_->isChecked());
    });
    connect(cmdSAdd_, &QAction::triggered, this, &TServicesPanel::AddNew);
    connect(cmdSDelete_, &QAction::triggered, this, &TServicesPanel::DeleteCurrent);
    connect(cmdSConfig_, &QAction::triggered, this, &TServicesPanel::SettingsCurrent);
    connect(popsProp_, &QAction::triggered, this, &TServicesPanel::SettingsCurrent);
    connect(cmdHideService_, &QAction::triggered, this, &TServicesPanel::HideRequested);
    connect(sg_, &QAbstractItemView::doubleClicked, this, [this] { SettingsCurrent(); });
    // This is tied to the selection model in place now; another setModel on the grid would bring a
    // new one without this connection. Moving between columns of one row does not fire it.
    connect(sg_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { UpdateCommands(); });
    // The lamps are read from the model while painting, so a changed state shows only after a
    // repaint.
    connect(commands_.get(), &TServiceCommands::StateChanged, this, [this] {
        sg_->viewport()->update();
        UpdateCommands();
    });
    connect(model_.get(), &TServicesGridModel::ServiceStateChanged, this, [this] { UpdateCommands(); });
    // The view drops its current index during a reset, so the row has to be noted beforehand. With
    // no current row, 0 is noted.
    connect(model_.get(), &QAbstractItemModel::modelAboutToBeReset, this,
        [this] { rowBeforeReset_ = sg_->currentIndex().isValid() ? sg_->currentIndex().row() : 0; });
    // The view connected to the model earlier, in its constructor, so it has finished its own
    // reset when this runs. If row 4 was current and 3 rows remain, the clamp gives row 2. An
    // empty list must skip the clamp, whose upper bound would be -1.
    connect(model_.get(), &QAbstractItemModel::modelReset, this, [this] {
        if (model_->Count() > 0)
            sg_->setCurrentIndex(model_->index(std::clamp(rowBeforeReset_, 0, model_->Count() - 1), 0));
        UpdateCommands();
    });
    // Loading is done: the rows in step with the list, the first one current.
    connect(&ServiceCatalog(), &TServiceCatalog::ServicesLoaded, this, [this] {
        // A reset caused by Refresh would restore the earlier row; choosing row 0 afterwards
        // overrides that.
        model_->Refresh();
        if (model_->Count() > 0)
            sg_->setCurrentIndex(model_->index(0, 0));
        UpdateCommands();
    });
    // The model may already hold rows when the panel is built, and then no reset signal comes to
    // choose one.
    if (model_->Count() > 0)
        sg_->setCurrentIndex(model_->index(0, 0));
    UpdateCommands();
}

// QWidget deletes its children only after the panel's members are gone, model_ among them.
// Deleting the grid by hand keeps the order right, and it also takes the grid off the child list,
// so it is not deleted twice.
TServicesPanel::~TServicesPanel()
{
    // The view goes before the model it shows.
    delete sg_;
    sg_ = nullptr;
}

QAction* TServicesPanel::makeAction(const QString& name, const QString& text, const QString& hint)
{
    auto* a = new QAction(text, this);
    // The object name is the key by which Command finds the action.
    a->setObjectName(name);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
}

QAction* TServicesPanel::Command(const QString& name) const
{
    // The search goes through all descendants, so menu items such as popsStart are found too. An
    // unknown name gives null.
    return findChild<QAction*>(name);
}

void TServicesPanel::SetTranslate(std::function<QString(const QString&)> translate)
{
    commands_->Translate = std::move(translate);
}

void TServicesPanel::Load(TIniFile& ini)
{
    try {
        // The current widths go in and are changed in place. If reading throws, SetColumnWidths is
        // not reached and the grid keeps what it had.
        std::vector<int> widths = sg_->ColumnWidths();
        LoadGridColumns(ServicesGridLayoutName, widths, ini);
        sg_->SetColumnWidths(widths);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("sgClick ") + whatText(e));
    }
}

void TServicesPanel::Save(TIniFile& ini)
{
    try {
        model_->Save(ini);
        SaveGridColumns(ServicesGridLayoutName, sg_->ColumnWidths(), ini);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Services.Save: ") + whatText(e));
    }
}

void TServicesPanel::Refresh()
{
    model_->Refresh();
    UpdateCommands();
}

void TServicesPanel::SetServicesReady(bool ready)
{
    // Has to be set before UpdateCommands runs below, since that reads it to decide whether the
    // current row counts.
    ready_ = ready;
    toolbar_->setEnabled(ready);
    sg_->setEnabled(ready);
    // UpdateCommands does not set the enabled state of these three, so it is done here.
    for (QAction* a : {cmdSAdd_, cmdSDelete_, cmdHideService_})
        a->setEnabled(ready);
    UpdateCommands();
}

void TServicesPanel::SetGridFont(const QFont& font)
{
    sg_->setFont(font);
    // Rows are 4 pixels higher than the font: a font height of 16 gives rows of 20.
    sg_->SetRowHeights(QFontMetrics(font).height() + 4, 0);
}

int TServicesPanel::CurrentServiceID() const
{
    const QModelIndex index = sg_->currentIndex();
    // 0 stands for no service, and the commands receive it like any other ID when no row is
    // current.
    return index.isValid() ? model_->ServiceIDAt(index.row()) : 0;
}

void TServicesPanel::SelectServiceID(int id)
{
    // A negative row means the ID is not in the list; the current row then stays.
    const int row = model_->RowOfID(id);
    if (row >= 0)
        sg_->setCurrentIndex(model_->index(row, 0));
}

void TServicesPanel::UpdateCommands()
{
    try {
        // While the services are not ready, ID 0 is asked about in place of the current row, so
        // the answer does not depend on the selection.
        const TServiceCommandState st = commands_->State(ready_ ? CurrentServiceID() : 0);
        cmdSStart_->setEnabled(st.Start);
        popsStart_->setEnabled(st.Start);
        cmdSStop_->setEnabled(st.Stop);
        popsStop_->setEnabled(st.Stop);
        cmdSConfig_->setEnabled(st.Settings);
        popsProp_->setEnabled(st.Settings);
        // Only toggled is emitted by this, and the commands hang on triggered. Showing the state
        // therefore never starts an auto-start command, and no loop arises.
        cmdAutoStart_->setChecked(st.AutoStartPressed);
        popsAutoStart_->setChecked(st.AutoStartPressed);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("sgClick ") + whatText(e));
    }
}

void TServicesPanel::StartCurrent()
{
    // The buttons are not touched here; they follow when the command object emits StateChanged.
    commands_->Start(CurrentServiceID());
}

void TServicesPanel::StopCurrent()
{
    commands_->Stop(CurrentServiceID());
}

void TServicesPanel::AutoStartCurrent(bool pressed)
{
    commands_->AutoStart(CurrentServiceID(), pressed);
}

void TServicesPanel::SettingsCurrent()
{
    try {
        // Null means there is no window to show, and the call ends quietly.
        IServiceForm* form = commands_->Settings(CurrentServiceID());
        if (!form)
            return;
        // The form is an interface, so its widget is reached through FormObject; an object that is
        // no widget is passed over. A window already open is not brought forward by show alone,
        // hence raise and activateWindow.
        if (auto* w = qobject_cast<QWidget*>(form->FormObject())) {
            w->show();
            w->raise();
            w->activateWindow();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("cmdSConfigClick: ") + whatText(e));
    }
}

void TServicesPanel::DeleteCurrent()
{
    commands_->Delete(CurrentServiceID());
}

void TServicesPanel::AddNew()
{
    try {
        // One dialog at a time: while one is open, a second call only brings it to the front.
        if (addDialog_) {
            addDialog_->raise();
            addDialog_->activateWindow();
            return;
        }
        auto* dlg = new TfrmService(window());
        // Without this attribute, closing would merely hide the dialog, and the destroyed handler
        // below would not run at that point.
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        addDialog_ = dlg;
        // Taken before the dialog opens and captured by value. With 3 services before and 4 after,
        // row 3 becomes current; after a cancel, 3 is not greater than 3 and the selection is left
        // alone.
        const int before = model_->Count();
        // The dialog frees itself when it closes; a service it added becomes the current row.
        connect(dlg, &QObject::destroyed, this, [this, before] {
            // The rows must be in step with the list before the counts are compared.
            Refresh();
            if (model_->Count() > before)
                sg_->setCurrentIndex(model_->index(model_->Count() - 1, 0));
            UpdateCommands();
        });
        // open returns at once and does not wait for an answer, so everything that depends on the
        // outcome sits in the destroyed handler.
        dlg->open();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SrvAdd: ") + whatText(e));
    }
}
