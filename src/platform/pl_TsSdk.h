#pragma once
// The TradeStation SDK library as the feed sees it: seven functions taken by name from a
// library in the work folder, all with the C calling convention. The feed hands the library
// six callbacks through SetOption; the library calls them on its own thread.
//
// TQLibraryTsSdk loads the library with QLibrary. A library that lacks any of the seven
// functions it needs is refused as a whole (Load fails and names the missing function). On Linux no
// TradeStation SDK exists; loading then fails with the loader's reason, which the feed treats
// as a failed initialisation.
#include <QString>
#include <cstdint>
#include <memory>

/// The callbacks the feed registers: request ID and the symbol as TradeStation sent it; the
/// history callback also passes its 22-byte request.
extern "C" {
typedef void (*TTsRequestCallback)(int32_t requestId, const char* symbol);
typedef void (*TTsHistoryCallback)(int32_t requestId, const char* symbol, const void* request);
}

class ITsSdk {
public:
    virtual ~ITsSdk() = default;
    /// Loads the library at path and takes its functions. False with the reason in error.
    /// OnExchangeListData is needed only by SDK version 1: without needExchangeList a library
    /// that lacks it loads, and the call then does nothing.
    virtual bool Load(const QString& path, QString& error, bool needExchangeList) = 0;
    virtual void Unload() = 0;
    virtual bool Loaded() const = 0;

    /// Non-zero when the SDK is ready.
    virtual int32_t SdkInitialize() = 0;
    /// Registers a callback under an option number; non-zero on success.
    virtual int32_t SetOption(int32_t option, void* callback) = 0;
    /// symbol is always a 256-byte buffer.
    virtual int32_t OnHistoryData(int32_t requestId, const char* symbol, const void* request, const void* bars,
        int32_t count, int32_t minusOne, int32_t flag)
        = 0;
    virtual int32_t OnRealTimeData(int32_t requestId, const char* symbol, const void* fields, int32_t count) = 0;
    virtual int32_t OnSnapShotData(int32_t requestId, const char* symbol, const void* fields, int32_t count) = 0;
    virtual int32_t OnSymbolListData(int32_t requestId, const void* records, int32_t count) = 0;
    virtual int32_t OnExchangeListData(int32_t requestId, const void* record, int32_t count) = 0;
};

/// The SDK loaded from a file with QLibrary.
class TQLibraryTsSdk : public ITsSdk {
public:
    TQLibraryTsSdk();
    ~TQLibraryTsSdk() override;
    bool Load(const QString& path, QString& error, bool needExchangeList) override;
    void Unload() override;
    bool Loaded() const override;
    int32_t SdkInitialize() override;
    int32_t SetOption(int32_t option, void* callback) override;
    int32_t OnHistoryData(int32_t requestId, const char* symbol, const void* request, const void* bars, int32_t count,
        int32_t minusOne, int32_t flag) override;
    int32_t OnRealTimeData(int32_t requestId, const char* symbol, const void* fields, int32_t count) override;
    int32_t OnSnapShotData(int32_t requestId, const char* symbol, const void* fields, int32_t count) override;
    int32_t OnSymbolListData(int32_t requestId, const void* records, int32_t count) override;
    int32_t OnExchangeListData(int32_t requestId, const void* record, int32_t count) override;

    /// The names of the seven functions, in the order they are taken.
    static const char* const FunctionNames[7];

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// Whether TradeStation can run on this system at all (it is a Windows program): false on Linux,
/// where the feed says so instead of asking for a newer TradeStation.
bool TradeStationRunsHere();
