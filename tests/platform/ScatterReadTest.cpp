// Batched reads of small pieces at scattered offsets, through the queue and through pread.
#include "platform/mn_ScatterRead.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

/// A file of `size` bytes where byte i is (i * 7 + 3) & 0xFF.
QString makeFile(const TestWorkDir& w, int size)
{
    const QString name = w.File("pieces.bin");
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) & 0xFF);
    f.write(bytes);
    return name;
}

uint8_t byteAt(int64_t i)
{
    return uint8_t((i * 7 + 3) & 0xFF);
}

} // namespace

TEST(ScatterRead, PiecesAtScatteredOffsetsEitherWay)
{
    TestWorkDir w;
    constexpr int Size = 100000;
    const QString name = makeFile(w, Size);
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    constexpr int Piece = 24;
    // Backwards and forwards, repeated, at the last whole piece, across the end, at the end,
    // beyond it, and a negative offset; more pieces than one batch holds.
    std::vector<int64_t> offsets = {99000, 5, 5, 0, Size - Piece, Size - 10, Size, Size + 4096, -1};
    for (int k = 0; k < 40; ++k)
        offsets.push_back(int64_t(k) * 2411 % (Size - Piece));
    // Lanes: one, and three side by side over parts of unequal length (each lane from one
    // piece on), so that every part meets batch ends and the odd offsets above.
    for (const bool queue : {true, false}) {
        for (const auto& [batch, lanes] : {std::pair{1, 1}, {3, 1}, {1024, 1}, {3, 3}, {1024, 3}}) {
            SCOPED_TRACE(testing::Message() << "queue " << queue << " batch " << batch << " lanes " << lanes);
            TScatterReader reader(fd, Piece, batch, queue, lanes, 1);
            EXPECT_EQ(reader.Lanes(), lanes);
            if (!queue)
                EXPECT_FALSE(reader.Batched());
            std::vector<uint8_t> out(offsets.size() * Piece, 0xEE);
            std::vector<int32_t> got(offsets.size(), 12345);
            reader.Read(offsets.data(), offsets.size(), Piece, out.data(), got.data());
            for (size_t i = 0; i < offsets.size(); ++i) {
                const int64_t at = offsets[i];
                const int32_t want = at < 0 ? -EINVAL : int32_t(std::clamp<int64_t>(Size - at, 0, Piece));
                ASSERT_EQ(got[i], want) << "piece " << i << " at " << at;
                for (int32_t b = 0; b < std::max(want, 0); ++b)
                    ASSERT_EQ(out[i * Piece + size_t(b)], byteAt(at + b)) << "piece " << i << " byte " << b;
            }
        }
    }
    ::close(fd);
}

TEST(ScatterRead, AFailedReadIsReportedPerPiece)
{
    TestWorkDir w;
    const QString name = makeFile(w, 4096);
    // A file opened for writing only cannot be read: every piece says why.
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const bool queue : {true, false}) {
        TScatterReader reader(fd, 8, 2, queue, 2, 1);
        const std::vector<int64_t> offsets = {0, 100, 200};
        std::vector<uint8_t> out(offsets.size() * 8);
        std::vector<int32_t> got(offsets.size(), 0);
        reader.Read(offsets.data(), offsets.size(), 8, out.data(), got.data());
        for (int32_t g : got)
            EXPECT_EQ(g, -EBADF) << "queue " << queue;
    }
    ::close(fd);
}
