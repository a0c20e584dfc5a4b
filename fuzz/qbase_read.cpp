// Feeds arbitrary bytes to the quote database readers: the index and .c1 decoders, and a
// store opened over data, index and .c1 files made from the input. Nothing may crash, and a
// store that opened must survive reading, writing and saving.
//
// Input: byte 0 = records in the data file (mod 4), byte 1 = bytes of a partial record after
// them (mod 64), byte 2 = index bytes, byte 3 = .c1 bytes / 2; then 24 header bytes per
// record, the index bytes, the .c1 bytes, and the rest repeated to fill the records' bars.
#include "../tests/qbase/QBaseFakes.h"
#include "model/mn_AppContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

namespace {

void writeFile(const QString& name, const std::vector<uint8_t>& bytes)
{
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

struct TReader {
    const uint8_t* p;
    size_t left;
    std::vector<uint8_t> take(size_t n)
    {
        n = std::min(n, left);
        std::vector<uint8_t> out(p, p + n);
        p += n;
        left -= n;
        return out;
    }
};

class TNullReporter : public IQBaseReadReporter {
public:
    void Dropped(int64_t, int64_t, const QString&) override { }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir tmp;
    static TAppContext ctx(tmp.path());

    TNullReporter reporter;
    int accepted = 0;
    DecodeIndexChunk(
        data, int64_t(size), 0, int64_t(size) * 1000, [&](int64_t, const RdbIndexEntry&) { ++accepted; }, &reporter);
    TCorrectedHeader header;
    TBlockList blocks;
    DecodeCorrectedFile(data, int64_t(size), header, blocks, &reporter);
    if (size < 4)
        return 0;

    TReader in{data + 4, size - 4};
    const int records = data[0] % 4;
    const int partial = data[1] % 64;
    std::vector<std::vector<uint8_t>> headers;
    for (int i = 0; i < records; ++i) {
        std::vector<uint8_t> h = in.take(24);
        h.resize(24);
        headers.push_back(h);
    }
    const std::vector<uint8_t> index = in.take(data[2]);
    const std::vector<uint8_t> c1 = in.take(size_t(data[3]) * 2);
    const std::vector<uint8_t> filler = in.take(in.left);
    std::vector<uint8_t> file(size_t(records * QBaseRecordSize + partial));
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = filler.empty() ? 0 : filler[i % filler.size()];
    for (int i = 0; i < records; ++i)
        std::copy(headers[size_t(i)].begin(), headers[size_t(i)].end(), file.begin() + i * QBaseRecordSize);

    const QString dir = ctx.WorkDir + "Database/";
    QDir().mkpath(dir);
    writeFile(dir + "Database.q1", file);
    writeFile(dir + "Database.i1", index);
    writeFile(dir + "Database.c1", c1);
    QFile::remove(dir + "Database.c1.new");
    QFile s1(dir + "Database.s1");
    if (s1.open(QIODevice::WriteOnly | QIODevice::Truncate))
        s1.write(data[1] & 0x40 ? "[Main]\r\n1=EURUSD\r\n2=GBPUSD\r\n"
                                : "[Main]\r\n1=EURUSD\r\n2=GBPUSD\r\n[Start]\r\nCheck=1\r\n");
    s1.close();

    TFakeQBaseHost host;
    TFakeQBaseSymbols syms;
    {
        TQBase q(host, syms);
        q.SetSyncWrites(false);
        if (q.Create(DefaultBaseFile)) {
            for (int sym = 1; sym <= 2; ++sym)
                for (int type = 1; type <= 4; ++type) {
                    QGet g;
                    if (q.GetRequest(sym, 24002, 74825, type, g))
                        for (int n = 0; n < 5000 && q.Get(g, true); ++n) { }
                }
            // Bars read in place, through the data file's map.
            std::vector<PldDay> days;
            for (int sym = 1; sym <= 2; ++sym)
                q.DaysInRange(sym, 24002, 74825, days);
            float sum = 0;
            for (PldDay d : days)
                for (int type = 1; type <= 3; ++type)
                    if (const RdbBar* b = q.ReadBars(d, type))
                        sum += b[QBaseLastSlot(type)].C;
            volatile float keep = sum;
            (void)keep;
            q.Put(1, EncodeDateTime(2024, 3, 5, 10, 30, 0), 1.0f, 1.5f, 0.5f, 1.25f);
            q.SaveData(true);
            q.Unload();
        }
    }
    return 0;
}
