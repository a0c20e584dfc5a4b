// The TradeStation feed: the packed records byte for byte, the decimals table, the version
// gates, and the service against the stand-in SDK library (start, failed initialisations,
// answers to every kind of request, real-time updates, a threaded stress run).
#include "TsTestSupport.h"

#include "services/sr_ServerTime.h"
#include "support/TestWait.h"

namespace {

// Builds an expected record: `size` zero bytes with each hex run laid over them at its offset.
// Bytes outside the runs are thereby expected to be zero, so a comparison also covers padding and
// unused text. A run must fit inside `size`, or the record would grow.
QByteArray fromRuns(int size, std::initializer_list<std::pair<int, const char*>> runs)
{
    QByteArray b(size, '\0');
    for (const auto& [at, hex] : runs) {
        const QByteArray bytes = QByteArray::fromHex(hex);
        b.replace(at, bytes.size(), bytes);
    }
    return b;
}

// ---- Records

TEST(TsRecords, FieldEntriesAndBarsAreGoldenBytes)
{
    QByteArray fields;
    // Each entry takes 24 bytes: the time as a double at 0, the kind at 8, the field number at 12
    // and the value at 16. The third member set to true stores the value as an integer, with kind
    // 7 instead of 4 and the last four bytes zero.
    PackFieldEntries(fields, 45364.5, {{3, 1.25}, {11, 1, true}});
    EXPECT_EQ(fields.toHex(),
        QByteArray("000000009026e6400400000003000000000000000000f43f"
                   "000000009026e640070000000b0000000100000000000000"));
    // The buffer is filled with 0x55 first, so a byte that `PackBar` left unwritten would show up.
    // Five doubles take bytes 0 to 39, then come four zero bytes and the flag at 44.
    QByteArray bar(TsBarSize, '\x55');
    PackBar(bar.data(), {45364.5, 1.5, 2.5, 0.5, 1.25}, true);
    EXPECT_EQ(bar.toHex(),
        QByteArray("000000009026e640000000000000f83f0000000000000440000000000000e03f000000000000f43f"
                   "0000000001000000"));
    // Packs over the bar that had the flag set: the flag must be written as 0 too, not just left
    // out.
    PackBar(bar.data(), {45364.5, 1.5, 2.5, 0.5, 1.25}, false);
    EXPECT_EQ(bar.right(8).toHex(), QByteArray("0000000000000000"));
}

TEST(TsRecords, SymbolAndExchangeRecordsAreGoldenBytes)
{
    // The run at 549 starts inside a field: 7c 96 41 are the top bytes of the double at 544. After
    // it come the number at 552, the price scale 10000 (10 27) at 554, the decimals code 111 (6f
    // 00) at 556 and the time zone's name from 558.
    const QByteArray v1 = TsSymbolRecord(1, QStringLiteral("EURUSD"), QStringLiteral("Euro"), 4);
    EXPECT_EQ(v1,
        fromRuns(813,
            {{0, "455552555344"}, {256, "02464f524558"}, {282, "4575726f"}, {538, "e803"}, {542, "3e"},
                {549, "7c9641010010276f00772e206575726f7065207374616e646172642074696d65"}}));
    // Version 2 has no exchange name after the byte at 256 and puts two more bytes before the
    // description. The description therefore begins at 284, and the fields behind it sit 2 bytes
    // further on than in version 1: 815 bytes instead of 813.
    const QByteArray v2 = TsSymbolRecord(2, QStringLiteral("EURUSD"), QStringLiteral("Euro"), 4);
    EXPECT_EQ(v2,
        fromRuns(815,
            {{0, "455552555344"}, {256, "02"}, {282, "71004575726f"}, {540, "e803"}, {544, "3e"},
                {551, "7c9641010010276f00772e206575726f7065207374616e646172642074696d65"}}));
    EXPECT_EQ(TsExchangeRecord(),
        fromRuns(324,
            {{0, "464f524558"}, {64, "44756e6d65616465"}, {192, "772e206575726f7065207374616e646172642074696d65"},
                {320, "01"}}));
}

TEST(TsRecords, LongTextsAreCutToTheirFields)
{
    // Both texts are longer than their fields. The name is cut to 20 characters although the next
    // field starts only at 256; the description keeps 255. Reading them back as C strings also
    // proves that a zero byte ends each.
    const QByteArray r = TsSymbolRecord(1, QString(40, 'N'), QString(400, 'c'), 2);
    EXPECT_EQ(QByteArray(r.constData()), QByteArray(20, 'N'));
    EXPECT_EQ(QByteArray(r.constData() + 282), QByteArray(255, 'c'));
    // The description field takes 256 bytes from 282, so 537 is its last byte and must stay zero;
    // the next field begins at 538.
    EXPECT_EQ(r.at(537), '\0');
    // 255 characters and the closing zero make 256 bytes, whatever the length of the name.
    EXPECT_EQ(TsSymbolBuffer(QString(300, 'x')).size(), 256);
    EXPECT_EQ(TsSymbolBuffer(QString(300, 'x')).at(255), '\0');
}

TEST(TsRecords, DecimalsTable)
{
    // The scale is 10 to the power of the decimals, but at least 10 and at most 65535, the limit
    // of its 16-bit field. Only the upper limit sets `clamped`: 0 and -1 decimals are raised to 10
    // silently. The code stops growing at 112 in the same way.
    struct Row {
        int decimals;
        uint16_t scale, code;
        bool clamped;
    };
    // 5 decimals would wrap to 34464 in 16 bits: the scale is clamped.
    const Row rows[] = {{0, 10, 105, false}, {1, 10, 105, false}, {2, 100, 109, false}, {3, 1000, 110, false},
        {4, 10000, 111, false}, {5, 65535, 112, true}, {6, 65535, 112, true}, {-1, 10, 105, false}};
    for (const Row& r : rows) {
        bool clamped = false;
        EXPECT_EQ(TsPriceScale(r.decimals, &clamped), r.scale) << r.decimals;
        EXPECT_EQ(clamped, r.clamped) << r.decimals;
        EXPECT_EQ(TsDecimalsCode(r.decimals), r.code) << r.decimals;
    }
    for (int version : {1, 2}) {
        const QByteArray rec = TsSymbolRecord(version, QStringLiteral("X"), QString(), 4);
        // The two extra bytes before the description in version 2 move the numeric fields; the
        // values themselves are the same in both versions.
        const int shift = version == 2 ? 2 : 0;
        EXPECT_EQ(qFromLittleEndian<uint16_t>(rec.constData() + 554 + shift), 10000);
        EXPECT_EQ(qFromLittleEndian<uint16_t>(rec.constData() + 556 + shift), 111);
        EXPECT_EQ(qFromLittleEndian<double>(rec.constData() + 544 + shift), 1439.0 * 65536);
    }
}

TEST(TsRecords, VersionGatesAndTimeOut)
{
    EXPECT_FALSE(TsVersionAccepted(MakeFileVersion(9, 33, 0, 11679)));
    EXPECT_TRUE(TsVersionAccepted(MakeFileVersion(9, 33, 0, 11680)));
    EXPECT_TRUE(TsVersionAccepted(MakeFileVersion(9, 34, 0, 0)));
    EXPECT_FALSE(TsVersionAccepted(MakeFileVersion(8, 99, 9, 65535)));
    // Build 12099 is the first that gets version 2 of the SDK.
    EXPECT_EQ(TsSdkVersionOfBuild(12098), 1);
    EXPECT_EQ(TsSdkVersionOfBuild(12099), 2);
    // Values are held within 0 to 200, both ends included.
    const std::pair<int, int> timeOuts[] = {{-5, 0}, {0, 0}, {50, 50}, {200, 200}, {500, 200}};
    for (const auto& [in, out] : timeOuts)
        EXPECT_EQ(ClampTsTimeOut(in), out) << in;
}

TEST(TsRecords, HalfSpreadOnlyForCryptoWithNoSpread)
{
    // Half of ask less bid: (102 - 100) / 2 = 1. Without a bid the result is 0, as (11 - 0) / 2 =
    // 5.5 would move the prices by a spread that does not exist. The switch turned off, or a pair
    // such as EURUSD, gives 0 as well.
    EXPECT_EQ(TsHalfSpread(true, QStringLiteral("BTCUSD"), 100, 102), 1.0);
    EXPECT_EQ(TsHalfSpread(true, QStringLiteral("ETHUSD"), 10, 11), 0.5);
    EXPECT_EQ(TsHalfSpread(true, QStringLiteral("LTCUSD"), 0, 11), 0.0);
    EXPECT_EQ(TsHalfSpread(false, QStringLiteral("BTCUSD"), 100, 102), 0.0);
    EXPECT_EQ(TsHalfSpread(true, QStringLiteral("EURUSD"), 1.1, 1.2), 0.0);
}

TEST(TsRecords, HistoryRequestRoundTripsAndResolutions)
{
    SHistoryRequest r{5, 1, 45000.25, 45010.75};
    const QByteArray b = HistoryRequestBytes(r);
    // The two doubles take 16 bytes and the two integers 6, with no padding between them. The size
    // is checked first because the parser gets only a pointer and cannot tell a short buffer.
    ASSERT_EQ(b.size(), 22);
    const SHistoryRequest back = ParseHistoryRequest(b.constData());
    EXPECT_EQ(back.resolnId, 5);
    EXPECT_EQ(back.resolnQty, 1);
    EXPECT_EQ(back.start, 45000.25);
    EXPECT_EQ(back.stop, 45010.75);
    // Resolution, whether it is supported, and the history interval: 1 is ticks (interval 0), 2 is
    // minutes (1), and 4 to 6 map to the negative intervals. 3 and 7 are refused, and for them the
    // interval is not compared.
    const std::tuple<int, bool, int> rows[]
        = {{1, true, 0}, {2, true, 1}, {4, true, -1}, {5, true, -2}, {6, true, -3}, {7, false, 0}, {3, false, 0}};
    for (const auto& [res, ok, interval] : rows) {
        int got = 99;
        EXPECT_EQ(TsIntervalOfResolution(res, got), ok) << res;
        if (ok)
            EXPECT_EQ(got, interval) << res;
    }
}

TEST(TsRecords, TickLines)
{
    TTickLine t;
    ASSERT_TRUE(ParseTickLine("13.03.2024,10:15:30,1.23456", t));
    EXPECT_EQ(t.DT, EncodeDateTime(2024, 3, 13, 10, 15, 30));
    EXPECT_DOUBLE_EQ(t.Price, 1.23456);
    // Each line breaks one rule: empty, no price, another date format, a day that does not exist,
    // hour 24, a price that is not a number, a negative price, a letter in the day.
    for (const char* bad : {"", "13.03.2024,10:15:30", "2024-03-13,10:15:30,1", "31.02.2024,10:00:00,1",
             "13.03.2024,24:00:00,1", "13.03.2024,10:00:00,nan", "13.03.2024,10:00:00,-1", "1a.03.2024,10:00:00,1"})
        EXPECT_FALSE(ParseTickLine(bad, t)) << bad;
}

// ---- Maps

TEST(TsMaps, SlotsAreReusedAndKeyZeroIsRefused)
{
    TMapDwordToString m;
    EXPECT_FALSE(m.SetAt(0, QStringLiteral("X")));
    // Three keys fill three slots. Removing key 5 frees the first, and key 8 takes it, so the slot
    // count stays 3 and a search for EURUSD meets key 8 before key 7.
    m.SetAt(5, QStringLiteral("eurusd"));
    m.SetAt(6, QStringLiteral("GBPUSD"));
    m.SetAt(7, QStringLiteral("EURUSD"));
    m.RemoveKey(5);
    m.SetAt(8, QStringLiteral("EURUSD"));
    EXPECT_EQ(m.SlotCount(), 3);
    ASSERT_NE(m.ByName(QStringLiteral("EURUSD")), nullptr);
    // Slot order: key 8 took the first slot.
    EXPECT_EQ(*m.ByName(QStringLiteral("EURUSD")), (std::vector<uint32_t>{8, 7}));
    EXPECT_EQ(m.ByNameScan(QStringLiteral("EURUSD")), (std::vector<uint32_t>{8, 7}));
    // Setting a key that exists changes its name in place. The index must drop the key from the
    // old name's list, or quotes of EURUSD would still go to it.
    m.SetAt(7, QStringLiteral("USDJPY"));
    EXPECT_EQ(*m.ByName(QStringLiteral("EURUSD")), (std::vector<uint32_t>{8}));
    QString v;
    EXPECT_TRUE(m.Lookup(7, v));
    EXPECT_EQ(v, QStringLiteral("USDJPY"));
    // Hands out the three entries and empties the map together with its index: a name without keys
    // gives a null pointer, not an empty list.
    const auto all = m.TakeAll();
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(m.ByName(QStringLiteral("EURUSD")), nullptr);
}

TEST(TsMaps, IndexAgreesWithAWalkOfEverySlot)
{
    TMapDwordToString m;
    const QString names[] = {QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("C")};
    uint32_t seed = 12345;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same sequence on
    // every run, so a failure can be repeated.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 5000; ++i) {
        // Keys run from 1 to 200: 0 would be refused, and so small a range makes removals, renames
        // and reused slots frequent.
        const uint32_t key = 1 + next() % 200;
        if (next() % 3 == 0)
            m.RemoveKey(key);
        else
            m.SetAt(key, names[next() % 4]);
        if (i % 250 == 0) {
            for (const QString& n : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
                // A null result stands for no keys and is compared as an empty list. The
                // comparison includes the order, so the index has to keep slot order as the walk
                // does. "b" and "B" are both among the stored names, which tests the index on
                // names that differ only in case.
                const auto* idx = m.ByName(n);
                EXPECT_EQ(idx ? *idx : std::vector<uint32_t>(), m.ByNameScan(n)) << i;
            }
        }
    }
}

