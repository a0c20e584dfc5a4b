/*
 * Holds the requests from the SDK's callbacks until the user-interface thread takes them. A
 * callback runs through guarded, which holds CSec while the body stamps the call time, files the
 * request under its id and queues log lines. The Take methods for requests empty one map under the
 * same lock, so answering needs no lock; real-time subscriptions stay until S_REALTIME, an
 * exchange list request or a reset removes them. The two map types do no locking themselves and
 * mark a free slot with key 0.
 */
#include "feeds/sr_TSMaps.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {
/// Most queued callback log lines (older ones are dropped beyond it).
constexpr int MaxQueuedLogLines = 10000;
/// Most requests of one kind kept at a time (a flood beyond it is dropped).
constexpr int MaxStoredRequests = 100000;
} // namespace

// ---- TMapDwordToString

TMapDwordToString::TMapDwordToString(int capacity)
{
    slots_.reserve(size_t(capacity));
    byKey_.reserve(capacity);
}

// Keeps the keys of one name in slot order, so ByName lists them as ByNameScan would. With key 7
// in slot 0 and key 9 in slot 2, adding key 8 at slot 1 gives 7, 8, 9.
void TMapDwordToString::indexName(const QString& upper, uint32_t key, int slot)
{
    std::vector<uint32_t>& keys = byName_[upper];
    // Keep slot order: insert before the first key whose slot lies after this one.
    auto at = std::find_if(keys.begin(), keys.end(), [&](uint32_t k) { return byKey_.value(k, -1) > slot; });
    keys.insert(at, key);
}

void TMapDwordToString::unindexName(const QString& upper, uint32_t key)
{
    auto it = byName_.find(upper);
    if (it == byName_.end())
        return;
    std::erase(it.value(), key);
    // An emptied list is dropped, so ByName returns null for a name without keys and old names do
    // not pile up.
    if (it.value().empty())
        byName_.erase(it);
}

bool TMapDwordToString::SetAt(uint32_t key, const QString& value)
{
    // Key 0 marks a free slot, so an entry stored under it would be invisible to TakeAll and
    // ByNameScan.
    if (key == 0)
        return false;
    const auto found = byKey_.constFind(key);
    if (found != byKey_.constEnd()) {
        Entry& e = slots_[size_t(*found)];
        const QString oldUpper = e.Value.toUpper();
        const QString newUpper = value.toUpper();
        e.Value = value;
        // The index holds upper-case names, so a change from "abc" to "ABC" replaces the text but
        // leaves the index alone. The slot, and with it the place in the order, stays the same
        // either way.
        if (oldUpper != newUpper) {
            unindexName(oldUpper, key);
            indexName(newUpper, key, *found);
        }
        return true;
    }
    // Checked after the update path, so a full map still accepts a new value for a key it holds.
    if (byKey_.size() >= MaxStoredRequests)
        return false;
    int slot;
    if (!free_.empty()) {
        // The first free slot: the lowest index.
        auto lowest = std::min_element(free_.begin(), free_.end());
        slot = *lowest;
        free_.erase(lowest);
    } else {
        slot = int(slots_.size());
        slots_.push_back({});
    }
    slots_[size_t(slot)] = {key, value};
    byKey_.insert(key, slot);
    indexName(value.toUpper(), key, slot);
    return true;
}

bool TMapDwordToString::Lookup(uint32_t key, QString& value) const
{
    const auto found = byKey_.constFind(key);
    if (found == byKey_.constEnd())
        return false;
    value = slots_[size_t(*found)].Value;
    return true;
}

void TMapDwordToString::RemoveKey(uint32_t key)
{
    const auto found = byKey_.constFind(key);
    if (found == byKey_.constEnd())
        return;
    // Copied out because the removal from byKey_ below invalidates the iterator, while the slot
    // number is still needed for free_.
    const int slot = *found;
    Entry& e = slots_[size_t(slot)];
    unindexName(e.Value.toUpper(), key);
    byKey_.remove(key);
    e = {};
    free_.push_back(slot);
}

void TMapDwordToString::Clear()
{
    for (size_t i = 0; i < slots_.size(); ++i) {
        // Slots that are already free are in free_; adding them again would later hand one slot to
        // two keys.
        if (slots_[i].Key != 0) {
            slots_[i] = {};
            free_.push_back(int(i));
        }
    }
    byKey_.clear();
    byName_.clear();
}

// Entries come out in slot order, not arrival order: a request that reused slot 0 precedes an
// older one in slot 1.
std::vector<TMapDwordToString::Entry> TMapDwordToString::TakeAll()
{
    std::vector<Entry> out;
    out.reserve(size_t(byKey_.size()));
    for (const Entry& e : slots_) {
        if (e.Key != 0)
            out.push_back(e);
    }
    Clear();
    return out;
}

// The pointer leads into the index and holds only until the map changes, so use it under the lock
// that guards the map. The name must already be upper-case.
const std::vector<uint32_t>* TMapDwordToString::ByName(const QString& upperName) const
{
    const auto it = byName_.constFind(upperName);
    return it == byName_.constEnd() ? nullptr : &it.value();
}

