// Feeds arbitrary bytes (the update service's reply) to the reply parser, its checks and the
// description. Checks: nothing crashes; a usable reply holds a bare ".exe" name of 5..240
// characters, a version of 12..16 characters and a size of 5..9 digits; the description has
// at most 100 lines.
#include "model/mn_AppContext.h"
#include "shell/mn_UpdateCheck.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
void CheckAt(bool ok, int line)
{
    if (ok)
        return;
    std::fprintf(stderr, "update_reply: check at line %d failed\n", line);
    std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

TAppContext& Context()
{
    static QTemporaryDir dir;
    static TAppContext ctx(dir.path());
    return ctx;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Context();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const TUpdateReply reply = TUpdateReply::Parse(bytes);
    const TUpdateVerdict v = CheckUpdateReply(reply);
    if (v.Usable) {
        Check(v.FileName.size() >= 5 && v.FileName.size() <= 240);
        Check(v.FileName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive));
        Check(!v.FileName.contains(u'/') && !v.FileName.contains(u'\\') && !v.FileName.contains(u':'));
        Check(!v.FileName.contains(QLatin1String("..")));
        Check(v.Version.size() >= 12 && v.Version.size() <= 16);
        Check(v.Version64 >= 0);
        Check(v.FileSize >= 0 && v.FileSize <= 999999999);
    }
    for (bool english : {false, true}) {
        const QStringList d = UpdateDescription(reply, english);
        Check(d.size() <= 100);
    }
    return 0;
}