// ---- The service against the stand-in library

using TsService = TsFixture;

TEST_F(TsService, PortableStartWaitsForTradeStation)
{
    // Below the range, so the start has to store 0 in its place, both in the settings and in the
    // registry keys read further down.
    Services().Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), -5);
    TsrTS* ts = makeTs();
    ts->Start();
    EXPECT_EQ(ts->Status, 1);
    EXPECT_TRUE(ts->isInitialized);
    EXPECT_EQ(ts->SVer, 2);
    EXPECT_EQ(ts->FComment, QStringLiteral("Ожидается подключение TradeStation 9.1 build 12880 SDK2"));
    EXPECT_TRUE(ts->TimerData.isActive());
    // The fallback of 99 cannot be mistaken for the corrected value if the entry were missing.
    EXPECT_EQ(Services().Ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), 99), 0);
    TIniRegistry reg(TIniRegistry::DefaultFileName());
    // The time-out is written under both keys, whichever version of the SDK was chosen.
    for (const char* key : {"Software\\RTSoft\\SDK\\TSx\\Options", "Software\\RTSoft\\SDK\\TS91x\\Options"}) {
        TRegValue v;
        ASSERT_TRUE(reg.ReadValue(TRegRoot::CurrentUser, QLatin1String(key), QStringLiteral("SendTimeOut"), v));
        EXPECT_EQ(v.dword, 0u);
    }
    TRegValue path;
    ASSERT_TRUE(reg.ReadValue(
        TRegRoot::CurrentUser, QStringLiteral("Software\\RTSoft\\SDK\\TS91x"), QStringLiteral("path"), path));
    EXPECT_EQ(path.text, ts->ExePath);

    ts->Stop();
    EXPECT_EQ(ts->Status, 0);
    EXPECT_FALSE(ts->TimerData.isActive());
}

