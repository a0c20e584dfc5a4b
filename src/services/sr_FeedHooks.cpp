#include "services/sr_FeedHooks.h"

namespace {
std::function<void()>& starter()
{
    static std::function<void()> f;
    return f;
}
} // namespace

void StartTradeStationAfterHistory()
{
    if (starter())
        starter()();
}

void SetTradeStationStarter(std::function<void()> f)
{
    starter() = std::move(f);
}

TGlobalServerLink& GlobalServerLink()
{
    static TGlobalServerLink link; // installed once by the composition root, read on the main thread
    return link;
}
