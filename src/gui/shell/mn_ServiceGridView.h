#pragma once
// The services page of the main window (xpService): the command bar ServiceToolbar and the
// services grid sg with its popup menu Srv. The grid shows a TServicesGridModel; the commands
// go to a TServiceCommands by the current row's service ID.
//
// Use: construct with the framework's values (AppContext().Services()), Load the column widths,
// SetServicesReady once the services are loaded, Refresh on every timer pass (rows in step with
// ServiceList, command states), Save at close ([SlSort] and the widths). AddNew opens the
// add-service dialog, modal to the main window; HideRequested asks the owner to collapse the
// lower panel.
#include "gui/shell/mn_GridTable.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QToolBar;
class TIniFile;
class TServiceGlobals;
class TServicesGridModel;
class TServiceCommands;
class TServicesPanel;

class TServicesGridView : public TGridTableView {
    Q_OBJECT
public:
    TServicesGridView(TServicesGridModel& model, TServicesPanel& panel, QWidget* parent = nullptr);
    TServicesGridModel& Model() const { return model_; }

protected:
    bool CanDropRow(int from, int to) const override;
    void DropRow(int from, int to) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TServicesGridModel& model_;
    TServicesPanel& panel_;
};

class TServicesPanel : public QWidget {
    Q_OBJECT
public:
    explicit TServicesPanel(TServiceGlobals& services, QWidget* parent = nullptr);
    ~TServicesPanel() override;

    TServicesGridModel& Model() const { return *model_; }
    TServiceCommands& Commands() const { return *commands_; }
    TServicesGridView* Grid() const { return sg_; }
    QToolBar* Toolbar() const { return toolbar_; }
    QMenu* PopupMenu() const { return srv_; }
    /// The commands by object name ("cmdSStart", "popsAutoStart", ...); nullptr for none.
    QAction* Command(const QString& name) const;

    /// Column widths from [QServSGrid-grid].
    void Load(TIniFile& ini);
    /// [SlSort] and the column widths. Logs its failures.
    void Save(TIniFile& ini);
    /// One timer pass: rows in step with ServiceList, command states.
    void Refresh();
    /// The command bar and the grid are usable exactly when the services are loaded.
    void SetServicesReady(bool ready);
    /// Data rows are |font height| + 4 high.
    void SetGridFont(const QFont& font);

    /// The current row's service ID (0 for none).
    int CurrentServiceID() const;
    /// Makes the service's row current (nothing for an unknown ID).
    void SelectServiceID(int id);
    /// Refreshes the command states from the current service.
    void UpdateCommands();

    /// Passes user-visible texts through the dictionary (unchanged until one is set).
    void SetTranslate(std::function<QString(const QString&)> translate);

    // The commands on the current service.
    void StartCurrent();
    void StopCurrent();
    void AutoStartCurrent(bool pressed);
    void SettingsCurrent();
    void DeleteCurrent();
    /// Opens the add-service dialog modally (the window waits, without a nested loop); while it
    /// is open a second request brings it to the front instead of a second copy.
    void AddNew();
    /// The open add-service dialog (null when none).
    QWidget* AddDialog() const { return addDialog_.data(); }

Q_SIGNALS:
    /// The hide button: the owner collapses the lower panel.
    void HideRequested();

private:
    QAction* makeAction(const QString& name, const QString& text, const QString& hint);

    std::unique_ptr<TServicesGridModel> model_;
    std::unique_ptr<TServiceCommands> commands_;
    QToolBar* toolbar_ = nullptr;
    TServicesGridView* sg_ = nullptr;
    QMenu* srv_ = nullptr;
    QAction* cmdSStart_ = nullptr;
    QAction* cmdSStop_ = nullptr;
    QAction* cmdAutoStart_ = nullptr;
    QAction* cmdSAdd_ = nullptr;
    QAction* cmdSDelete_ = nullptr;
    QAction* cmdSConfig_ = nullptr;
    QAction* cmdHideService_ = nullptr;
    QAction* popsStart_ = nullptr;
    QAction* popsStop_ = nullptr;
    QAction* popsAutoStart_ = nullptr;
    QAction* popsProp_ = nullptr;
    QPointer<QWidget> addDialog_;
    bool ready_ = true;
    /// The current row kept across a reset of the model.
    int rowBeforeReset_ = -1;
};