TEST_F(TsService, TimeOutAboveTheRangeIsStoredAs200)
{
    Services().Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), 500);
    makeTs()->Start();
    EXPECT_EQ(Services().Ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("TSTimeOut"), 99), 200);
}

TEST_F(TsService, FailedInitialisationsStopWithAPlainStatus)
{
    const QString failed
        = QStringLiteral("Не удалось инициализировать TS SDK. Возможно требуется переустановка Marrowind.");
    // SdkInitialize answers 0.
    SetResults(0, 1);
    // One service object goes through all three failures: a failed start leaves it stopped, and
    // the next `Start` tries from the beginning.
    TsrTS* ts = makeTs();
    ts->Start();
    EXPECT_EQ(ts->Status, 0);
    EXPECT_FALSE(ts->isInitialized);
    EXPECT_EQ(ts->FComment, failed);
    // A callback refused.
    SetResults(1, 0);
    ts->Start();
    EXPECT_EQ(ts->Status, 0);
    EXPECT_EQ(ts->FComment, failed);
    // No library at all (as on a system without TradeStation).
    SetResults(1, 1);
    unloadControl();
    // A portable start uses version 2, which loads this file, so removing it makes the loading
    // itself fail.
    QFile::remove(Dir().File(QStringLiteral("RTSoft.SDK.TS9x.dll")));
    ts->Start();
    EXPECT_EQ(ts->Status, 0);
    EXPECT_EQ(ts->FComment, failed);
    // The status text is the same for all three failures; only the log says that the library was
    // missing.
    const QStringList log = LogLines(ts->LogFileName);
    EXPECT_TRUE(log.join('\n').contains(QStringLiteral("TradeStation SDK is not available on this system")));
}

class TsPartialLibrary : public TsFixture {
protected:
    TsPartialLibrary()
        : TsFixture(FAKE_TSSDK_PARTIAL_PATH)
    {
    }
};

