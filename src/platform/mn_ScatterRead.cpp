#include "platform/mn_ScatterRead.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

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

struct TScatterReader::Impl {
    int fd = -1;
    int maxPiece = 0;
    int batch = 0;
#ifdef MARROWIND_HAVE_LIBURING
    bool ring = false;
    io_uring queue{};
#endif
};

TScatterReader::TScatterReader(int fd, int maxPiece, int batch, bool allowQueue)
    : d(std::make_unique<Impl>())
{
    d->fd = fd;
    d->maxPiece = std::max(1, maxPiece);
    d->batch = std::clamp(batch, 1, 4096);
#ifndef MARROWIND_HAVE_LIBURING
    (void)allowQueue;
#endif
#ifdef MARROWIND_HAVE_LIBURING
    // A kernel without io_uring, or one that refuses it (a sandbox), leaves the pread way.
    d->ring = allowQueue && io_uring_queue_init(unsigned(d->batch), &d->queue, 0) == 0;
#endif
}

TScatterReader::~TScatterReader()
{
#ifdef MARROWIND_HAVE_LIBURING
    if (d->ring)
        io_uring_queue_exit(&d->queue);
#endif
}

bool TScatterReader::Batched() const
{
#ifdef MARROWIND_HAVE_LIBURING
    return d->ring;
#else
    return false;
#endif
}

void TScatterReader::Read(const int64_t* offsets, size_t count, int piece, uint8_t* out, int32_t* got)
{
    piece = std::clamp(piece, 0, d->maxPiece);
#ifdef MARROWIND_HAVE_LIBURING
    if (d->ring) {
        for (size_t first = 0; first < count; first += size_t(d->batch)) {
            const size_t n = std::min(count - first, size_t(d->batch));
            size_t queued = 0;
            for (size_t i = first; i < first + n; ++i) {
                got[i] = -EINVAL;
                if (offsets[i] < 0)
                    continue;
                io_uring_sqe* sqe = io_uring_get_sqe(&d->queue);
                if (!sqe) {
                    got[i] = readPiece(d->fd, offsets[i], piece, out + i * size_t(piece));
                    continue;
                }
                io_uring_prep_read(sqe, d->fd, out + i * size_t(piece), unsigned(piece), uint64_t(offsets[i]));
                io_uring_sqe_set_data64(sqe, uint64_t(i));
                ++queued;
            }
            size_t seen = 0;
            size_t submitted = 0;
            if (queued > 0) {
                int r;
                do {
                    r = io_uring_submit_and_wait(&d->queue, unsigned(queued));
                } while (r == -EINTR);
                // Only what the kernel took can answer: never wait for more.
                submitted = r > 0 ? std::min(size_t(r), queued) : 0;
                while (seen < submitted) {
                    io_uring_cqe* cqe = nullptr;
                    r = io_uring_wait_cqe(&d->queue, &cqe);
                    if (r == -EINTR)
                        continue;
                    if (r < 0)
                        break;
                    const size_t i = size_t(io_uring_cqe_get_data64(cqe));
                    const int res = cqe->res;
                    io_uring_cqe_seen(&d->queue, cqe);
                    ++seen;
                    if (i < first || i >= first + n)
                        continue;
                    // Anything but a whole piece (short, interrupted, or an error of the queue
                    // itself, as on kernels without its plain read) is read again the plain way,
                    // whose answer is the file's own: it stops only at the end of the file.
                    got[i] = res == piece ? res : readPiece(d->fd, offsets[i], piece, out + i * size_t(piece));
                }
            }
            if (seen < queued) {
                // The queue failed (refused a submission or an answer): it is not used again,
                // and the whole batch and the rest are read the plain way; the queue is closed
                // first so that nothing it still holds writes into the buffer later.
                io_uring_queue_exit(&d->queue);
                d->ring = false;
                for (size_t i = first; i < count; ++i)
                    got[i] = readPiece(d->fd, offsets[i], piece, out + i * size_t(piece));
                return;
            }
        }
        return;
    }
#endif
    for (size_t i = 0; i < count; ++i)
        got[i] = readPiece(d->fd, offsets[i], piece, out + i * size_t(piece));
}
