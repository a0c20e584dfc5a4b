/*
 * Runs the TradeStation feed with no TradeStation present. A test builds the service with makeTs,
 * sends library events through Fire, calls passes to move the fake clock and run both timer
 * methods, and then reads what the library got back with answers. The fixture and the service work
 * on the same library file, so copyLibrary has to run before the service opens it. At teardown the
 * services are cleared first and the fixture's library handle is closed after them.
 */
#pragma once
// The TradeStation feed against the stand-in SDK library: the library copied into a fresh
// work folder under the SDK's file name, its control functions, a scripted history source,
// and TradeStation's program file with a chosen version.
#include "FeedsPrint.h"
#include "feeds/sr_TS.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "platform/pl_FileVersion.h"
#include "platform/pl_IniRegistry.h"
#include "platform/pl_ProcessList.h"
#include "support/FakePlatform.h"
#include "support/ServiceFixture.h"
#include "support/fakesdk/FakeTsSdk.h"

#include <QFile>
#include <QtEndian>
#include <dlfcn.h>
#include <gtest/gtest.h>

/// A history source that records its requests and answers with a fixed list.
class TScriptedHistory : public IHistorySource {
public:
    // GetHistory fills this by position, so the fields must stay in the order of its brace list.
    // Interval and SymbolID are both int, and swapping them would still compile.
    struct Call {
        int Interval, SymbolID;
        TDateTime DT1, DT2;
        bool AddNull;
    };
    // Read by HistoryWorking alone; GetHistory answers from Bars even when this is false.
    bool Working = true;
    std::vector<TSourceBar> Bars;
    std::vector<Call> Calls;
    std::mutex Lock;
    bool HistoryWorking() const override { return Working; }
    bool GetHistory(
        std::vector<TSourceBar>& bars, int Interval, int SymbolID, TDateTime DT1, TDateTime DT2, bool AddNull) override
    {
        // Recorded before the answer is known, so a request that gets an empty list and false is
        // in Calls too.
        Calls.push_back({Interval, SymbolID, DT1, DT2, AddNull});
        bars = Bars;
        return !bars.empty();
    }
    void FreeHistory(std::vector<TSourceBar>& bars) override
    {
        // The size is taken before the swap, which leaves the caller's vector empty. Swapping with
        // a temporary also releases the memory, which clear() would not do.
        Freed.push_back(bars.size());
        std::vector<TSourceBar>().swap(bars);
    }
    /// The sizes of the answers given back.
    std::vector<size_t> Freed;
};

/// One answer the library received.
struct TSdkAnswer {
    int Kind = 0, Id = 0, Count = 0, Flag = 0;
    QByteArray Symbol;
    QByteArray Bytes;
    // Symbol keeps its whole 256-byte buffer. Passing a char pointer ends the text at the first
    // zero byte, so the padding stays out.
    QString SymbolText() const { return QString::fromLatin1(Symbol.constData()); }
};

class TsFixture : public ServiceFixture, public testing::Test {
protected:
    explicit TsFixture(const char* libraryPath = FAKE_TSSDK_PATH, const char* fileName = "RTSoft.SDK.TS9x.dll")
    {
        auto procs = std::make_unique<TFakeProcessControl>();
        // The context takes ownership in the next step, so the raw pointer has to be fetched
        // before the move.
        Procs = procs.get();
        Dir().Context().SetProcesses(std::move(procs));
        copyLibrary(libraryPath, fileName);
    }
    ~TsFixture() override
    {
        // makeTs gives the service a callback that points into this fixture, so the services must
        // go while History still exists. The base class destructor would run too late for that.
        Services().Clear();
        unloadControl();
    }