TEST_F(TsPartialLibrary, AMissingExchangeListExportFailsOnlyTheVersionThatCallsIt)
{
    // Version 2 (portable) never calls OnExchangeListData: a library without it serves.
    TsrTS* ts = makeTs();
    ts->Start();
    EXPECT_EQ(ts->SVer, 2);
    EXPECT_EQ(ts->Status, 1);
    EXPECT_TRUE(ts->isInitialized);
    ts->Stop();
    // Version 1 needs it: the same library is a failed initialisation that names it.
    copyLibrary(FAKE_TSSDK_PARTIAL_PATH, "RTSoft.SDK.TSx.dll");
    // Build 11680 passes the version gate and is below 12099, so this start chooses version 1.
    installTradeStation(MakeFileVersion(9, 33, 0, 11680));
    // The switch is changed in the settings and on the service already made, so the next start
    // goes by the installed build whichever of the two it reads.
    Services().Ini().WriteBool(ts->Sini, QStringLiteral("Port"), false);
    ts->Port = false;
    ts->Start();
    EXPECT_EQ(ts->SVer, 1);
    EXPECT_EQ(ts->Status, 0);
    EXPECT_FALSE(ts->isInitialized);
    EXPECT_TRUE(LogLines(ts->LogFileName).join('\n').contains(QStringLiteral("OnExchangeListData")));
}

class TsInstalled : public TsFixture {
protected:
    TsInstalled()
        : TsFixture(FAKE_TSSDK_PATH, "RTSoft.SDK.TSx.dll")
    {
        // Version 1 loads the TSx file and version 2 the TS9x file, so builds on either side of
        // 12099 both find a library.
        copyLibrary(FAKE_TSSDK_PATH, "RTSoft.SDK.TS9x.dll");
        // Both names load the same kind of library; answers are read from the version-1 one.
        copyLibrary(FAKE_TSSDK_PATH, "RTSoft.SDK.TSx.dll");
    }
};

TEST_F(TsInstalled, VersionGateAndSdkVersionFollowTheBuild)
{
    struct Row {
        uint16_t build;
        int status, sver;
    };
    // The builds sit right at the two limits: 11679 is refused, 11680 is the first accepted, 12098
    // is the last with version 1 and 12099 the first with version 2. The 0 for the refused build's
    // version is not compared.
    const Row rows[] = {{11679, 0, 0}, {11680, 1, 1}, {12098, 1, 1}, {12099, 1, 2}};
    TsrTS* ts = makeTs(false);
    for (const Row& r : rows) {
        installTradeStation(MakeFileVersion(9, 33, 0, r.build));
        ts->Start();
        EXPECT_EQ(ts->Status, r.status) << r.build;
        if (r.status == 0) {
            EXPECT_EQ(ts->FComment,
                QStringLiteral("Для работы сервиса требуется активная версия TradeStation 9.1 или выше."));
        } else {
            EXPECT_EQ(ts->SVer, r.sver) << r.build;
            EXPECT_EQ(ts->FComment,
                QStringLiteral("Ожидается подключение TradeStation 9.1 build %1 SDK%2").arg(r.build).arg(r.sver));
        }
        // The next row installs another build, which only a new start looks at.
        ts->Stop();
    }
}

TEST_F(TsInstalled, ExchangeListClearsTheMapsAndIsAnsweredWithVersion1)
{
    installTradeStation(MakeFileVersion(9, 33, 0, 11680));
    TsrTS* ts = makeTs(false);
    ts->Start();
    ASSERT_EQ(ts->SVer, 1);
    // `Fire` takes the kind of request, the request's id, the symbol and the request data. Kind 23
    // subscribes to real-time updates, 20 ends a subscription, 32 asks for a snapshot, 33 for
    // symbols, 19 for history and 34 for the exchange list.
    ASSERT_EQ(Fire(23, 11, "EURUSD", nullptr), 1);
    ASSERT_EQ(Fire(32, 12, "EURUSD", nullptr), 1);
    ASSERT_EQ(Fire(33, 13, "GBPUSD", nullptr), 1);
    const QByteArray req = HistoryRequestBytes({2, 1, 45364.0, 45365.0});
    ASSERT_EQ(Fire(19, 14, "EURUSD", req.constData()), 1);
    // Only the real-time request counts as a subscription; the snapshot, symbol and history
    // requests wait to be answered once.
    EXPECT_EQ(ts->Requests.SubscriptionCount(), 1);
    // The callback itself clears everything stored so far, before any timer pass, and then leaves
    // its own request to be answered.
    ASSERT_EQ(Fire(34, 15, "", nullptr), 1);
    EXPECT_EQ(ts->Requests.SubscriptionCount(), 0);
    passes(ts);
    const auto got = answers();
    // Requests 12 to 14 were forgotten, so 15 is the only answer and the history source is never
    // asked.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Kind, 5);
    EXPECT_EQ(got[0].Id, 15);
    EXPECT_EQ(got[0].Bytes, TsExchangeRecord());
    EXPECT_TRUE(History.Calls.empty());
}