std::vector<uint32_t> TMapDwordToString::ByNameScan(const QString& upperName) const
{
    std::vector<uint32_t> out;
    for (const Entry& e : slots_) {
        if (e.Key != 0 && e.Value.toUpper() == upperName)
            out.push_back(e.Key);
    }
    return out;
}

// ---- TMapDwordToHistoryRequest

TMapDwordToHistoryRequest::TMapDwordToHistoryRequest(int capacity)
{
    items_.reserve(size_t(capacity));
}

bool TMapDwordToHistoryRequest::SetAt(uint32_t key, const QByteArray& raw, const QString& symbol)
{
    if (key == 0 || raw.size() != TsHistoryRequestSize)
        return false;
    TMapDwordToHistoryRequestItem item;
    item.Key = key;
    item.Raw = raw;
    item.Value = ParseHistoryRequest(raw.constData());
    item.Symbol = symbol;
    // The whole array is searched for the key before a free slot is used. With slot 0 free and key
    // 5 in slot 1, a single combined pass would store key 5 twice.
    for (auto& it : items_) {
        if (it.Key == key) {
            it = item;
            return true;
        }
    }
    for (auto& it : items_) {
        if (it.Key == 0) {
            it = item;
            return true;
        }
    }
    // Reached only when no slot is free, so the array size equals the number of stored requests
    // here.
    if (items_.size() >= size_t(MaxStoredRequests))
        return false;
    items_.push_back(item);
    return true;
}

void TMapDwordToHistoryRequest::RemoveKey(uint32_t key)
{
    for (auto& it : items_) {
        if (it.Key == key) {
            it = {};
            return;
        }
    }
}

void TMapDwordToHistoryRequest::Clear()
{
    for (auto& it : items_)
        it = {};
}

std::vector<TMapDwordToHistoryRequestItem> TMapDwordToHistoryRequest::TakeAll()
{
    std::vector<TMapDwordToHistoryRequestItem> out;
    for (auto& it : items_) {
        if (it.Key != 0) {
            out.push_back(std::move(it));
            // Moving leaves the numeric key in place; without this reset the slot would still
            // count as occupied.
            it = {};
        }
    }
    return out;
}

int TMapDwordToHistoryRequest::Count() const
{
    return int(std::count_if(items_.begin(), items_.end(), [](const auto& it) { return it.Key != 0; }));
}

// ---- TTsRequests

TTsRequests::TTsRequests()
{
    // Half the minimum makes a kind that was never called look long quiet, yet leaves room for the
    // subtraction in Quiet, which would overflow with the full minimum.
    for (auto& t : last_)
        t.store(std::numeric_limits<int64_t>::min() / 2);
}

void TTsRequests::enter(TTsCall kind)
{
    wSDK.store(true);
    if (Now)
        last_[int(kind)].store(Now());
}

void TTsRequests::leave(TTsCall kind)
{
    // Stamped again at the end, so the quiet time counts from when the callback finished, not from
    // when it began.
    if (Now)
        last_[int(kind)].store(Now());
    wSDK.store(false);
}

// Takes no lock itself: the caller must hold CSec, as the callback bodies do inside guarded.
void TTsRequests::log(const QString& line)
{
    if (logLines_.size() >= MaxQueuedLogLines)
        logLines_.removeFirst();
    logLines_ << line;
}

void TTsRequests::Failed(const QString& line)
{
    // A lock of its own, so a failure can be recorded both while CSec is held and when locking
    // CSec has failed.
    std::lock_guard lock(errorLock_);
    if (errorLines_.size() >= MaxQueuedLogLines)
        errorLines_.removeFirst();
    errorLines_ << line;
}

QStringList TTsRequests::TakeErrorLines()
{
    std::lock_guard lock(errorLock_);
    return std::exchange(errorLines_, {});
}

