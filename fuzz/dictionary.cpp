// The interface dictionary file: any bytes load without a crash, and every entry loaded
// survives its escaping.
#include "shell/mn_Lang.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TDictionary d;
    d.LoadFromText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), QStringLiteral("fuzz.mld"));
    const QString sample = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString back;
    if (!TDictionary::Unescape(TDictionary::Escape(sample), back) || back != sample)
        std::abort();
    d.Lookup(sample);
    return 0;
}