TEST_F(TsService, SnapshotWithNoSpreadSendsMidPrices)
{
    Services().Ini().WriteBool(QStringLiteral("Service_3"), QStringLiteral("NoSpread"), true);
    TSymbol* btc = Model().AddSymbol(std::make_unique<TSymbol>(9));
    Model().SetSymbolName(*btc, QStringLiteral("BTCUSD"));
    btc->SetRound(2);
    Model().AddLink(*Dunmeade, *btc, QStringLiteral("BTCUSD"));
    // Bid 100 and ask 102 give a half spread of 1. Bid and ask both have to come out as 101 in the
    // snapshot and in the update.
    btc->SetBid(100);
    btc->SetAsk(102);
    btc->DayO = 90;
    btc->DayH = 110;
    btc->DayL = 80;
    btc->DayLastBid = 100;
    btc->DayLastAsk = 102;
    TsrTS* ts = makeTs();
    EXPECT_TRUE(ts->NoSpread);
    ts->Start();
    ASSERT_EQ(Fire(32, 21, "btcusd", nullptr), 1);
    ASSERT_EQ(Fire(23, 22, "BTCUSD", nullptr), 1);
    passes(ts);
    // The update is sent straight from the quote, without a timer pass, so it follows the snapshot
    // in the list of answers.
    auto q = Quote(QStringLiteral("BTCUSD"), 100, 45364.5, 2, 9);
    q->Symbol = btc;
    q->Value2 = 102;
    ts->QuoteProcess(q);
    const auto got = answers();
    ASSERT_EQ(got.size(), 2u);
    const TSdkAnswer& snap = got[0];
    EXPECT_EQ(snap.Kind, 3);
    EXPECT_EQ(snap.Count, 8);
    // The answer repeats the name as the request spelled it, although the symbol was found without
    // regard to case.
    EXPECT_EQ(snap.SymbolText(), QStringLiteral("btcusd"));
    // The field numbers in the order the entries must have. Entry i begins at i * 24, with its
    // field number at +12 and its value at +16.
    const int fieldOrder[8] = {0, 5, 4, 3, 7, 2, 1, 11};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(I32(snap.Bytes, i * 24 + 12), fieldOrder[i]);
    EXPECT_EQ(F64(snap.Bytes, 0 * 24 + 16), 101.0); // bid + s
    EXPECT_EQ(F64(snap.Bytes, 5 * 24 + 16), 101.0); // ask - s
    // Entry 1 is field 5, the day's open: it is raised by the half spread as the bid is, 90 + 1 =
    // 91.
    EXPECT_EQ(F64(snap.Bytes, 1 * 24 + 16), 91.0);
    // The last entry, field 11, is the one stored as an integer.
    EXPECT_EQ(I32(snap.Bytes, 7 * 24 + 8), TsKindInt32);
    EXPECT_EQ(I32(snap.Bytes, 7 * 24 + 16), 1);
    const TSdkAnswer& rt = got[1];
    EXPECT_EQ(rt.Kind, 2);
    EXPECT_EQ(rt.Count, 9);
    const int rtOrder[9] = {0, 10, 1, 2, 5, 3, 4, 7, 8};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(I32(rt.Bytes, i * 24 + 12), rtOrder[i]);
    // Each entry begins with its time; here it is the quote's own, 45364.5.
    EXPECT_EQ(F64(rt.Bytes, 0), 45364.5);
    EXPECT_EQ(F64(rt.Bytes, 16), 101.0);
    EXPECT_EQ(F64(rt.Bytes, 3 * 24 + 16), 101.0);
    EXPECT_EQ(F64(rt.Bytes, 8 * 24 + 16), (90.0 - 100.0) + 1.0);
    // The first subscription cleared the waiting text.
    EXPECT_EQ(ts->FComment, QString());
}

TEST_F(TsService, RealTimeGoesToEverySubscriptionOfTheSymbolOnly)
{
    TsrTS* ts = makeTs();
    ts->Start();
    auto q = Quote(QStringLiteral("EURUSD"), 1.1f, 45364.5, 2, 1);
    q->Symbol = Symbol(1);
    // Nothing is sent before the first subscription.
    ts->QuoteProcess(q);
    EXPECT_EQ(AnswerCount(), 0);
    // Two subscriptions to one symbol, in different case, and a third to another symbol that must
    // stay silent.
    Fire(23, 31, "EURUSD", nullptr);
    Fire(23, 32, "eurusd", nullptr);
    Fire(23, 33, "GBPUSD", nullptr);
    Fire(20, 34, "EURUSD", nullptr); // not subscribed: nothing to remove
    ts->QuoteProcess(q);
    Fire(20, 31, "EURUSD", nullptr);
    ts->QuoteProcess(q);
    std::vector<int> ids;
    for (const auto& a : answers())
        ids.push_back(a.Id);
    // The first quote goes to 31 and 32. After 31 is removed, the second goes to 32 only.
    EXPECT_EQ(ids, (std::vector<int>{31, 32, 32}));
}

TEST_F(TsService, WeekHistoryAsksForIntervalMinus2AndStampsOneMinuteEarlierInGmt)
{
    TsrTS* ts = makeTs();
    ts->Start();
    // A Saturday at midnight, server time; the second bar is exactly seven days later.
    const TDateTime sat = EncodeDateTime(2024, 3, 16, 0, 0, 0);
    History.Bars = {{sat, 1.1f, 1.2f, 1.0f, 1.15f}, {sat + 7, 1.15f, 1.3f, 1.1f, 1.25f}};
    const SHistoryRequest r{5, 1, EncodeDateTime(2024, 3, 1, 10, 0, 30), EncodeDateTime(2024, 3, 20, 0, 0, 0)};
    const QByteArray req = HistoryRequestBytes(r);
    ASSERT_EQ(Fire(19, 41, "EURUSD", req.constData()), 1);
    passes(ts);
    ASSERT_EQ(History.Calls.size(), 1u);
    const auto& c = History.Calls[0];
    EXPECT_EQ(c.Interval, -2);
    EXPECT_EQ(c.SymbolID, 1);
    EXPECT_FALSE(c.AddNull);
    // Server time (GMT+1), rounded up to the minute, plus one minute.
    EXPECT_EQ(c.DT1, EncodeDateTime(2024, 3, 1, 11, 2, 0));
    EXPECT_EQ(c.DT2, EncodeDateTime(2024, 3, 20, 1, 1, 0));
    const auto got = answers();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Kind, 1);
    EXPECT_EQ(got[0].Count, 2);
    EXPECT_EQ(got[0].Flag, 0);
    // The way back: midnight on the 16th, server time, is 23:00 GMT on the 15th, and one minute
    // earlier is 22:59. The second record starts at byte 48.
    EXPECT_EQ(F64(got[0].Bytes, 0), EncodeDateTime(2024, 3, 15, 22, 59, 0));
    EXPECT_EQ(F64(got[0].Bytes, 48), EncodeDateTime(2024, 3, 22, 22, 59, 0));
    // The close is stored as a double widened from a float, so it is compared with
    // `double(1.25f)`.
    EXPECT_EQ(F64(got[0].Bytes, 48 + 32), double(1.25f));
    // The flag at 44 is 0 for bars; the tick answers have 1 there.
    EXPECT_EQ(I32(got[0].Bytes, 44), 0);
    EXPECT_EQ(History.Freed, std::vector<size_t>{2}) << "the answer's memory goes back to the source";
}