// Keeps standard exceptions from reaching the SDK. The inner handler reports a failure of the
// body, the outer one mainly a failure to lock, marked ".CS".
void TTsRequests::guarded(const char* name, const std::function<void()>& body)
{
    try {
        std::lock_guard lock(CSec);
        try {
            body();
        } catch (const std::exception& e) {
            // A body that throws never reaches leave, so the running flag is cleared here.
            wSDK.store(false);
            Failed(QLatin1String(name) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
        }
    } catch (const std::exception& e) {
        Failed(QLatin1String(name) + QStringLiteral(".CS: ") + QString::fromLocal8Bit(e.what()));
    }
}

void TTsRequests::R_REALTIME(int32_t id, const QString& symbol)
{
    guarded("R_REALTIME", [&] {
        enter(TTsCall::RealTime);
        log(QStringLiteral("R_REALTIME.Start %1 ID %2").arg(symbol).arg(id));
        rtMap.SetAt(uint32_t(id), symbol);
        quoteSend_.store(true);
        subscribed_.store(true);
        log(QStringLiteral("R_REALTIME.Exit"));
        leave(TTsCall::RealTime);
    });
}

void TTsRequests::R_HISTORY(int32_t id, const QString& symbol, const void* request)
{
    guarded("R_HISTORY", [&] {
        enter(TTsCall::History);
        log(QStringLiteral("R_HISTORY.Start %1 ID %2").arg(symbol).arg(id));
        // The bytes are copied during the call, so the stored request does not depend on the SDK's
        // buffer. A null request is logged but not stored.
        if (request)
            histMap.SetAt(uint32_t(id), QByteArray(static_cast<const char*>(request), TsHistoryRequestSize), symbol);
        log(QStringLiteral("R_HISTORY.Exit"));
        leave(TTsCall::History);
    });
}

void TTsRequests::S_SNAPSHOT(int32_t id, const QString& symbol)
{
    guarded("S_SNAPSHOT", [&] {
        enter(TTsCall::Snapshot);
        ssMap.SetAt(uint32_t(id), symbol);
        log(QStringLiteral("S_SNAPSHOT.Exit"));
        leave(TTsCall::Snapshot);
    });
}

void TTsRequests::S_SYMBOLLIST(int32_t id, const QString& symbol)
{
    guarded("S_SYMBOLLIST", [&] {
        enter(TTsCall::SymbolList);
        log(QStringLiteral("S_SYMBOLLIST.Start %1 ID %2").arg(symbol).arg(id));
        slMap.SetAt(uint32_t(id), symbol);
        log(QStringLiteral("S_SYMBOLLIST.Exit"));
        leave(TTsCall::SymbolList);
    });
}

void TTsRequests::S_EXCHANGELIST(int32_t id)
{
    guarded("S_EXCHANGELIST", [&] {
        enter(TTsCall::ExchangeList);
        log(QStringLiteral("S_EXCHANGELIST.Start ID %1").arg(id));
        // An exchange list request starts from nothing: waiting requests and subscriptions are
        // dropped first, and its own id is stored after the clearing so that it survives.
        rtMap.Clear();
        ssMap.Clear();
        slMap.Clear();
        elMap.Clear();
        histMap.Clear();
        elMap.SetAt(uint32_t(id), QString());
        log(QStringLiteral("S_EXCHANGELIST.Exit"));
        leave(TTsCall::ExchangeList);
    });
}

void TTsRequests::S_REALTIME(int32_t id, const QString& symbol)
{
    guarded("S_REALTIME", [&] {
        enter(TTsCall::RealTime);
        log(QStringLiteral("S_REALTIME %1 ID %2").arg(symbol).arg(id));
        QString had;
        // Looked up first so the log shows the name stored under the id, which may differ from the
        // one passed in. An unknown id removes nothing.
        if (rtMap.Lookup(uint32_t(id), had)) {
            rtMap.RemoveKey(uint32_t(id));
            log(QStringLiteral("S_REALTIME Remove %1 ID %2").arg(had).arg(id));
        }
        log(QStringLiteral("S_REALTIME.Exit"));
        leave(TTsCall::RealTime);
    });
}

void TTsRequests::ResetData()
{
    std::lock_guard lock(CSec);
    rtMap.Clear();
    ssMap.Clear();
    slMap.Clear();
    elMap.Clear();
    histMap.Clear();
    // Clearing the maps cannot reach requests already taken; the raised count lets their holder
    // notice the reset and drop them.
    ++resets_;
}

std::vector<TMapDwordToString::Entry> TTsRequests::TakeSnapshots()
{
    std::lock_guard lock(CSec);
    return ssMap.TakeAll();
}

std::vector<TMapDwordToString::Entry> TTsRequests::TakeSymbolLists()
{
    std::lock_guard lock(CSec);
    return slMap.TakeAll();
}

std::vector<TMapDwordToString::Entry> TTsRequests::TakeExchangeLists()
{
    std::lock_guard lock(CSec);
    return elMap.TakeAll();
}

std::vector<TMapDwordToHistoryRequestItem> TTsRequests::TakeHistory()
{
    std::lock_guard lock(CSec);
    return histMap.TakeAll();
}

void TTsRequests::SubscriptionsOf(const QString& upperName, std::vector<uint32_t>& out)
{
    out.clear();
    std::lock_guard lock(CSec);
    // The keys are copied while the lock is held, since a callback may change the list right
    // after. An unknown name leaves the output empty.
    if (const std::vector<uint32_t>* keys = rtMap.ByName(upperName))
        out = *keys;
}

void TTsRequests::SubscriptionsOfScan(const QString& upperName, std::vector<uint32_t>& out)
{
    std::lock_guard lock(CSec);
    out = rtMap.ByNameScan(upperName);
}

int TTsRequests::SubscriptionCount()
{
    std::lock_guard lock(CSec);
    return rtMap.Count();
}

bool TTsRequests::Quiet(TTsCall kind, int64_t nowMs, int64_t quietMs) const
{
    // Strictly greater: with a last call at 1000 and a quiet time of 50, 1050 is not yet quiet and
    // 1051 is.
    return nowMs - last_[int(kind)].load() > quietMs;
}

QStringList TTsRequests::TakeLogLines()
{
    std::lock_guard lock(CSec);
    QStringList out;
    out.swap(logLines_);
    return out;
}
