#include "gui/shell/mn_ServiceAlertsLink.h"

#include "gui/shell/mn_Main.h"
#include "services/sr_Object.h"
#include "services/sr_Watchdog.h"

#include <QPointer>
#include <memory>
#include <set>

namespace {
/// The log sound of a service's watchdog alert (the alert's own sound is 3).
constexpr int WatchdogLogSound = 2;
} // namespace

void LinkServiceAlerts(TfrmMain& window)
{
    TServiceAlerts& hub = ServiceAlerts();
    QObject::connect(&hub, &TServiceAlerts::AlertAdd, &window, &TfrmMain::AlertAdd);
    QObject::connect(
        &hub, &TServiceAlerts::LogSound, &window, [&window](TService*) { window.PlayLogSound(WatchdogLogSound); });
    // The window is enabled again when the last waiting start has ended; no loop runs here.
    auto waiting = std::make_shared<std::set<const void*>>();
    QObject::connect(&hub, &TServiceAlerts::StartWaitChanged, &window, [&window, waiting](TService* s, bool on) {
        if (on)
            waiting->insert(s);
        else
            waiting->erase(s);
        window.setEnabled(waiting->empty());
    });
}