TEST_F(TsService, ALongAnswersRecordsAreKeptForTheNextAnswerUntilIdle)
{
    TsrTS* ts = makeTs();
    ts->Start();
    constexpr int Bars = 5000;
    const TDateTime t0 = EncodeDateTime(2024, 3, 4, 0, 1, 0);
    for (int i = 0; i < Bars; ++i)
        History.Bars.push_back({t0 + i * OneMinute, 1.1f, 1.2f, 1.0f, 1.15f});
    // 5000 minutes from 4 March end on the 7th, so the range takes in every bar.
    const QByteArray minute = HistoryRequestBytes({2, 1, EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 10)});
    Fire(19, 81, "EURUSD", minute.constData());
    passes(ts);
    const size_t kept = ts->HistoryRecordsCapacity();
    // At least 5000 * 48 = 240000 bytes stay reserved after the answer has gone out.
    EXPECT_GE(kept, size_t(Bars) * TsBarSize);

    // The next answer packs into the same memory, and a minute later than the last answer
    // it is released.
    Fire(19, 82, "EURUSD", minute.constData());
    passes(ts);
    // An unchanged capacity shows that the second answer of the same length needed no new memory.
    EXPECT_EQ(ts->HistoryRecordsCapacity(), kept);
    const auto got = answers();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].Count, Bars);
    EXPECT_EQ(got[1].Bytes.size(), Bars * TsBarSize);
    EXPECT_EQ(got[1].Bytes, got[0].Bytes);
    // One second short of the limit the memory must still be there; the next second reaches the
    // limit. The time counts from the last answer, not the first.
    Dir().Clock().Advance(TsrTS::RecordsIdleMs - 1000);
    passes(ts);
    EXPECT_EQ(ts->HistoryRecordsCapacity(), kept);
    Dir().Clock().Advance(1000);
    passes(ts);
    EXPECT_EQ(ts->HistoryRecordsCapacity(), 0u);

    // A stop releases them too.
    Fire(19, 83, "EURUSD", minute.constData());
    passes(ts);
    ASSERT_GT(ts->HistoryRecordsCapacity(), 0u);
    ts->Stop();
    EXPECT_EQ(ts->HistoryRecordsCapacity(), 0u);
}

TEST_F(TsService, HistoryWithoutBarsAndUnansweredRequests)
{
    TsrTS* ts = makeTs();
    ts->Start();
    // Each of the next requests fails at another point, so that the counts at the end tell which
    // of them got through.
    const QByteArray minute = HistoryRequestBytes({2, 1, 45364.0, 45365.0});
    const QByteArray year = HistoryRequestBytes({7, 1, 45364.0, 45365.0});
    const QByteArray broken = HistoryRequestBytes({2, 1, std::nan(""), 45365.0});
    Fire(19, 51, "EURUSD", minute.constData()); // no bars: flag -1
    Fire(19, 52, "NOSUCH", minute.constData()); // unknown symbol: dropped
    Fire(19, 53, "EURUSD", year.constData()); // unsupported: dropped
    Fire(19, 54, "EURUSD", broken.constData()); // bad time: dropped
    passes(ts);
    // Set before request 55 is fired and after the first four were dealt with, so only that one
    // meets a stopped source.
    History.Working = false;
    Fire(19, 55, "EURUSD", minute.constData()); // History Database stopped: dropped
    passes(ts);
    const auto got = answers();
    ASSERT_EQ(got.size(), 1u);
    // A known symbol without bars still gets an answer, with count 0 and flag -1 where an answer
    // with bars has flag 0. Requests that cannot be served get no answer at all.
    EXPECT_EQ(got[0].Id, 51);
    EXPECT_EQ(got[0].Count, 0);
    EXPECT_EQ(got[0].Flag, -1);
    // Only request 51 reached the source: the unknown symbol, the unsupported resolution and the
    // bad time were dropped before it.
    EXPECT_EQ(History.Calls.size(), 1u);
}

TEST_F(TsService, TicksComeFromTheYearsTickFile)
{
    Dir().Write(QStringLiteral("Database/EURUSD-2024.txt"),
        "Date,Time,Price\n"
        "13.03.2024,10:00:00,1.1000\n"
        "13.03.2024,10:00:05,1.1001\n"
        "garbage line\n"
        "13.03.2024,10:00:10,1.1002\n"
        "13.03.2024,10:00:20,1.1003\n");
    TsrTS* ts = makeTs();
    ts->Start();
    // GMT 09:00:05 .. 09:00:10 is server time 10:00:05 .. 10:00:10, both ends kept.
    const QByteArray req
        = HistoryRequestBytes({1, 1, EncodeDateTime(2024, 3, 13, 9, 0, 5), EncodeDateTime(2024, 3, 13, 9, 0, 10)});
    Fire(19, 61, "EURUSD", req.constData());
    passes(ts);
    const auto got = answers();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].Count, 2);
    // The stamp goes back to GMT, 10:00:05 becoming 09:00:05, and unlike a bar it is not moved one
    // minute earlier.
    EXPECT_EQ(F64(got[0].Bytes, 0), EncodeDateTime(2024, 3, 13, 9, 0, 5));
    // A tick fills a bar record with its one price: it is read here from the first price and
    // below, for the second tick, from the last.
    EXPECT_EQ(F64(got[0].Bytes, 8), 1.1001);
    EXPECT_EQ(I32(got[0].Bytes, 44), 1);
    EXPECT_EQ(F64(got[0].Bytes, 48 + 32), 1.1002);
    EXPECT_TRUE(LogLines(ts->LogFileName).join('\n').contains(QStringLiteral("строка 4: не строка тика")));
    // Without a file, the day's last bid makes the one tick.
    Symbol(2)->DayLastBid = 1.25f;
    Symbol(2)->DayDT = EncodeDateTime(2024, 3, 13, 12, 0, 0);
    Fire(19, 62, "GBPUSD", req.constData());
    passes(ts);
    const auto more = answers();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[1].Count, 1);
    // The tick is stamped with the whole minute of the request, 09:00:00, and not with the time in
    // `DayDT`.
    EXPECT_EQ(F64(more[1].Bytes, 0), EncodeDateTime(2024, 3, 13, 9, 0, 0));
}

