// A stand-in for the TradeStation SDK library, built as a shared library for the feed's tests.
// It keeps the callbacks the program registers, fires them from its own threads on request,
// and records every answer the program sends. The variant built with FAKE_TSSDK_PARTIAL lacks
// OnExchangeListData.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// C linkage keeps the plain function names and default visibility exports them, so the program can
// look them up by name in the loaded library.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

typedef void (*TRequestCb)(int32_t, const char*);
// The form for option 19 only, with the history request as a third argument; fireNow picks the
// matching type.
typedef void (*THistoryCb)(int32_t, const char*, const void*);

// Holds copies, so an answer stays readable after the program has freed or reused its buffers.
struct Answer {
    int32_t kind, id, count, flag;
    std::string symbol;
    std::string bytes;
};

// Guards callbacks and answers. It is not recursive, so it must not be held while a callback runs.
std::mutex lock;
std::map<int32_t, void*> callbacks;
std::vector<Answer> answers;
std::atomic<int32_t> answerTotal{0};
int32_t initResult = 1;
int32_t setOptionResult = 1;
int32_t recordSize = 813;
std::vector<std::thread> stressThreads;
std::atomic<int32_t> stressRunning{0};
std::atomic<int64_t> stressFired{0};

constexpr size_t MaxAnswers = 100000;

// Reads 256 bytes from a non-null symbol, whatever its text length, so the caller must pass a full
// field. Answers beyond MaxAnswers are still counted but not kept.
void record(int32_t kind, int32_t id, const char* symbol, int32_t count, int32_t flag, const void* bytes, size_t size)
{
    answerTotal.fetch_add(1);
    std::lock_guard g(lock);
    if (answers.size() >= MaxAnswers)
        return;
    Answer a{kind, id, count, flag, symbol ? std::string(symbol, 256) : std::string(),
        bytes && size ? std::string(static_cast<const char*>(bytes), size) : std::string()};
    answers.push_back(std::move(a));
}

// Returns the pointer and lets go of the lock before the caller uses it. A callback may answer at
// once through OnHistoryData and the like, which take the same lock in record and would otherwise
// deadlock.
void* callbackOf(int32_t option)
{
    std::lock_guard g(lock);
    auto it = callbacks.find(option);
    return it == callbacks.end() ? nullptr : it->second;
}

// Runs the callback on the calling thread; false when none, or a null one, is registered for the
// option.
bool fireNow(int32_t option, int32_t id, const char* symbol, const void* request)
{
    void* cb = callbackOf(option);
    if (!cb)
        return false;
    if (option == 19)
        reinterpret_cast<THistoryCb>(cb)(id, symbol, request);
    else
        reinterpret_cast<TRequestCb>(cb)(id, symbol);
    return true;
}

} // namespace

// ---- The SDK's functions

FAKE_EXPORT int32_t SdkInitialize()
{
    return initResult;
}

// The callback is stored even when the result is set to report a failure; a second call for an
// option replaces the first.
FAKE_EXPORT int32_t SetOption(int32_t option, void* callback)
{
    std::lock_guard g(lock);
    callbacks[option] = callback;
    return setOptionResult;
}

FAKE_EXPORT int32_t OnHistoryData(int32_t id, const char* symbol, const void* request, const void* bars, int32_t count,
    int32_t minusOne, int32_t flag)
{
    (void)request;
    (void)minusOne;
    // A bar takes 48 bytes, so 3 bars copy 144. A negative count copies nothing but is recorded as
    // it came.
    record(1, id, symbol, count, flag, bars, size_t(count > 0 ? count : 0) * 48);
    return 1;
}

FAKE_EXPORT int32_t OnRealTimeData(int32_t id, const char* symbol, const void* fields, int32_t count)
{
    record(2, id, symbol, count, 0, fields, size_t(count > 0 ? count : 0) * 24);
    return 1;
}

FAKE_EXPORT int32_t OnSnapShotData(int32_t id, const char* symbol, const void* fields, int32_t count)
{
    record(3, id, symbol, count, 0, fields, size_t(count > 0 ? count : 0) * 24);
    return 1;
}

FAKE_EXPORT int32_t OnSymbolListData(int32_t id, const void* records, int32_t count)
{
    // The record size can be changed by the test: at 813 bytes, 2 records copy 1626. There is no
    // symbol, so it is stored empty.
    record(4, id, nullptr, count, 0, records, size_t(count > 0 ? count : 0) * size_t(recordSize));
    return 1;
}

#ifndef FAKE_TSSDK_PARTIAL
FAKE_EXPORT int32_t OnExchangeListData(int32_t id, const void* record1, int32_t count)
{
    record(5, id, nullptr, count, 0, record1, size_t(count > 0 ? count : 0) * 324);
    return 1;
}
#endif

// ---- Control

FAKE_EXPORT void FakeSdk_SetResults(int32_t init, int32_t setOption)
{
    initResult = init;
    setOptionResult = setOption;
}

