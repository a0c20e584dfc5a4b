#pragma once
// Feeds fuzz input to a frame codec as socket reads: the first byte chooses the read size (1..64),
// the rest is the byte stream. onFrame runs for every complete frame with the command read; an
// ENetSender ends the frame the way the client does (a new connection starts a new frame).
#include "netclient/sr_NetZorizaW.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

template <class OnFrame> void FeedFrames(const uint8_t* data, size_t size, int limit, OnFrame&& onFrame)
{
    if (size < 1)
        return;
    Zoriza tul(nullptr, nullptr);
    tul.Limit = limit;
    auto channel = std::make_unique<TMemoryChannel>();
    TMemoryChannel* net = channel.get();
    tul.Net = std::move(channel);
    const size_t chunk = 1 + data[0] % 64;
    size_t pos = 1;
    while (pos < size) {
        const size_t n = std::min(chunk, size - pos);
        net->Feed(QByteArray(reinterpret_cast<const char*>(data + pos), qsizetype(n)));
        pos += n;
        try {
            while (tul.LoadData())
                onFrame(tul, tul.GetWord());
        } catch (const ENetSender&) {
            tul.Loaded = true;
        }
    }
}