namespace {
/// A tick file of n lines of 27 bytes, all at 10:00:00 server time on 13.03.2024.
QByteArray bigTickFile(int n)
{
    QByteArray b = "Date,Time,Price\n";
    b.reserve(16 + qsizetype(n) * 27);
    for (int i = 0; i < n; ++i)
        b += "13.03.2024,10:00:00,1.1000\n";
    return b;
}
} // namespace

TEST_F(TsService, ALargeTickFileIsReadInStepsWithTheWindowAliveBetween)
{
    // 150000 * 27 + 16 = 4050016 bytes, and each step reads one MiB of them.
    constexpr int Lines = 150000; // about 3.9 MiB: the first step and three more
    Dir().Write(QStringLiteral("Database/EURUSD-2024.txt"), bigTickFile(Lines));
    TsrTS* ts = makeTs();
    ts->Start();
    QStringList progress;
    QObject::connect(ts, &TService::CommentChanged, [&] {
        if (ts->FComment.startsWith(QStringLiteral("Проход тикового файла")))
            progress << ts->FComment;
    });
    // 08:00 to 10:00 GMT is 09:00 to 11:00 server time, so every line of the file falls inside.
    const QByteArray ticks
        = HistoryRequestBytes({1, 1, EncodeDateTime(2024, 3, 13, 8, 0, 0), EncodeDateTime(2024, 3, 13, 10, 0, 0)});
    const QByteArray minute
        = HistoryRequestBytes({2, 1, EncodeDateTime(2024, 3, 13, 8, 0, 0), EncodeDateTime(2024, 3, 13, 10, 0, 0)});
    History.Bars = {{EncodeDateTime(2024, 3, 13, 10, 1, 0), 1.1, 1.2, 1.0, 1.15}};
    Fire(19, 71, "EURUSD", ticks.constData());
    Fire(19, 72, "EURUSD", minute.constData());
    passes(ts);
    // The pass read the first megabyte and returned: the progress shows, nothing is answered
    // yet, and the bar request behind the ticks waits.
    EXPECT_TRUE(ts->TickReadRunning());
    EXPECT_EQ(progress, QStringList{QStringLiteral("Проход тикового файла: 25%")});
    EXPECT_EQ(ts->FComment, progress.back());
    EXPECT_TRUE(answers().empty());
    passes(ts); // a timer pass meanwhile changes nothing
    EXPECT_TRUE(answers().empty());
    // The remaining steps run from the event loop, which the wait keeps going; the bar request is
    // answered only after them.
    ASSERT_TRUE(WaitUntil([&] { return !ts->TickReadRunning() && AnswerCount() == 2; }));
    // One MiB of 4050016 bytes is 25.9 percent, two are 51.8 and three 77.7, each cut to a whole
    // number. The fourth step reaches the end, so no fourth text appears.
    EXPECT_EQ(progress,
        (QStringList{QStringLiteral("Проход тикового файла: 25%"), QStringLiteral("Проход тикового файла: 51%"),
            QStringLiteral("Проход тикового файла: 77%")}));
    const auto got = answers();
    // The answers keep the order of the requests, although the bars could have been ready much
    // sooner.
    EXPECT_EQ(got[0].Id, 71);
    EXPECT_EQ(got[0].Count, Lines);
    EXPECT_EQ(got[1].Id, 72);
    EXPECT_TRUE(ts->FComment.isEmpty());
}

TEST_F(TsService, AStopOrAnExchangeListRequestEndsATickFileRead)
{
    Dir().Write(QStringLiteral("Database/EURUSD-2024.txt"), bigTickFile(150000));
    TsrTS* ts = makeTs();
    const QByteArray ticks
        = HistoryRequestBytes({1, 1, EncodeDateTime(2024, 3, 13, 8, 0, 0), EncodeDateTime(2024, 3, 13, 10, 0, 0)});
    // false: the service stops; true: the exchange-list callback forgets every request (ResetData
    // is what it runs on the SDK's thread).
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "exchange list" : "stop");
        ts->Start();
        Fire(19, 81, "EURUSD", ticks.constData());
        // A second tick request waits behind the running read, so the stop and the reset each have
        // to drop a read and a queued request.
        Fire(19, 82, "EURUSD", ticks.constData());
        passes(ts);
        ASSERT_TRUE(ts->TickReadRunning());
        if (reset)
            ts->ResetData();
        else
            ts->Stop();
        if (!reset)
            EXPECT_FALSE(ts->TickReadRunning()) << "the stop ends the read at once";
        // After a reset the read may take one more turn of the event loop to notice it, so this
        // waits instead of checking at once.
        ASSERT_TRUE(WaitUntil([&] { return !ts->TickReadRunning(); }));
        EXPECT_FALSE(ts->FComment.startsWith(QStringLiteral("Проход")));
        // Forgetting the requests does not stop the service; only `Stop` does.
        EXPECT_EQ(ts->Status, reset ? 1 : 0);
        // Neither request is answered, now or later.
        passes(ts);
        // Lets the event loop run for 200 ms, so that a step still scheduled would have its chance
        // to answer.
        WaitUntil([] { return false; }, 200);
        EXPECT_EQ(AnswerCount(), 0);
        ts->Stop();
    }
}

