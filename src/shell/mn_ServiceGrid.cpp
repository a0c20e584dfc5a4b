/*
 * Presents the service list as a table model. The model holds its own rows of guarded pointers
 * beside services_.ServiceList, and Refresh resets the model when the two differ. A service's
 * signals pass through cellChanged, which turns them into a repaint of one cell or of the whole
 * row. MoveRow changes the list and the rows together and then saves the order. An empty list
 * still gives one blank row, for which ServiceAt returns null, so code that reads a row has to
 * allow for that.
 */
#include "shell/mn_ServiceGrid.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"
#include "shell/mn_GridTools.h"
#include "shell/mn_Lang.h"

#include <algorithm>

TServiceLamp ServiceLamp(const TService& service)
{
    // RStart counts only for a running reserve service: with RStart 2 it is ReserveActive, with 0
    // ReserveReady. Any status other than 1 falls through to the AutoStart test below.
    if (service.Status == 1) {
        if (!service.Reserv)
            return TServiceLamp::Running;
        return service.RStart > 0 ? TServiceLamp::ReserveActive : TServiceLamp::ReserveReady;
    }
    return service.AutoStart ? TServiceLamp::Waiting : TServiceLamp::None;
}

TServiceCommandState ServiceCommandState(const TService* current, bool closing)
{
    TServiceCommandState st;
    if (!current || closing)
        return st;
    // Start and Stop are never on together, and a status other than 0 or 1 turns both off while
    // Settings stays available.
    st.Start = current->Status == 0;
    st.Stop = current->Status == 1;
    st.Settings = true;
    st.AutoStartPressed = current->AutoStart;
    return st;
}

QString ServicesGridHeader(int column, int lang)
{
    // Any language number other than 1 gives the Russian texts.
    const bool en = lang == 1;
    switch (column) {
    case sgcService:
        return en ? QStringLiteral("Service") : QStringLiteral("Сервис");
    case sgcStatus:
        return QStringLiteral("S");
    case sgcQuote:
        return QStringLiteral("Q");
    case sgcNews:
        return QStringLiteral("N");
    case sgcComment:
        return en ? QStringLiteral("Commentary") : QStringLiteral("Комментарий");
    default:
        return QString();
    }
}

TServicesGridModel::TServicesGridModel(TServiceGlobals& services, QObject* parent)
    : QAbstractTableModel(parent)
    , services_(services)
{
    Refresh();
}

bool TServicesGridModel::inStep() const
{
    const auto& list = services_.ServiceList;
    if (list.size() != rows_.size())
        return false;
    // Order counts as well as content. A row whose service was freed holds null and so differs
    // from the list entry, which makes Refresh rebuild.
    for (size_t i = 0; i < list.size(); ++i)
        if (rows_[i].data() != list[i])
            return false;
    return true;
}

void TServicesGridModel::Refresh()
{
    try {
        // A reset makes views drop their selection and current cell, so it is avoided when nothing
        // changed.
        if (inStep())
            return;
        std::vector<QPointer<TService>> rows;
        rows.reserve(services_.ServiceList.size());
        for (TService* s : services_.ServiceList) {
            // Only services without a row yet are connected. Connecting a known one again would
            // run its handlers twice for each signal. The test needs the old rows_, so it has to
            // come before the swap below.
            const bool known
                = std::any_of(rows_.begin(), rows_.end(), [s](const QPointer<TService>& p) { return p == s; });
            if (!known)
                connectService(s);
            rows.emplace_back(s);
        }
        // The new rows are complete before the reset begins; an exception while building them
        // leaves the old rows and no reset half open.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("sgClick ") + whatText(e));
    }
}

void TServicesGridModel::Unlink(TService* service)
{
    if (!service)
        return;
    // From here on no signal of this service reaches the model, even one sent while it is being
    // freed.
    disconnect(service, nullptr, this, nullptr);
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i] != service)
            continue;
        // The last data row leaves the blank row in its place.
        if (rows_.size() == 1) {
            // A reset instead of a row removal: rowCount stays at 1 through the blank row, so
            // announcing a removed row would contradict it.
            beginResetModel();
            rows_.clear();
            endResetModel();
            return;
        }
        beginRemoveRows(QModelIndex(), int(i), int(i));
        rows_.erase(rows_.begin() + std::ptrdiff_t(i));
        endRemoveRows();
        return;
    }
}

void TServicesGridModel::connectService(TService* service)
{
    // A service leaves the grid only by being freed, which ends these connections with it.
    connect(service, &TService::StatusChanged, this, [this](TService* s) {
        // The cell is repainted first, then listeners get the ID rather than the pointer, as the
        // commands do.
        cellChanged(s, sgcStatus);
        Q_EMIT ServiceStateChanged(s->ID);
    });
    connect(service, &TService::CommentChanged, this, [this](TService* s) { cellChanged(s, sgcComment); });
    connect(service, &TService::QuoteLampChanged, this, [this](TService* s) { cellChanged(s, sgcQuote); });
    // Column -1 stands for the whole row.
    connect(service, &TService::RowChanged, this, [this](TService* s) { cellChanged(s, -1); });
}

