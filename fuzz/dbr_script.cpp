// Feeds arbitrary bytes to the DBRScript.dbr reader and the keyword table. Nothing may crash and
// the number of steps stays within the cap.
#include "qbase/sr_QBaseRecoverer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<int> codes = ParseDBRScript(bytes);
    if (codes.size() > size_t(QBaseScriptMaxCount))
        std::abort();
    QBaseScriptKeywordCode(QString::fromUtf8(bytes));
    return 0;
}
