/*
 * Relays bytes through a kernel pipe on Linux, and elsewhere compiles to stubs that refuse or do
 * nothing. Open creates the pipe, FillFrom moves bytes from a source into its write end, and
 * DrainTo passes them from its read end to a target. Both moving calls keep held_ in step with
 * what is inside, and DrainTo asks for exactly that amount. They report failure as a negative
 * errno value, while Open leaves its reason in error_.
 */
#include "platform/pl_SplicePipe.h"

#include <cerrno>
#include <cstring>

#ifdef __linux__
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#define MN_HAVE_SPLICE 1
#endif

TSplicePipe::~TSplicePipe()
{
    Close();
}

#ifdef MN_HAVE_SPLICE

namespace {
/// A splice into a socket whose peer is gone raises SIGPIPE (it takes no MSG_NOSIGNAL), whose
/// default action ends the program: the signal is ignored instead (the call reports EPIPE).
/// A handler someone else installed is left alone.
void ignoreBrokenPipe()
{
    // Set before the attempt, so the signal's disposition is looked at once per process, by the
    // first Open.
    static bool done = false;
    if (done)
        return;
    done = true;
    struct sigaction old = {};
    if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
        struct sigaction ign = {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ::sigaction(SIGPIPE, &ign, nullptr);
    }
}
} // namespace

bool TSplicePipe::Open(int size)
{
    // Reopening discards the old pipe together with any bytes still in it.
    Close();
    ignoreBrokenPipe();
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        error_ = std::string("pipe2: ") + std::strerror(errno);
        return false;
    }
    rd_ = fds[0];
    wr_ = fds[1];
    // A larger pipe than the system's default where allowed; the default is kept otherwise.
    if (size > 0)
        ::fcntl(wr_, F_SETPIPE_SZ, size);
    // The kernel may round the requested size or refuse it, so the real size is read back; 65536,
    // the usual Linux default, is assumed if that query fails.
    const int got = ::fcntl(wr_, F_GETPIPE_SZ);
    capacity_ = got > 0 ? got : 65536;
    held_ = 0;
    error_.clear();
    return true;
}

int64_t TSplicePipe::FillFrom(int from, size_t max)
{
    if (wr_ < 0)
        return -EBADF;
    for (;;) {
        const ssize_t n = ::splice(from, nullptr, wr_, nullptr, max, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n < 0 && errno == EINTR)
            continue;
        // Both names for "would block" become -EAGAIN, so callers test for one value.
        if (n < 0)
            return errno == EWOULDBLOCK ? -EAGAIN : -errno;
        held_ += n;
        return n;
    }
}

// One call may move only part of what is held: with 10000 bytes inside and 4000 accepted, it
// returns 4000 and leaves held_ at 6000 for the next call.
int64_t TSplicePipe::DrainTo(int to)
{
    if (rd_ < 0)
        return -EBADF;
    // An empty pipe gives 0 rather than -EAGAIN, which tells it apart from a target that is full.
    if (held_ <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::splice(rd_, nullptr, to, nullptr, size_t(held_), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EWOULDBLOCK ? -EAGAIN : -errno;
        held_ -= n;
        return n;
    }
}

void TSplicePipe::Close()
{
    if (rd_ >= 0)
        ::close(rd_);
    if (wr_ >= 0)
        ::close(wr_);
    // Resetting to -1 makes a second Close harmless, such as the destructor's after an explicit
    // one; otherwise it could close a number the system has since given to another file.
    rd_ = wr_ = -1;
    held_ = 0;
    capacity_ = 0;
}

int PlatformSocket::Duplicate(intptr_t fd)
{
    const int d = ::fcntl(int(fd), F_DUPFD_CLOEXEC, 0);
    return d >= 0 ? d : -errno;
}

int64_t PlatformSocket::WriteSome(int fd, const char* data, size_t size)
{
    for (;;) {
        // MSG_DONTWAIT keeps this call from blocking even on a blocking socket, and MSG_NOSIGNAL
        // turns a vanished peer into EPIPE instead of a signal.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno == EWOULDBLOCK ? -EAGAIN : -errno;
        return n;
    }
}

int64_t PlatformSocket::Unread(int fd)
{
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? n : 0;
}

void PlatformSocket::ShutdownWrite(int fd)
{
    ::shutdown(fd, SHUT_WR);
}

void PlatformSocket::Close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool PlatformSocket::SpliceAvailable()
{
    return true;
}

#else

bool TSplicePipe::Open(int)
{
    error_ = "splicing is not available on this system";
    return false;
}
int64_t TSplicePipe::FillFrom(int, size_t)
{
    return -ENOSYS;
}
int64_t TSplicePipe::DrainTo(int)
{
    return -ENOSYS;
}
void TSplicePipe::Close() { }
int PlatformSocket::Duplicate(intptr_t)
{
    return -ENOSYS;
}
int64_t PlatformSocket::WriteSome(int, const char*, size_t)
{
    return -ENOSYS;
}
int64_t PlatformSocket::Unread(int)
{
    return 0;
}
void PlatformSocket::ShutdownWrite(int) { }
void PlatformSocket::Close(int) { }
bool PlatformSocket::SpliceAvailable()
{
    return false;
}

#endif
