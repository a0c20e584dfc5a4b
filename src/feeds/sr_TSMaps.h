#pragma once
// The request maps of the TradeStation feed and the store that holds them between the SDK's
// thread and the user-interface thread.
//
// TMapDwordToString keeps entries in slots: a slot with key 0 is free and is reused by the
// next SetAt, so key 0 cannot be stored. Look-ups by key and, for the real-time
// subscriptions, by upper-cased name go through hash indexes kept in step with the slots;
// ByName returns the keys in slot order, as a walk of the slots would.
//
// TTsRequests is shared by both threads: every operation takes its lock (CSec). The SDK's
// callbacks only store requests; the timers take them out under the lock and answer them
// after releasing it. Log lines of the callbacks are queued here and written by the
// user-interface thread.
#include "feeds/sr_TSRecords.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class TMapDwordToString {
public:
    struct Entry {
        uint32_t Key = 0;
        QString Value;
    };
    explicit TMapDwordToString(int capacity = 1000);
    /// The entry with this key gets the value; else the first free slot; else a new one.
    /// Key 0 is refused (false).
    bool SetAt(uint32_t key, const QString& value);
    bool Lookup(uint32_t key, QString& value) const;
    void RemoveKey(uint32_t key);
    /// Frees every slot.
    void Clear();
    /// The used entries in slot order, which are freed.
    std::vector<Entry> TakeAll();
    /// The keys whose upper-cased value is upperName, in slot order.
    const std::vector<uint32_t>* ByName(const QString& upperName) const;
    /// The same by walking every slot (the slow way, for comparison).
    std::vector<uint32_t> ByNameScan(const QString& upperName) const;
    int Count() const { return int(byKey_.size()); }
    int SlotCount() const { return int(slots_.size()); }

private:
    void indexName(const QString& upper, uint32_t key, int slot);
    void unindexName(const QString& upper, uint32_t key);
    std::vector<Entry> slots_;
    std::vector<int> free_;
    QHash<uint32_t, int> byKey_;
    QHash<QString, std::vector<uint32_t>> byName_;
};

struct TMapDwordToHistoryRequestItem {
    uint32_t Key = 0;
    SHistoryRequest Value;
    /// The request's own 22 bytes, passed back with the answer.
    QByteArray Raw;
    QString Symbol;
};

class TMapDwordToHistoryRequest {
public:
    explicit TMapDwordToHistoryRequest(int capacity = 1000);
    bool SetAt(uint32_t key, const QByteArray& raw, const QString& symbol);
    void RemoveKey(uint32_t key);
    void Clear();
    std::vector<TMapDwordToHistoryRequestItem> TakeAll();
    int Count() const;

private:
    std::vector<TMapDwordToHistoryRequestItem> items_;
};

/// Kinds of callback, each with its own last-call time.
enum class TTsCall { History, RealTime, Snapshot, SymbolList, ExchangeList };

class TTsRequests {
public:
    TTsRequests();

    /// The callbacks' work (SDK thread). Each returns at once.
    void R_REALTIME(int32_t id, const QString& symbol);
    void R_HISTORY(int32_t id, const QString& symbol, const void* request);
    void S_SNAPSHOT(int32_t id, const QString& symbol);
    void S_SYMBOLLIST(int32_t id, const QString& symbol);
    void S_EXCHANGELIST(int32_t id);
    void S_REALTIME(int32_t id, const QString& symbol);

    /// Forgets every stored request and subscription.
    void ResetData();
    /// How many times ResetData ran: requests taken out before a change are forgotten too.
    uint64_t Resets() const { return resets_.load(); }
    /// Taken out under the lock (user-interface thread).
    std::vector<TMapDwordToString::Entry> TakeSnapshots();
    std::vector<TMapDwordToString::Entry> TakeSymbolLists();
    std::vector<TMapDwordToString::Entry> TakeExchangeLists();
    std::vector<TMapDwordToHistoryRequestItem> TakeHistory();
    /// The subscription IDs of a symbol (upper-cased name), through the name index.
    void SubscriptionsOf(const QString& upperName, std::vector<uint32_t>& out);
    /// The same by a walk of every subscription.
    void SubscriptionsOfScan(const QString& upperName, std::vector<uint32_t>& out);
    int SubscriptionCount();

    /// Whether a kind's last callback is more than quietMs old (monotonic clock).
    bool Quiet(TTsCall kind, int64_t nowMs, int64_t quietMs) const;
    /// A callback is inside (wSDK).
    bool InCallback() const { return wSDK.load(); }
    /// A subscription arrived since the last call (the status text is cleared then).
    bool TakeSubscribed() { return subscribed_.exchange(false); }
    /// Set by the first subscription (QuoteSend) with its time.
    bool QuoteSend() const { return quoteSend_.load(); }
    /// The queued log lines (debug lines of the callbacks).
    QStringList TakeLogLines();
    /// The failures inside the callbacks, each "<name>: <message>" (inside the lock) or
    /// "<name>.CS: <message>" (taking or leaving the lock), for the service's error log.
    QStringList TakeErrorLines();
    /// Queues a callback's failure (any thread).
    void Failed(const QString& line);

    /// The monotonic clock the callbacks stamp with (the program's monotonic clock).
    std::function<int64_t()> Now;
    std::atomic<bool> wSDK{false};

private:
    void enter(TTsCall kind);
    void leave(TTsCall kind);
    void log(const QString& line);
    /// Runs a callback's work under CSec; a failure is queued for the error log by name.
    void guarded(const char* name, const std::function<void()>& body);
    std::mutex CSec;
    TMapDwordToString rtMap;
    TMapDwordToString ssMap;
    TMapDwordToString slMap;
    TMapDwordToString elMap;
    TMapDwordToHistoryRequest histMap;
    std::atomic<int64_t> last_[5];
    std::atomic<bool> subscribed_{false};
    std::atomic<bool> quoteSend_{false};
    std::atomic<uint64_t> resets_{0};
    QStringList logLines_;
    std::mutex errorLock_;
    QStringList errorLines_;
};
