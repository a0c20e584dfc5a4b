#pragma once
// Reads many small pieces of one open file at scattered offsets with few system calls: through
// an io_uring queue where the build has liburing and the kernel allows it, else one pread per
// piece. The database check reads a million record headers this way; one pread each costs a
// system call per header, which dominates the check.
#include <cstddef>
#include <cstdint>
#include <memory>

class TScatterReader {
public:
    /// Reads from fd (which must stay open while the reader lives); pieces of at most
    /// maxPiece bytes, at most batch pieces per system call. allowQueue false keeps to pread.
    TScatterReader(int fd, int maxPiece, int batch = 1024, bool allowQueue = true);
    ~TScatterReader();
    TScatterReader(const TScatterReader&) = delete;
    TScatterReader& operator=(const TScatterReader&) = delete;

    /// Reads count pieces of `piece` bytes (at most maxPiece): piece i from offsets[i] into
    /// out + i * piece. got[i] is the number of bytes read (fewer at the end of the file), or
    /// -errno when the read failed. Negative offsets give -EINVAL.
    void Read(const int64_t* offsets, size_t count, int piece, uint8_t* out, int32_t* got);

    /// Whether reads go through an io_uring queue (false: one pread per piece).
    bool Batched() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