void TServicesGridModel::cellChanged(TService* service, int column)
{
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].data() != service)
            continue;
        const int row = int(i);
        if (column < 0)
            Q_EMIT dataChanged(index(row, 0), index(row, ServicesGridColumnCount - 1));
        else
            Q_EMIT dataChanged(index(row, column), index(row, column));
        return;
    }
}

TService* TServicesGridModel::ServiceAt(int row) const
{
    // With an empty list the blank row 0 is already past Count and gives null. A data row gives
    // null too once its service is freed.
    if (row < 0 || row >= Count())
        return nullptr;
    return rows_[size_t(row)].data();
}

int TServicesGridModel::ServiceIDAt(int row) const
{
    const TService* s = ServiceAt(row);
    return s ? s->ID : 0;
}

int TServicesGridModel::RowOfID(int id) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i] && rows_[i]->ID == id)
            return int(i);
    return -1;
}

bool TServicesGridModel::CanMoveRow(int from, int to) const
{
    return from >= 0 && from < Count() && to >= 0 && to < Count() && from != to;
}

bool TServicesGridModel::MoveRow(int from, int to)
{
    if (!CanMoveRow(from, to))
        return false;
    // The row numbers refer to what the view shows. If the list has changed meanwhile they could
    // name other services, so the rows are rebuilt and the move is refused.
    if (!inStep()) {
        Refresh();
        return false;
    }
    // Qt wants the destination as counted before the row is taken out: moving 1 to 3 passes 4,
    // moving 3 to 1 passes 1. The erase and insert below use the final position, so A B C D with 1
    // to 3 becomes A C D B.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    // This must produce the same order as the erase and insert on rows_; otherwise inStep fails
    // and the next Refresh resets the model.
    services_.Move(size_t(from), size_t(to));
    QPointer<TService> p = rows_[size_t(from)];
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, p);
    endMoveRows();
    // A failed save is only logged: the row has moved in both lists, so the result is still true.
    try {
        Save(services_.Ini());
    } catch (const std::exception& e) {
        LogError(QStringLiteral("sgDragDrop: ") + whatText(e));
    }
    return true;
}

void TServicesGridModel::Save(TIniFile& ini) const
{
    std::vector<int> ids;
    ids.reserve(services_.ServiceList.size());
    // The order is taken from the service list itself, not from rows_, so it is right even when
    // the grid is out of step.
    for (const TService* s : services_.ServiceList)
        ids.push_back(s->ID);
    WriteIDList(ini, QStringLiteral("SlSort"), ids);
}

void TServicesGridModel::SetDrawing(bool on)
{
    if (drawing_ == on)
        return;
    drawing_ = on;
    // With no data rows index(-1, ...) would be invalid, and the blank row looks the same either
    // way.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(Count() - 1, ServicesGridColumnCount - 1));
}

int TServicesGridModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, hence 0 below a valid parent.
    return parent.isValid() ? 0 : std::max(1, Count());
}

int TServicesGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ServicesGridColumnCount;
}

QVariant TServicesGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // With drawing off every row is treated like the blank one: no texts, lamps or marks, and
    // ServiceIDRole gives 0. Callers that need the service then must use ServiceAt.
    const TService* s = drawing_ ? ServiceAt(index.row()) : nullptr;
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (!s)
            return QString();
        if (column == sgcService)
            return s->Caption;
        if (column == sgcComment)
            return IvTranslateStatus(s->FComment);
        return QString();
    case Qt::TextAlignmentRole:
        if (column == sgcStatus || column == sgcQuote || column == sgcNews)
            return int(Qt::AlignHCenter | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case LampRole:
        return int(s && column == sgcStatus ? ServiceLamp(*s) : TServiceLamp::None);
    case MarkRole:
        if (!s)
            return false;
        if (column == sgcQuote)
            return s->FlQuote;
        if (column == sgcNews)
            return s->FNews;
        return false;
    case ServiceIDRole:
        return s ? s->ID : 0;
    default:
        return QVariant();
    }
}

QVariant TServicesGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ServicesGridColumnCount)
        return QVariant();
    // The language is read at each call, so headers follow a change once the view asks again.
    // Without a context the texts are Russian.
    if (role == Qt::DisplayRole)
        return ServicesGridHeader(section, HasAppContext() ? AppContext().ProgramLang : 0);
    if (role == Qt::TextAlignmentRole) {
        const bool centred = section == sgcStatus || section == sgcQuote || section == sgcNews;
        return int((centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    return QVariant();
}

Qt::ItemFlags TServicesGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The blank row can be selected but neither dragged nor dropped on, which agrees with
    // CanMoveRow.
    if (index.row() < Count())
        f |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return f;
}