    void copyLibrary(const char* from, const char* fileName)
    {
        const QString to = Dir().File(QLatin1String(fileName));
        // QFile::copy refuses to overwrite an existing file.
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(from), to));
        unloadControl();
        // The test's own reference to the library, counted apart from the program's loader.
        Lib = dlopen(QFile::encodeName(to).constData(), RTLD_NOW);
        ASSERT_NE(Lib, nullptr) << dlerror();
        Reset = reinterpret_cast<TFakeSdkReset>(dlsym(Lib, "FakeSdk_Reset"));
        SetResults = reinterpret_cast<TFakeSdkSetResults>(dlsym(Lib, "FakeSdk_SetResults"));
        SetRecordSize = reinterpret_cast<TFakeSdkSetRecordSize>(dlsym(Lib, "FakeSdk_SetRecordSize"));
        Fire = reinterpret_cast<TFakeSdkFire>(dlsym(Lib, "FakeSdk_Fire"));
        AnswerCount = reinterpret_cast<TFakeSdkAnswerCount>(dlsym(Lib, "FakeSdk_AnswerCount"));
        AnswerAt = reinterpret_cast<TFakeSdkAnswer>(dlsym(Lib, "FakeSdk_Answer"));
        StressStart = reinterpret_cast<TFakeSdkStressStart>(dlsym(Lib, "FakeSdk_StressStart"));
        StressRunning = reinterpret_cast<TFakeSdkStressRunning>(dlsym(Lib, "FakeSdk_StressRunning"));
        StressJoin = reinterpret_cast<TFakeSdkStressJoin>(dlsym(Lib, "FakeSdk_StressJoin"));
        ASSERT_TRUE(Reset && SetResults && Fire && AnswerCount && AnswerAt && StressStart && StressJoin);
        Reset();
    }

    /// TradeStation's program with that file version, found through the registry.
    void installTradeStation(uint64_t version)
    {
        // Builds the Windows fixed version record: signature, structure version, then the file
        // version as two 32-bit halves, high half first. For version 0x0009000500000001 the bytes
        // at offset 8 hold 0x00090005 and those at offset 12 hold 1, both little-endian.
        QByteArray exe("MZ fake program ");
        char rec[16];
        qToLittleEndian<uint32_t>(0xFEEF04BDu, rec);
        qToLittleEndian<uint32_t>(0x00010000u, rec + 4);
        qToLittleEndian<uint32_t>(uint32_t(version >> 32), rec + 8);
        qToLittleEndian<uint32_t>(uint32_t(version), rec + 12);
        exe += QByteArray(rec, 16) + QByteArray(32, '\0');
        Dir().Write(QStringLiteral("TradeStation/Program/OrPlat.exe"), exe);
        // The registry names ORChart.exe, which is not created here, while the version sits in
        // OrPlat.exe. The folder is all that the two paths share.
        TIniRegistry reg(TIniRegistry::DefaultFileName());
        reg.WriteValue(TRegRoot::ClassesRoot,
            QStringLiteral("ORWAccountFut.Document\\protocol\\StdFileEditing\\server"), QString(),
            TRegValue::String(Dir().File(QStringLiteral("TradeStation/Program/ORChart.exe"))));
    }

    /// A TradeStation service (portable unless told otherwise) with the scripted history.
    TsrTS* makeTs(bool portable = true, int id = 3)
    {
        // Written before Make, so the setting is already in the ini when the service with this id
        // is built.
        Services().Ini().WriteBool(QStringLiteral("Service_%1").arg(id), QStringLiteral("Port"), portable);
        TsrTS* ts = Make<TsrTS>(id);
        ts->History = [this]() -> IHistorySource* { return &History; };
        return ts;
    }

    std::vector<TSdkAnswer> answers()
    {
        std::vector<TSdkAnswer> out;
        const int n = AnswerCount();
        for (int i = 0; i < n; ++i) {
            TSdkAnswer a;
            a.Symbol.resize(256);
            int32_t kind, id, count, flag;
            // Asked twice: the call with a null buffer returns the size, the second fills a buffer
            // of that size. A negative size ends the list early.
            const int size = AnswerAt(i, &kind, &id, &count, &flag, a.Symbol.data(), nullptr, 0);
            if (size < 0)
                break;
            a.Bytes.resize(size);
            AnswerAt(i, &kind, &id, &count, &flag, a.Symbol.data(), a.Bytes.data(), size);
            a.Kind = kind;
            a.Id = id;
            a.Count = count;
            a.Flag = flag;
            out.push_back(a);
        }
        return out;
    }

    /// Both timer passes, after the quiet time of the callbacks.
    void passes(TsrTS* ts)
    {
        // Moved once for both passes, so the history pass sees the same time as the data pass.
        Dir().Clock().Advance(20);
        ts->TimerDataPass();
        ts->TimerHistPass();
    }

    // The offset counts bytes and needs no alignment. Nothing checks the range, so a double at
    // offset 8 needs at least 16 bytes.
    static double F64(const QByteArray& b, int at) { return qFromLittleEndian<double>(b.constData() + at); }
    static int32_t I32(const QByteArray& b, int at) { return qFromLittleEndian<int32_t>(b.constData() + at); }
    static uint16_t U16(const QByteArray& b, int at) { return qFromLittleEndian<uint16_t>(b.constData() + at); }

    // Clearing the handle makes a second call harmless. The function pointers below are not
    // cleared and must not be used until copyLibrary has filled them again.
    void unloadControl()
    {
        if (Lib)
            dlclose(Lib);
        Lib = nullptr;
    }
    void* Lib = nullptr;
    TFakeSdkReset Reset = nullptr;
    TFakeSdkSetResults SetResults = nullptr;
    TFakeSdkSetRecordSize SetRecordSize = nullptr;
    TFakeSdkFire Fire = nullptr;
    TFakeSdkAnswerCount AnswerCount = nullptr;
    TFakeSdkAnswer AnswerAt = nullptr;
    TFakeSdkStressStart StressStart = nullptr;
    TFakeSdkStressRunning StressRunning = nullptr;
    TFakeSdkStressJoin StressJoin = nullptr;
    TFakeProcessControl* Procs = nullptr;
    TScriptedHistory History;
};