TEST_F(TsService, WithoutTradeStationTheStatusSaysWhetherItCanBeInstalledHere)
{
    TsrTS* ts = makeTs(false);
    int linkRequests = 0;
    // Counts the signals, so that one request too many would show as well as a missing one.
    QObject::connect(ts, &TsrTS::SetupLinkRequested, [&] { ++linkRequests; });
    // Linux: TradeStation cannot run here, so no version is asked for and no link shown.
    ts->TradeStationSupported = false;
    ts->Start();
    EXPECT_EQ(ts->Status, 0);
    EXPECT_EQ(ts->FComment, QStringLiteral("Сервис TradeStation на этой системе недоступен"));
    EXPECT_EQ(linkRequests, 0);
    // Where it can run but is missing: the version text and the set-up link.
    ts->TradeStationSupported = true;
    ts->Start();
    EXPECT_EQ(ts->Status, 0);
    EXPECT_EQ(ts->FComment, QStringLiteral("Для работы сервиса требуется активная версия TradeStation 9.1 или выше."));
    // Still 1 after both starts: the first, unsupported one asked for no link.
    EXPECT_EQ(linkRequests, 1);
}

TEST_F(TsService, UnknownNameGetsTheFirst200Symbols)
{
    // Adds 205 symbols, ids 10 to 214, to the fixture's five, which puts the model above the limit
    // of 200.
    for (int id = 10; id < 215; ++id) {
        TSymbol* s = Model().AddSymbol(std::make_unique<TSymbol>(id));
        Model().SetSymbolName(*s, QStringLiteral("SYM%1").arg(id));
        Model().AddLink(*Dunmeade, *s, QStringLiteral("SYM%1").arg(id));
    }
    TsrTS* ts = makeTs();
    ts->Start();
    SetRecordSize(TsSymbolRecordSizeV2);
    Fire(33, 71, "NOSUCH", nullptr);
    Fire(33, 72, "usdjpy", nullptr);
    passes(ts);
    const auto got = answers();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Count, 200);
    EXPECT_EQ(QByteArray(got[0].Bytes.constData()), QByteArray("EURUSD"));
    // The last record begins at 199 * 815. After the fixture's five symbols come 195 more, from
    // SYM10 to SYM204.
    EXPECT_EQ(QByteArray(got[0].Bytes.constData() + 199 * 815), QByteArray("SYM204"));
    // A known name, in any case, gets its own record alone and not the list.
    EXPECT_EQ(got[1].Count, 1);
    EXPECT_EQ(got[1].Bytes, TsSymbolRecord(2, QStringLiteral("USDJPY"), QString(), 2));
}

TEST_F(TsService, RequestsWaitWhileCallbacksOfTheirKindAreRecent)
{
    TsrTS* ts = makeTs();
    ts->Start();
    Fire(32, 81, "EURUSD", nullptr);
    ts->TimerDataPass(); // the callback is not 10 ms old yet
    EXPECT_EQ(AnswerCount(), 0);
    // Once the callback is old enough, the same request is answered: it was held back, not lost.
    passes(ts);
    EXPECT_EQ(AnswerCount(), 1);
    // A stopped service answers nothing.
    Fire(32, 82, "EURUSD", nullptr);
    // The request was stored while the service still ran; the stop drops it, so the later passes
    // find nothing to send.
    ts->Stop();
    passes(ts);
    EXPECT_EQ(AnswerCount(), 1);
}

TEST_F(TsService, ThreadedStressKeepsEveryMapWhole)
{
    TsrTS* ts = makeTs();
    ts->Start();
    History.Bars = {{EncodeDateTime(2024, 3, 13, 10, 1, 0), 1, 2, 0.5f, 1.5f}};
    // The callbacks stamp with a clock of their own here, so that the test's clock can move.
    std::atomic<int64_t> mono{0};
    // The callbacks run on the library's threads and read this clock while the test moves it,
    // hence the atomic.
    ts->Requests.Now = [&mono] { return mono.load(); };
    StressStart(4, 1500, "EURUSD,GBPUSD,USDJPY,AUDUSD,NOSUCH");
    auto q = Quote(QStringLiteral("EURUSD"), 1.1f, 45364.5, 2, 1);
    q->Symbol = Symbol(1);
    int passesRun = 0;
    // Runs at least three passes, even if the threads finish before the loop has started.
    while (StressRunning() > 0 || passesRun < 3) {
        // Both clocks move 20 ms each round, more than the 10 ms a request has to rest, so
        // requests ripen while new ones keep coming in.
        mono += 20;
        Dir().Clock().Advance(20);
        ts->QuoteProcess(q);
        ts->TimerDataPass();
        ts->TimerHistPass();
        ++passesRun;
    }
    // All threads have ended from here on, so the last passes meet a fixed set of requests.
    const int64_t fired = StressJoin();
    // Four threads of 1500 rounds must have made more than 24000 calls, that is over four a round
    // on average.
    EXPECT_GT(fired, 4 * 1500 * 4);
    // Lets the last requests age past the waiting time, or the final passes would leave them
    // stored.
    mono += 20;
    Dir().Clock().Advance(20);
    ts->TimerDataPass();
    ts->TimerHistPass();
    // Everything stored was answered or dropped: nothing is left.
    EXPECT_TRUE(ts->Requests.TakeSnapshots().empty());
    EXPECT_TRUE(ts->Requests.TakeHistory().empty());
    EXPECT_GT(AnswerCount(), 0);
    // The subscriptions left agree with a walk of the map.
    std::vector<uint32_t> a, b;
    // After all the concurrent adding and removing, the index and the full walk must still name
    // the same subscriptions in the same order.
    ts->Requests.SubscriptionsOf(QStringLiteral("EURUSD"), a);
    ts->Requests.SubscriptionsOfScan(QStringLiteral("EURUSD"), b);
    EXPECT_EQ(a, b);
}

} // namespace
