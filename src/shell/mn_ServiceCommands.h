#pragma once
// The service commands of the services grid: start, stop, automatic start, settings and delete,
// with their questions.
//
// Commands name their service by ID. A question holds the program's input but is shown without
// waiting (MessageDlg2Modal), and its answer runs later as its own step, which looks the service up again by ID: a
// service freed while the question was open (by the close sequence, another delete, a timer pass) is simply no longer
// found. Nothing here waits or pumps the event loop.
//
// Confirmations follow the program settings ConfStopService and ConfDelService
// (AppContext().Config()), read when the command runs.
#include <QObject>
#include <QSet>
#include <functional>

class TService;
class TServicesGridModel;
class IServiceForm;
struct TServiceCommandState;

class TServiceCommands : public QObject {
    Q_OBJECT
public:
    explicit TServiceCommands(TServicesGridModel& grid, QObject* parent = nullptr);

    /// Passes a user-visible text through the dictionary (unchanged until one is set).
    std::function<QString(const QString&)> Translate;

    /// The command states for the service of that ID (0 or an unknown ID: everything off).
    TServiceCommandState State(int id) const;

    /// Starts a stopped service. No question.
    void Start(int id);
    /// Stops a running service (after "really stop?" when ConfStopService is on) and clears
    /// its RStart.
    void Stop(int id);
    /// The automatic-start button was set to pressed (or the menu item toggled it).
    void AutoStart(int id, bool pressed);
    /// Creates the service's settings window when it has none and returns it (nullptr when
    /// there is no service or no window could be made). The caller shows it.
    IServiceForm* Settings(int id);
    /// Deletes a service: the question (ConfDelService), the refusals, the stop, then the service
    /// is unlinked, renumbered and freed, its sections "Service_<ID>" and "Service_<ID>.rt" are
    /// erased, and the old quote file Database/Base<ID>.mvb is offered for deletion.
    void Delete(int id);
    /// A delete question of this service is open.
    bool DeletePending(int id) const { return pendingDelete_.contains(id); }

    /// The old quote file of a service ID: the work folder's "DataBase\Base%03d.mvb", found
    /// whatever the case of the folder's name.
    static QString OldQuoteFileName(int id);

Q_SIGNALS:
    /// The command states need a refresh (the button and menu show the service's state again).
    void StateChanged();

private:
    QString tr2(const QString& text) const;
    bool confirmStop() const;
    bool confirmDelete() const;
    void stopConfirmed(int id);
    void autoStartConfirmed(int id, bool pressed);
    void deleteConfirmed(int id);
    void askOldQuoteFile(int id);
    /// Shows a question and runs then(answer) later, unless this object is gone by then.
    void ask(const QString& text, int type, std::function<void(int)> then);

    TServicesGridModel& grid_;
    QSet<int> pendingDelete_;
};

/// Whether a service is of a class the program cannot do without (the History Database service
/// and the preset quote-server client): such a service is never deleted.
bool IsIndispensableService(const TService& service);
