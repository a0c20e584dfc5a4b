// Loads arbitrary bytes as the symbols file: synonyms, symbols and day values, then saves the
// day values again. No input may crash, every built-in symbol must be there afterwards and
// every symbol must be found by its ID.
#include "model/mn_AppContext.h"
#include "model/mn_Const.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {
void loadWholeFile(const QByteArray& bytes)
{
    // In memory where possible: every load ends in atomic file writes.
    static QTemporaryDir dir(
        QDir("/dev/shm").exists() ? "/dev/shm/sym_file-XXXXXX" : QDir::tempPath() + "/sym_file-XXXXXX");
    TAppContext ctx(dir.path());
    QDir(ctx.WorkDir + "Log").removeRecursively(); // the loaders log every bad record
    const QString symName = ctx.WorkDir + "Marrowind.sym";
    QFile::remove(ctx.WorkDir + "Marrowind.ini");
    QFile f(symName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(bytes);
    f.close();
    TMVIniFile sym(symName);
    TMVIniFile main(ctx.WorkDir + "Marrowind.ini");
    TSymbolModel& model = ctx.Symbols();
    model.InitSynonym(sym, main);
    model.InitSymbol(sym);
    model.LoadDayData(sym, 0);
    model.SaveDayData(sym);
    if (model.SymbolList().size() < size_t(BuiltinSymbolCount))
        std::abort();
    for (const auto& s : model.SymbolList()) {
        if (model.SymbolByID(s->ID) == nullptr)
            std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    loadWholeFile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
