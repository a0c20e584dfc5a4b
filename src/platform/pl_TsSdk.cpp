/*
 * Binds a vendor library at run time and forwards calls to it through typed function pointers.
 * Load opens the file, resolves the names in FunctionNames and stores the pointers only once the
 * required ones are found. Each forwarding method returns 0 when its pointer is null, so calls
 * before Load or after Unload do nothing. Impl keeps the pointers and the record of whether this
 * object owes the library an unload.
 */
#include "platform/pl_TsSdk.h"

#include <QLibrary>

extern "C" {
// These signatures must match the library's exports exactly, since resolving by name checks
// neither arguments nor return type.
typedef int32_t (*TFnInit)();
typedef int32_t (*TFnSetOption)(int32_t, void*);
typedef int32_t (*TFnHistory)(int32_t, const char*, const void*, const void*, int32_t, int32_t, int32_t);
typedef int32_t (*TFnFields)(int32_t, const char*, const void*, int32_t);
typedef int32_t (*TFnRecords)(int32_t, const void*, int32_t);
}

// The order is fixed: Load assigns its pointers by index and treats index 6 as the optional
// function.
const char* const TQLibraryTsSdk::FunctionNames[7] = {"SdkInitialize", "SetOption", "OnHistoryData", "OnRealTimeData",
    "OnSnapShotData", "OnSymbolListData", "OnExchangeListData"};

struct TQLibraryTsSdk::Impl {
    QLibrary lib;
    /// This object holds a load of the library (QLibrary's own state is shared by every
    /// instance of the same file).
    bool holds = false;
    // Null means not loaded; Loaded() tests this pointer alone, which works because Load requires
    // the function.
    TFnInit init = nullptr;
    TFnSetOption setOption = nullptr;
    TFnHistory history = nullptr;
    TFnFields realTime = nullptr;
    TFnFields snapShot = nullptr;
    TFnRecords symbolList = nullptr;
    TFnRecords exchangeList = nullptr;
    void clear()
    {
        init = nullptr;
        setOption = nullptr;
        history = nullptr;
        realTime = snapShot = nullptr;
        symbolList = exchangeList = nullptr;
    }
};

TQLibraryTsSdk::TQLibraryTsSdk()
    : d(std::make_unique<Impl>())
{
}

TQLibraryTsSdk::~TQLibraryTsSdk()
{
    // Needed because QLibrary's own destructor leaves the library loaded.
    Unload();
}

bool TQLibraryTsSdk::Load(const QString& path, QString& error, bool needExchangeList)
{
    // Drops the previous library and its pointers first, so a failed Load leaves the object
    // unloaded rather than bound to the old file.
    Unload();
    d->lib.setFileName(path);
    if (!d->lib.load()) {
        error = QStringLiteral("TradeStation SDK is not available on this system: ") + d->lib.errorString();
        return false;
    }
    d->holds = true;
    QFunctionPointer fn[7];
    for (int i = 0; i < 7; ++i) {
        fn[i] = d->lib.resolve(FunctionNames[i]);
        // With needExchangeList false, a missing OnExchangeListData leaves fn[6] null and loading
        // goes on; a gap at indexes 0 to 5 ends it.
        if (!fn[i] && !(i == 6 && !needExchangeList)) {
            error = QStringLiteral("The SDK library lacks the function ") + QLatin1String(FunctionNames[i]);
            // The pointers in d are still null here, so giving back the library is the only
            // undoing needed.
            d->lib.unload();
            d->holds = false;
            return false;
        }
    }
    d->init = reinterpret_cast<TFnInit>(fn[0]);
    d->setOption = reinterpret_cast<TFnSetOption>(fn[1]);
    d->history = reinterpret_cast<TFnHistory>(fn[2]);
    d->realTime = reinterpret_cast<TFnFields>(fn[3]);
    d->snapShot = reinterpret_cast<TFnFields>(fn[4]);
    d->symbolList = reinterpret_cast<TFnRecords>(fn[5]);
    d->exchangeList = reinterpret_cast<TFnRecords>(fn[6]);
    return true;
}

void TQLibraryTsSdk::Unload()
{
    // Unloads only against a load made here, because an extra call could release a load that
    // another QLibrary instance relies on.
    if (d->holds)
        d->lib.unload();
    d->holds = false;
    // Cleared so that later calls return 0 instead of jumping into code that may no longer be
    // mapped.
    d->clear();
}

bool TQLibraryTsSdk::Loaded() const
{
    return d->init != nullptr;
}

int32_t TQLibraryTsSdk::SdkInitialize()
{
    return d->init ? d->init() : 0;
}

int32_t TQLibraryTsSdk::SetOption(int32_t option, void* callback)
{
    return d->setOption ? d->setOption(option, callback) : 0;
}

int32_t TQLibraryTsSdk::OnHistoryData(int32_t requestId, const char* symbol, const void* request, const void* bars,
    int32_t count, int32_t minusOne, int32_t flag)
{
    return d->history ? d->history(requestId, symbol, request, bars, count, minusOne, flag) : 0;
}

int32_t TQLibraryTsSdk::OnRealTimeData(int32_t requestId, const char* symbol, const void* fields, int32_t count)
{
    return d->realTime ? d->realTime(requestId, symbol, fields, count) : 0;
}

int32_t TQLibraryTsSdk::OnSnapShotData(int32_t requestId, const char* symbol, const void* fields, int32_t count)
{
    return d->snapShot ? d->snapShot(requestId, symbol, fields, count) : 0;
}

int32_t TQLibraryTsSdk::OnSymbolListData(int32_t requestId, const void* records, int32_t count)
{
    return d->symbolList ? d->symbolList(requestId, records, count) : 0;
}

int32_t TQLibraryTsSdk::OnExchangeListData(int32_t requestId, const void* record, int32_t count)
{
    // The pointer can be null even while Loaded() is true, when the library was accepted without
    // this function.
    return d->exchangeList ? d->exchangeList(requestId, record, count) : 0;
}

bool TradeStationRunsHere()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}
