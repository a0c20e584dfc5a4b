#pragma once
// The socket-error handler of the quote-server client as other services reach it without
// knowing the client: a service whose transfer failed passes the failure on, and the handler
// decides (a status text and the host reset for an unreachable host, the error log otherwise).
// The composition root installs the client's handler; without it the host is reset when asked
// and the message goes to the service's debug log.
#include <QString>
#include <functional>

class TService;

/// service: the failing service; lastError: its last socket error; errorCode: the failure's
/// code; autoScan: reset the host through changeHost when it is unreachable; msg: the message
/// to report; host: the host's text for the status line.
using TSocketErrorHandler = std::function<void(TService* service, int lastError, int errorCode, bool autoScan,
    const QString& msg, const QString& host, const std::function<void()>& changeHost)>;

/// Installs the handler (empty to remove).
void SetSocketErrorHandler(TSocketErrorHandler handler);
/// Passes one failure to the installed handler.
void ServiceSocketError(TService* service, int lastError, int errorCode, bool autoScan, const QString& msg,
    const QString& host, const std::function<void()>& changeHost);
