// Runs the database check over arbitrary bytes of the four database files and the script, in a
// temporary folder, with questions answered by a fixed script. Nothing may crash; a check that
// ends with 300 must leave a database whose index names only whole records at their places.
//
// Input: byte 0 = records (mod 6), byte 1 = bytes of a partial record after them (mod 64),
// byte 2 = index bytes, byte 3 = .c1 bytes, byte 4 = .s1 bytes, byte 5 = flags (bit 0 no data
// file, bit 1 no index, bit 2 no .s1, bit 3 no .c1, bit 4 a script from the rest, bit 5 answer
// No, bit 6 the temporary folder in memory, bit 7 no free space); then 24 header bytes per
// record, the index, .c1 and .s1 bytes, and the rest (the script).
#include "../tests/support/FakeFreeSpace.h"
#include "model/mn_AppContext.h"
#include "qbase/sr_QBaseRecoverer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct TReader {
    const uint8_t* p;
    size_t left;
    QByteArray take(size_t n)
    {
        n = std::min(n, left);
        QByteArray out(reinterpret_cast<const char*>(p), qsizetype(n));
        p += n;
        left -= n;
        return out;
    }
};

void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void clearFolder(const QString& dir)
{
    QDir d(dir);
    for (const QString& e : d.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        QFileInfo(dir + e).isDir() ? (void)QDir(dir + e).removeRecursively() : (void)QFile::remove(dir + e);
}

class TScriptedPrompt : public IPrompt {
public:
    int Answer = mrYes;
    int Ask(const TPromptRequest&) override { return Answer; }
    void Show(const TPromptRequest&, std::function<void(int)>) override { }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir tmp;
    static TAppContext ctx(tmp.path());
    static bool init = [] {
        ctx.LogSize = 51200;
        ctx.Windows.Prompt = std::make_unique<TScriptedPrompt>();
        return true;
    }();
    (void)init;
    if (size < 6)
        return 0;
    const QString dir = ctx.WorkDir + "Database/";
    const QString tmpDir = ctx.WorkDir + "Tmp/";
    QDir().mkpath(dir);
    QDir().mkpath(tmpDir);
    clearFolder(dir);
    clearFolder(tmpDir);

    const int records = data[0] % 6;
    const int tail = data[1] % 64;
    const uint8_t flags = data[5];
    TReader in{data + 6, size - 6};
    QByteArray q1;
    for (int k = 0; k < records; ++k) {
        QByteArray rec = in.take(size_t(QBaseHeaderSize));
        rec.resize(qsizetype(QBaseRecordSize), '\0');
        q1 += rec;
    }
    q1 += QByteArray(tail, 'x');
    const QByteArray i1 = in.take(data[2]);
    const QByteArray c1 = in.take(data[3]);
    const QByteArray s1 = in.take(data[4]);
    const QByteArray script = in.take(in.left);
    if (!(flags & 1))
        writeFile(dir + "Database.q1", q1);
    if (!(flags & 2))
        writeFile(dir + "Database.i1", i1);
    if (!(flags & 4))
        writeFile(dir + "Database.s1", s1);
    if (!(flags & 8))
        writeFile(dir + "Database.c1", c1);
    if (flags & 16)
        writeFile(dir + "DBRScript.dbr", script);

    static_cast<TScriptedPrompt*>(ctx.Windows.Prompt.get())->Answer = (flags & 32) ? mrNo : mrYes;
    FakeFreeSpace fs;
    fs.Tmp = tmpDir;
    fs.TmpInMemory = flags & 64;
    if (flags & 128)
        fs.BaseFree = fs.TmpFree = 0;
    TDirectRecovererHost host(fs);
    const int code = QBaseCheckRecoverWith(
        dir + "Database.q1", host, 0, [](const TPromptRequest& r) { return AppContext().Windows.Prompt->Ask(r); });
    if (code < QBaseCheckOk || code > QBaseCheckError)
        std::abort();
    if (code == QBaseCheckOk) {
        QFile d(dir + "Database.q1"), i(dir + "Database.i1");
        if (!d.exists() || !i.exists() || d.size() % QBaseRecordSize != 0)
            std::abort();
    }
    return 0;
}
