#include "platform/mn_ScatterRead.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef MARROWIND_HAVE_LIBURING
#include <liburing.h>
#endif

namespace {

/// One piece by pread, retried after EINTR and continued after a partial read.
int32_t readPiece(int fd, int64_t offset, int piece, uint8_t* out)
{
    if (offset < 0)
        return -EINVAL;
    int32_t done = 0;
    while (done < piece) {
        const ssize_t r = ::pread(fd, out + done, size_t(piece - done), off_t(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -errno;
        if (r == 0)
            break;
        done += int32_t(r);
    }
    return done;
}

} // namespace

/// One lane: its own queue, used by one thread at a time.
struct TScatterLane {
    int fd = -1;
    int batch = 0;
#ifdef MARROWIND_HAVE_LIBURING
    bool ring = false;
    // the file registered with the queue: no reference taken and dropped per read (lanes
    // side by side would all touch one counter)
    bool fixed = false;
    io_uring queue{};
#endif

    TScatterLane(int f, int b, bool allowQueue)
        : fd(f)
        , batch(b)
    {
#ifdef MARROWIND_HAVE_LIBURING
        // A kernel without io_uring, or one that refuses it (a sandbox), leaves the pread way.
        ring = allowQueue && io_uring_queue_init(unsigned(batch), &queue, 0) == 0;
        fixed = ring && io_uring_register_files(&queue, &fd, 1) == 0;
#else
        (void)allowQueue;
#endif
    }
    ~TScatterLane()
    {
#ifdef MARROWIND_HAVE_LIBURING
        if (ring)
            io_uring_queue_exit(&queue);
#endif
    }
    TScatterLane(const TScatterLane&) = delete;
    TScatterLane& operator=(const TScatterLane&) = delete;

    void Read(const int64_t* offsets, size_t count, int piece, uint8_t* out, int32_t* got);
};

void TScatterLane::Read(const int64_t* offsets, size_t count, int piece, uint8_t* out, int32_t* got)
{
#ifdef MARROWIND_HAVE_LIBURING
    if (ring) {
        for (size_t first = 0; first < count; first += size_t(batch)) {
            const size_t n = std::min(count - first, size_t(batch));
            size_t queued = 0;
            for (size_t i = first; i < first + n; ++i) {
                got[i] = -EINVAL;
                if (offsets[i] < 0)
                    continue;
                io_uring_sqe* sqe = io_uring_get_sqe(&queue);
                if (!sqe) {
                    got[i] = readPiece(fd, offsets[i], piece, out + i * size_t(piece));
                    continue;
                }
                io_uring_prep_read(sqe, fixed ? 0 : fd, out + i * size_t(piece), unsigned(piece), uint64_t(offsets[i]));
                if (fixed)
                    sqe->flags |= IOSQE_FIXED_FILE;
                io_uring_sqe_set_data64(sqe, uint64_t(i));
                ++queued;
            }
            size_t seen = 0;
            size_t submitted = 0;
            if (queued > 0) {
                int r;
                do {
                    r = io_uring_submit_and_wait(&queue, unsigned(queued));
                } while (r == -EINTR);
                // Only what the kernel took can answer: never wait for more.
                submitted = r > 0 ? std::min(size_t(r), queued) : 0;
                while (seen < submitted) {
                    io_uring_cqe* cqe = nullptr;
                    r = io_uring_wait_cqe(&queue, &cqe);
                    if (r == -EINTR)
                        continue;
                    if (r < 0)
                        break;
                    const size_t i = size_t(io_uring_cqe_get_data64(cqe));
                    const int res = cqe->res;
                    io_uring_cqe_seen(&queue, cqe);
                    ++seen;
                    if (i < first || i >= first + n)
                        continue;
                    // Anything but a whole piece (short, interrupted, or an error of the queue
                    // itself, as on kernels without its plain read) is read again the plain way,
                    // whose answer is the file's own: it stops only at the end of the file.
                    got[i] = res == piece ? res : readPiece(fd, offsets[i], piece, out + i * size_t(piece));
                }
            }
            if (seen < queued) {
                // The queue failed (refused a submission or an answer): it is not used again,
                // and the whole batch and the rest are read the plain way; the queue is closed
                // first so that nothing it still holds writes into the buffer later.
                io_uring_queue_exit(&queue);
                ring = false;
                for (size_t i = first; i < count; ++i)
                    got[i] = readPiece(fd, offsets[i], piece, out + i * size_t(piece));
                return;
            }
        }
        return;
    }
#endif
    for (size_t i = 0; i < count; ++i)
        got[i] = readPiece(fd, offsets[i], piece, out + i * size_t(piece));
}

struct TScatterReader::Impl {
    int maxPiece = 0;
    size_t minPerLane = 0;
    std::vector<std::unique_ptr<TScatterLane>> lanes;
};

TScatterReader::TScatterReader(int fd, int maxPiece, int batch, bool allowQueue, int lanes, size_t minPerLane)
    : d(std::make_unique<Impl>())
{
    d->maxPiece = std::max(1, maxPiece);
    d->minPerLane = std::max<size_t>(1, minPerLane);
    batch = std::clamp(batch, 1, 4096);
    lanes = std::clamp(lanes, 1, 8);
    for (int k = 0; k < lanes; ++k)
        d->lanes.push_back(std::make_unique<TScatterLane>(fd, batch, allowQueue));
}

TScatterReader::~TScatterReader() = default;

bool TScatterReader::Batched() const
{
#ifdef MARROWIND_HAVE_LIBURING
    return d->lanes.front()->ring;
#else
    return false;
#endif
}

int TScatterReader::Lanes() const
{
    return int(d->lanes.size());
}

int TScatterReader::MachineLanes()
{
    return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

void TScatterReader::Read(const int64_t* offsets, size_t count, int piece, uint8_t* out, int32_t* got)
{
    piece = std::clamp(piece, 0, d->maxPiece);
    const size_t lanes = std::clamp<size_t>(count / d->minPerLane, 1, d->lanes.size());
    if (lanes == 1) {
        d->lanes.front()->Read(offsets, count, piece, out, got);
        return;
    }
    // Lane k reads the k-th of equal parts; the caller's thread takes the first. A thread that
    // cannot be started leaves its part to the caller, after its own.
    const auto part = [&](size_t k) { return count * k / lanes; };
    const auto run = [&](size_t k) {
        const size_t from = part(k);
        d->lanes[k]->Read(offsets + from, part(k + 1) - from, piece, out + from * size_t(piece), got + from);
    };
    // (room reserved first: nothing may throw while a thread runs unjoined)
    std::vector<std::thread> threads;
    std::vector<size_t> left;
    threads.reserve(lanes - 1);
    left.reserve(lanes - 1);
    for (size_t k = 1; k < lanes; ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (const std::system_error&) {
            left.push_back(k);
        }
    }
    run(0);
    for (size_t k : left)
        run(k);
    for (std::thread& t : threads)
        t.join();
}