// Leaves the stress threads and their counters alone; FakeSdk_StressJoin settles those.
FAKE_EXPORT void FakeSdk_Reset()
{
    std::lock_guard g(lock);
    callbacks.clear();
    answers.clear();
    answerTotal.store(0);
    initResult = 1;
    setOptionResult = 1;
    recordSize = 813;
}

// Must not exceed the size of the records the program really passes, or the copy would read past
// its buffer.
FAKE_EXPORT void FakeSdk_SetRecordSize(int32_t size)
{
    recordSize = size;
}

// Waits for the callback to finish, so answers sent from inside it are recorded on return. The
// callback must not wait for the calling thread, which is blocked in join.
FAKE_EXPORT int32_t FakeSdk_Fire(int32_t option, int32_t id, const char* symbol, const void* request)
{
    std::string sym = symbol ? symbol : "";
    // Fills the symbol up to a fixed field: "EURUSD" is followed by 250 zeros, and a longer text
    // is cut. A non-null request must have 22 readable bytes.
    sym.resize(256, '\0');
    std::string req = request ? std::string(static_cast<const char*>(request), 22) : std::string();
    bool fired = false;
    std::thread t([&] { fired = fireNow(option, id, sym.c_str(), req.empty() ? nullptr : req.data()); });
    t.join();
    return fired ? 1 : 0;
}

FAKE_EXPORT int32_t FakeSdk_AnswerCount()
{
    return answerTotal.load();
}

// Returns the full byte count even when cap is smaller, so a call with null bytes can ask for the
// size first. An index that isn't stored gives -1.
FAKE_EXPORT int32_t FakeSdk_Answer(
    int32_t i, int32_t* kind, int32_t* id, int32_t* count, int32_t* flag, char* symbol256, char* bytes, int32_t cap)
{
    std::lock_guard g(lock);
    if (i < 0 || size_t(i) >= answers.size())
        return -1;
    const Answer& a = answers[size_t(i)];
    *kind = a.kind;
    *id = a.id;
    *count = a.count;
    *flag = a.flag;
    if (symbol256) {
        std::memset(symbol256, 0, 256);
        std::memcpy(symbol256, a.symbol.data(), a.symbol.size());
    }
    if (bytes && cap > 0)
        std::memcpy(bytes, a.bytes.data(), std::min(size_t(cap), a.bytes.size()));
    return int32_t(a.bytes.size());
}

// Returns while the threads still run, hence the copies in the lambda's capture. Empty names are
// skipped: "EURUSD,,GBPUSD" gives two.
FAKE_EXPORT void FakeSdk_StressStart(int32_t threads, int32_t rounds, const char* symbols)
{
    std::vector<std::string> names;
    std::string all = symbols ? symbols : "";
    size_t from = 0;
    while (from <= all.size()) {
        size_t comma = all.find(',', from);
        if (comma == std::string::npos)
            comma = all.size();
        if (comma > from)
            names.push_back(all.substr(from, comma - from));
        from = comma + 1;
    }
    // Keeps the modulo by names.size() below from dividing by zero.
    if (names.empty())
        names.push_back("EURUSD");
    for (int32_t t = 0; t < threads; ++t) {
        // Counted before the thread starts, so FakeSdk_StressRunning can't show 0 while a thread
        // is yet to begin.
        stressRunning.fetch_add(1);
        stressThreads.emplace_back([t, rounds, names] {
            char req[22] = {};
            req[0] = 2; // minute bars
            for (int32_t r = 0; r < rounds; ++r) {
                const std::string& n = names[size_t(r + t) % names.size()];
                std::string sym = n;
                sym.resize(256, '\0');
                // Thread 2 starts at 2000001; the IDs of different threads stay apart up to a
                // million rounds.
                const int32_t id = t * 1000000 + r + 1;
                int64_t fired = 0;
                fired += fireNow(23, id, sym.c_str(), nullptr);
                fired += fireNow(32, id, sym.c_str(), nullptr);
                fired += fireNow(33, id, sym.c_str(), nullptr);
                fired += fireNow(19, id, sym.c_str(), req);
                // Both extra options also fire in round 0. With every callback registered, 100
                // rounds give 400 + 34 + 2 = 436 calls per thread.
                if (r % 3 == 0)
                    fired += fireNow(20, id, sym.c_str(), nullptr);
                if (r % 97 == 0)
                    fired += fireNow(34, id, sym.c_str(), nullptr);
                stressFired.fetch_add(fired);
            }
            stressRunning.fetch_sub(1);
        });
    }
}

FAKE_EXPORT int32_t FakeSdk_StressRunning()
{
    return stressRunning.load();
}

// Needed after each start, since destroying a thread that was not joined ends the process. It
// hands over the number of delivered calls and sets it back to 0 for the next run.
FAKE_EXPORT int64_t FakeSdk_StressJoin()
{
    for (auto& t : stressThreads)
        t.join();
    stressThreads.clear();
    return stressFired.exchange(0);
}
