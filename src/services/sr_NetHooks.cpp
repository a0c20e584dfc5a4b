/*
 * Routes a service's socket failure to one process-wide handler, or to a plain fallback while none
 * is installed.
 */
#include "services/sr_NetHooks.h"

#include "services/sr_Object.h"

namespace {
TSocketErrorHandler& handler()
{
    static TSocketErrorHandler h;
    return h;
}
} // namespace

void SetSocketErrorHandler(TSocketErrorHandler h)
{
    handler() = std::move(h);
}

void ServiceSocketError(TService* service, int lastError, int errorCode, bool autoScan, const QString& msg,
    const QString& host, const std::function<void()>& changeHost)
{
    if (handler()) {
        handler()(service, lastError, errorCode, autoScan, msg, host, changeHost);
        // An installed handler takes over completely: neither the log line nor the host change
        // below runs.
        return;
    }
    if (service)
        service->lgd(msg + QStringLiteral(" (%1)").arg(errorCode));
    if (autoScan && changeHost)
        changeHost();
}
