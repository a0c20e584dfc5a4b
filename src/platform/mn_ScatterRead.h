#pragma once
// Reads many small pieces of one open file at scattered offsets with few system calls: through
// an io_uring queue where the build has liburing and the kernel allows it, else one pread per
// piece. The database check reads a million record headers this way; one pread each costs a
// system call per header, which dominates the check.
//
// A large read may be split into lanes that run side by side, each on a short-lived thread with
// a queue of its own: a header read from the page cache waits mostly on memory, and several
// lanes keep several of those waits going at once. The lanes write disjoint parts of the
// caller's arrays and are joined before Read returns; nothing else is shared.
#include <cstddef>
#include <cstdint>
#include <memory>

class TScatterReader {
public:
    /// Reads from fd (which must stay open while the reader lives); pieces of at most
    /// maxPiece bytes, at most batch pieces per system call. allowQueue false keeps to pread.
    /// lanes (1..8) is how many parts a read of at least lanes * minPerLane pieces is split
    /// into; a smaller read runs on the caller's thread alone.
    TScatterReader(
        int fd, int maxPiece, int batch = 1024, bool allowQueue = true, int lanes = 1, size_t minPerLane = 4096);
    ~TScatterReader();
    TScatterReader(const TScatterReader&) = delete;
    TScatterReader& operator=(const TScatterReader&) = delete;

    /// Reads count pieces of `piece` bytes (at most maxPiece): piece i from offsets[i] into
    /// out + i * piece. got[i] is the number of bytes read (fewer at the end of the file), or
    /// -errno when the read failed. Negative offsets give -EINVAL.
    void Read(const int64_t* offsets, size_t count, int piece, uint8_t* out, int32_t* got);

    /// Whether reads go through an io_uring queue (false: one pread per piece).
    bool Batched() const;

    /// The number of lanes a large read is split into.
    int Lanes() const;

    /// A sensible lane count for this machine: its processors, at most four.
    static int MachineLanes();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
