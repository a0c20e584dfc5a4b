/*
 * Holds one replaceable lookup, called anew for each request; with none installed the answer is
 * null.
 */
#include "services/sr_HistorySource.h"

namespace {
std::function<IHistorySource*()>& lookup()
{
    static std::function<IHistorySource*()> f;
    return f;
}
} // namespace

IHistorySource* HistorySource()
{
    return lookup() ? lookup()() : nullptr;
}

void SetHistorySourceLookup(std::function<IHistorySource*()> f)
{
    lookup() = std::move(f);
}
