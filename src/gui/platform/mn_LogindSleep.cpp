/*
 * Subscribes to logind's PrepareForSleep on the system bus and passes it on as a Qt signal.
 */
#include "gui/platform/mn_LogindSleep.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

bool TLogindSleep::Connect()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QStringLiteral("org.freedesktop.login1");
    // An error reply also reads as false, so a bus that gives no answer counts as no login
    // manager.
    if (!bus.interface()->isServiceRegistered(service).value())
        return false;
    return bus.connect(service, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(onPrepareForSleep(bool)));
}

void TLogindSleep::onPrepareForSleep(bool start)
{
    Q_EMIT PrepareForSleep(start);
}
