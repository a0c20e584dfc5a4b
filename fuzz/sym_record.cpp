// Feeds arbitrary bytes to the [Symbol] record reader, one record per line, each applied to a
// new symbol of a small model: no input may crash, and the look-ups must still agree with the
// links afterwards.
#include "model/mn_Const.h"
#include "model/mn_Symbols.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    TSymbolModel model;
    model.AddSynonym(std::make_unique<TSynonym>(1, "DUNMEADE", 0));
    model.AddSynonym(std::make_unique<TSynonym>(2, "SIGNAL", 0));
    model.AddSynonym(std::make_unique<TSynonym>(3, "Mine"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    int id = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        TSymbolBasic* s = model.AddSymbol(std::make_unique<TSymbol>(++id));
        try {
            model.ApplySymbolRecord(*s, QString::fromUtf8(line), nullptr);
        } catch (const EModelError&) {
            // A bad field ends the record; what was read before it stays.
        }
        if (s->Decimals() < 0 || s->Decimals() > 15)
            std::abort();
    }
    for (const auto& syn : model.SynonymList()) {
        for (const auto& link : syn->SymList()) {
            TSymbolBasic* found = nullptr;
            if (!link->UpperName().isEmpty() && !model.FindSymbol(syn.get(), found, link->UpperName()))
                std::abort();
        }
    }
    return 0;
}
