/*
 * Carries a termination signal from the signal context to the Qt event loop over a socket pair.
 * The handler writes the signal's number as one byte to g_fds[0]; the notifier then wakes on
 * g_fds[1], and readSignal() reads the byte and emits Requested. The descriptors are global
 * because a signal handler is given no object.
 */
#include "platform/mn_TermSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = {-1, -1};

// Runs in the signal context: only writes the signal's number to the pipe.
void onSignal(int sig)
{
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &b, 1);
}
} // namespace

TTermSignal::TTermSignal(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0)
        return;
    notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TTermSignal::readSignal);
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

TTermSignal::~TTermSignal()
{
    // Without a notifier the socket pair was never made and no handler was installed.
    if (!notifier_)
        return;
    // Default handling returns before the descriptors close, so that a later signal does not write
    // to a closed one.
    struct sigaction sa { };
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void TTermSignal::readSignal()
{
    unsigned char b = 0;
    if (::read(g_fds[1], &b, 1) == 1)
        Q_EMIT Requested(int(b));
}
