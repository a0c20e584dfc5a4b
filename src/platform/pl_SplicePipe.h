#pragma once
// Moves bytes between two socket descriptors through a kernel pipe, so that a relay hands them
// on without copying them through its own memory (splice on Linux). Where the system has no
// such call, Open() answers false with a reason and the caller keeps to its ordinary path.
// Every call is non-blocking: "nothing now" is -EAGAIN, never a wait.
#include <cstddef>
#include <cstdint>
#include <string>

class TSplicePipe {
public:
    TSplicePipe() = default;
    ~TSplicePipe();
    TSplicePipe(const TSplicePipe&) = delete;
    TSplicePipe& operator=(const TSplicePipe&) = delete;

    /// Opens the pipe and asks for `size` bytes of room (the system may grant less). False
    /// with Error() set when pipes or splicing are not available here.
    bool Open(int size);
    bool IsOpen() const { return rd_ >= 0; }
    const std::string& Error() const { return error_; }
    /// The room the pipe was granted.
    int Capacity() const { return capacity_; }
    /// Bytes moved in and not yet moved out.
    int64_t Held() const { return held_; }

    /// Moves up to `max` bytes from the descriptor `from` into the pipe: the count moved, 0 at
    /// the end of the stream, -EAGAIN when the source has nothing or the pipe has no room, or
    /// another -errno.
    int64_t FillFrom(int from, size_t max);
    /// Moves what the pipe holds into the descriptor `to`: the count moved, -EAGAIN when `to`
    /// takes nothing now, or another -errno.
    int64_t DrainTo(int to);
    void Close();

private:
    int rd_ = -1;
    int wr_ = -1;
    int capacity_ = 0;
    int64_t held_ = 0;
    std::string error_;
};

/// Plain descriptor operations for a relay that took its sockets over.
namespace PlatformSocket {
/// A second descriptor of the same open socket (close-on-exec), or -errno.
int Duplicate(intptr_t fd);
/// Writes what the socket takes now: the count written, -EAGAIN when none, or another -errno.
int64_t WriteSome(int fd, const char* data, size_t size);
/// Bytes received on the socket and not yet read (0 when unknown).
int64_t Unread(int fd);
/// No more bytes will be sent (the peer reads the end of the stream after what was sent).
void ShutdownWrite(int fd);
void Close(int fd);
/// Whether this build can splice at all.
bool SpliceAvailable();
} // namespace PlatformSocket
