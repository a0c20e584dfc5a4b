#pragma once
// The services grid's model: one row per service of ServiceList in display order, with its
// caption, status lamp, quote and news marks and status text, and the display order kept in
// [SlSort] of Marrowind.ini.
//
// The model keeps its own snapshot of the list as QPointers, in step with ServiceList through
// Refresh (each timer pass, and at once after a change it makes itself). A row whose service
// has been freed reads as empty until the next Refresh, so a view never reaches a freed
// service. The services announce their changes by signals; the model turns each into one
// dataChanged of the cell concerned.
#include <QAbstractTableModel>
#include <QPointer>
#include <array>
#include <vector>

class TService;
class TServiceGlobals;
class TIniFile;

enum TServicesGridColumn { sgcService = 0, sgcStatus = 1, sgcQuote = 2, sgcNews = 3, sgcComment = 4 };
constexpr int ServicesGridColumnCount = 5;
constexpr std::array<int, ServicesGridColumnCount> ServicesGridDesignWidths = {268, 25, 24, 23, 1382};
/// The name under which the services grid keeps its column widths ("QServSGrid-grid").
inline const QString ServicesGridLayoutName = QStringLiteral("QServSGrid");

/// The status lamp of a service.
enum class TServiceLamp { None = 0, Running, ReserveReady, ReserveActive, Waiting };
/// Running and no reserve: running. Running reserve standing in for nobody (RStart at most 0):
/// ready; standing in (RStart above 0): active. Stopped with automatic start: waiting.
/// Stopped without it: none.
TServiceLamp ServiceLamp(const TService& service);

/// The states of the service commands for the current service.
struct TServiceCommandState {
    bool Start = false;
    bool Stop = false;
    bool Settings = false;
    /// The automatic-start button is down (and its menu item checked).
    bool AutoStartPressed = false;
    bool operator==(const TServiceCommandState&) const = default;
};
/// No service (no current data row) or the program closing: everything off. Otherwise Start
/// exactly when the service is stopped (Status 0), Stop exactly when it runs (Status 1),
/// Settings on, the button down exactly when AutoStart is on.
TServiceCommandState ServiceCommandState(const TService* current, bool closing);

/// Header texts in the interface language (0 Russian, 1 English).
QString ServicesGridHeader(int column, int lang);

class TServicesGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles {
        /// TServiceLamp of the status cell (int).
        LampRole = Qt::UserRole + 1,
        /// Whether the quote or news cell shows the data mark (bool).
        MarkRole,
        /// The row's service ID (0 for the blank row or a freed service).
        ServiceIDRole,
    };

    explicit TServicesGridModel(TServiceGlobals& services, QObject* parent = nullptr);

    /// Brings the rows in step with ServiceList (a reset when the list changed) and connects to
    /// services that are new to the grid.
    void Refresh();
    /// Drops a service that is about to be freed: its row goes and its signals reach the grid
    /// no more.
    void Unlink(TService* service);
    /// Services in the snapshot (the blank row is not counted).
    int Count() const { return int(rows_.size()); }
    /// The row's service, nullptr for the blank row or a service already freed.
    TService* ServiceAt(int row) const;
    int ServiceIDAt(int row) const;
    /// The row of the service of that ID, -1 when none.
    int RowOfID(int id) const;

    /// Whether a drag from row from onto row to may be dropped (data rows, different).
    bool CanMoveRow(int from, int to) const;
    /// Moves the service of row from to row to in ServiceList and in the grid, renumbers every
    /// SGR and writes [SlSort] at once. False when refused or when the rows were out of step with
    /// ServiceList (the grid is brought in step instead).
    bool MoveRow(int from, int to);
    /// Writes [SlSort] Count and the service IDs in row order. Raises on a failed write.
    void Save(TIniFile& ini) const;

    /// While off (the close sequence has stopped every service), data rows read as empty.
    void SetDrawing(bool on);
    bool Drawing() const { return drawing_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    /// A service's status or automatic start changed: the command states need a refresh.
    void ServiceStateChanged(int serviceID);

private:
    bool inStep() const;
    void connectService(TService* service);
    void cellChanged(TService* service, int column);

    TServiceGlobals& services_;
    std::vector<QPointer<TService>> rows_;
    bool drawing_ = true;
};
