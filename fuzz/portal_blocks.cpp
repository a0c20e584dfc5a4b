// Feeds arbitrary bytes to the data server's block reader, cut into reads of varying size, and
// checks what it yields: one logon, the length of the first read, then blocks of at least their
// minimum size, bounded buffering, texts of printable bytes only.
#include "feeds/sr_PortalBlocks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TPortalBlockReader reader;
    size_t pos = 0;
    size_t step = size > 0 ? (data[0] % 97) + 1 : 1;
    bool first = true;
    while (pos < size) {
        const size_t n = std::min(step, size - pos);
        const auto items = reader.Feed(reinterpret_cast<const char*>(data + pos), qsizetype(n));
        // The first read is the logon and nothing else; no later read yields one.
        if (first
            && (items.size() != 1 || items[0].kind != TPortalBlockReader::Kind::Logon || items[0].Size != int(n)
                || items[0].Text.size() > PortalBlock::LogonNameEnd - PortalBlock::LogonNameAt))
            std::abort();
        for (const auto& item : items) {
            if (!first && item.kind == TPortalBlockReader::Kind::Logon)
                std::abort();
            if (item.kind == TPortalBlockReader::Kind::Command && item.Size < PortalBlock::MinBlockSize)
                std::abort();
            if (item.kind != TPortalBlockReader::Kind::Malformed)
                for (const QChar c : item.Text)
                    if (c.unicode() < 32 || c.unicode() > 255)
                        std::abort();
        }
        if (reader.Buffered() > TPortalBlockReader::MaxBuffered)
            std::abort();
        first = false;
        pos += n;
        step = (step * 7 + 3) % 4096 + 1;
    }
    // The block builder with a name and prices taken from the input.
    if (size >= 12) {
        TPortalQuoteInput in;
        in.Name = QByteArray(reinterpret_cast<const char*>(data), qsizetype(std::min<size_t>(size, 300)));
        float v[3];
        std::memcpy(v, data, sizeof v);
        in.Bid = v[0];
        in.Ask = v[1];
        in.PrevBid = v[2];
        in.FRound = data[size - 1] % 20;
        TPortalDayBar bar;
        UpdatePortalDayBar(bar, true, v[0], v[1], v[2], v[0], 45000);
        TPortalQuoteBlocks out;
        QString error;
        if (CheckPortalSymbolName(QString::fromLatin1(in.Name)).isEmpty()
            && BuildPortalQuoteBlocks(in, bar, out, error)) {
            if (out.Bid.size() != in.Name.size() + PortalBlock::BidBlockExtra)
                std::abort();
            if (out.Trade.size() != out.Bid.size() - PortalBlock::TradeShrink)
                std::abort();
        }
    }
    return 0;
}
