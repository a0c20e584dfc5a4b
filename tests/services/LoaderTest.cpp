// The catalogue, CreateService, the start-up loader and the add dialog's logic, with fake
// service classes registered under the stored class names.
#include "model/mn_IniFiles.h"
#include "services/sr_ObjectMaker.h"
#include "services/sr_ObjectTools.h"
#include "support/ServiceFixture.h"

#include <gtest/gtest.h>

namespace {

/// What a fake class is: a quote source, a sink that takes quotes, one instance only.
struct TKind {
    bool source = false;
    bool sink = false;
    bool onlyOne = false;
};

// Null outside a Loader test. SetUp points it at the fixture's vector and TearDown resets it
// before that vector is destroyed, so a late Start finds nothing to write to instead of a dangling
// pointer.
std::vector<QString>* startLog = nullptr;

class TFake : public TService {
public:
    explicit TFake(TKind kind)
    {
        // The three flags are inherited members, so they are assigned in the body after the base
        // constructor has run; a member initializer list cannot set them.
        qServer = kind.source;
        NeedData = kind.sink ? 1 : 0;
        OnlyOne = kind.onlyOne;
    }
    void Start() override
    {
        // The base Start runs first and the ID is logged afterwards, so the log shows the order in
        // which services were started.
        TService::Start();
        if (startLog)
            startLog->push_back(QString::number(ID));
    }
};

void registerFake(const QString& name, TKind kind)
{
    // The lambda captures the kind by value because the registered factory is called long after
    // this function has returned.
    RegServiceClass(name, [kind] { return new TFake(kind); });
}

class Loader : public ::testing::Test {
protected:
    ServiceFixture f;
    std::vector<QString> started;
    // Non-owning pointers collected from the ServiceAdded signal. Only their number is checked, so
    // entries are not dereferenced after the list is cleared.
    std::vector<TService*> added;
    QStringList status;
    int loaded = 0;

    void SetUp() override
    {
        startLog = &started;
        // Registered spellings such as TSrQBase differ in case from those that the loader stores
        // (TsrQBase), so the tests also depend on class lookup ignoring case.
        registerFake(QStringLiteral("TsrNetClientDM"), {true, false, true});
        registerFake(QStringLiteral("TSrQBase"), {false, true, true});
        registerFake(QStringLiteral("TSrRND"), {true, false, false});
        registerFake(QStringLiteral("TSrDDEServer"), {false, true, false});
        registerFake(QStringLiteral("TsrPortalClient"), {false, true, false});
        TServiceCatalog& cat = ServiceCatalog();
        QObject::connect(&cat, &TServiceCatalog::ServiceAdded, [this](TService* s, bool) { added.push_back(s); });
        QObject::connect(&cat, &TServiceCatalog::StatusText, [this](const QString& t) { status << t; });
        QObject::connect(&cat, &TServiceCatalog::ServicesLoaded, [this] { ++loaded; });
    }
    void TearDown() override { startLog = nullptr; }

    TIniFile& ini() { return Services().Ini(); }
    // Writes one stored service as the loader expects it. An empty class leaves the Class key out
    // altogether rather than storing an empty value, and an empty name becomes S plus the ID, so
    // section 2 is named S2.
    void section(int id, const QString& cls, const QString& name = QString(), bool autoStart = false)
    {
        const QString sec = QStringLiteral("Service_") + QString::number(id);
        if (!cls.isEmpty())
            ini().WriteString(sec, QStringLiteral("Class"), cls);
        ini().WriteString(
            sec, QStringLiteral("Name"), name.isEmpty() ? QStringLiteral("S") + QString::number(id) : name);
        ini().WriteBool(sec, QStringLiteral("AutoStart"), autoStart);
    }
    // Returns the IDs in list order, unsorted, so comparing the result checks the load order as
    // well as which services were loaded.
    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (const TService* s : Services().ServiceList)
            out.push_back(s->ID);
        return out;
    }
};

TEST_F(Loader, OrderFollowsSlSortThenTheIDsAndSkipsSectionsWithoutAClass)
{
    ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 6);
    // The count covers a missing key on purpose. The four entries read 5, 2, 5 and 0; the repeat
    // and the zero are dropped, leaving 5, 2, and the remaining IDs up to the counter follow in
    // ascending order: 1, 3, 4, 6.
    ini().WriteInteger(QStringLiteral("SlSort"), QStringLiteral("Count"), 4);
    ini().WriteString(QStringLiteral("SlSort"), QStringLiteral("0"), QStringLiteral("5"));
    ini().WriteString(QStringLiteral("SlSort"), QStringLiteral("1"), QStringLiteral("2"));
    ini().WriteString(QStringLiteral("SlSort"), QStringLiteral("2"), QStringLiteral("5")); // duplicate
    // key "3" missing: reads 0
    section(1, QStringLiteral("tsrrnd"));
    section(2, QStringLiteral("TSrDDEServer"));
    section(3, QString()); // no Class
    section(4, QStringLiteral("TsrNoSuchThing"));
    section(5, QStringLiteral("TSRRND"));
    section(6, QStringLiteral("TSrQBase"), QStringLiteral("Base"));
    // A section name that begins like a service section but has a suffix. It must not count as
    // another service, so 6 appears once in the order.
    ini().WriteString(QStringLiteral("Service_6.rt"), QStringLiteral("X"), QStringLiteral("1"));

    // The order still holds 3 and 4. They drop out only in LoadServices, one for lack of a class
    // and the other because its class is unknown, which leaves 5, 2, 1, 6.
    EXPECT_EQ(ServiceLoadOrder(), (std::vector<int>{5, 2, 1, 3, 4, 6}));
    LoadServices({QStringLiteral("marrowind")});
    EXPECT_EQ(ids(), (std::vector<int>{5, 2, 1, 6}));
    EXPECT_EQ(added.size(), 4u);
    EXPECT_EQ(Services().ServiceList[3]->Caption, QStringLiteral("Base"));
    // SGR is the position in the list counted from 1, independent of the ID: service 5 is first
    // here and gets 1.
    for (size_t i = 0; i < Services().ServiceList.size(); ++i)
        EXPECT_EQ(Services().ServiceList[i]->SGR, int(i) + 1);
    // The section stored TSRRND, yet the reported class name has the catalogue's spelling, and the
    // form class is set along with it.
    EXPECT_EQ(ServiceClassName(Services().ServiceList[0]), QStringLiteral("TSrRND"));
    EXPECT_EQ(Services().ServiceList[0]->fmClass, QStringLiteral("TfrmRND"));
    EXPECT_TRUE(f.MainLog.Lines.join(u'\n').contains(QStringLiteral("неизвестный класс TsrNoSuchThing")));
    // Loading reuses the stored IDs, so the counter must stay at 6 even though two sections
    // produced no service.
    EXPECT_EQ(ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0), 6) << "no new ID taken";
    EXPECT_TRUE(status.contains(QStringLiteral("Загрузка: Base")));
    EXPECT_EQ(loaded, 1);
}

TEST_F(Loader, TheSecondServiceOfAnOnlyOneTypeIsRefused)
{
    ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 3);
    section(2, QStringLiteral("TSrQBase"));
    // Same type as section 2 with different letter case, so the one-instance check must compare
    // types rather than raw strings. The first in load order wins.
    section(3, QStringLiteral("TsrQBase"));
    LoadServices({});
    EXPECT_EQ(ids(), (std::vector<int>{2}));
    EXPECT_TRUE(FindServiceType(QStringLiteral("TSrQBase"))->OnlyOne);
    // The form name resolves to the same type, and an instance already exists, so direct creation
    // is refused as well.
    EXPECT_EQ(CreateService(QStringLiteral("frmQBase")), nullptr);
}

TEST_F(Loader, AFreshInstallGetsThePresetClientAsService1AndTheHistoryDatabase)
{
    LoadServices({});
    ASSERT_EQ(ids(), (std::vector<int>{1, 2}));
    EXPECT_EQ(ini().ReadString(QStringLiteral("Service_1"), QStringLiteral("Class"), QString()),
        QStringLiteral("TsrNetClientDM"));
    EXPECT_EQ(ini().ReadString(QStringLiteral("Service_1"), QStringLiteral("Name"), QString()),
        QStringLiteral("Dunmeade Internet Server"));
    EXPECT_EQ(
        ini().ReadString(QStringLiteral("Service_2"), QStringLiteral("Class"), QString()), QStringLiteral("TsrQBase"));
    EXPECT_EQ(ini().ReadString(QStringLiteral("Service_2"), QStringLiteral("ServiceType"), QString()),
        QStringLiteral("History Database"));
    TService* base = Services().ServiceList[1];
    EXPECT_EQ(base->Caption, QStringLiteral("History Database"));
    EXPECT_EQ(base->ServiceName, QStringLiteral("History Database"));
    // The counter holds the highest ID given out, not the next free one.
    EXPECT_EQ(ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0), 2);

    // The next start loads both and creates nothing more.
    Services().Clear();
    LoadServices({});
    EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
    EXPECT_EQ(ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0), 2);
}

TEST_F(Loader, ClassesNotBuiltYetAreSkippedWithoutTakingIDs)
{
    // Drops the classes registered in SetUp, so neither of the two services a fresh install adds
    // can be built. The counter must then stay at 0, leaving both IDs for a later start.
    ServiceCatalog().Classes.clear();
    registerFake(QStringLiteral("TSrRND"), {true, false, false});
    LoadServices({});
    EXPECT_TRUE(Services().ServiceList.empty());
    EXPECT_EQ(ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0), 0);

    // Without the preset client the History Database still leaves ID 1 free.
    registerFake(QStringLiteral("TSrQBase"), {false, true, true});
    LoadServices({});
    EXPECT_EQ(ids(), (std::vector<int>{2}));
}

TEST_F(Loader, LinksSourcesAndStartsSourcesFirstUnlessNA)
{
    ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 9);
    section(2, QStringLiteral("TSrDDEServer"), QString(), true);
    section(5, QStringLiteral("TSrRND"), QString(), true);
    section(6, QStringLiteral("TSrRND"), QString(), false);
    section(9, QStringLiteral("TSrQBase"), QString(), true);
    // Links are stored with the receiver, which lists its sources, but end up in the source's
    // client list. Of the four entries for service 2 only the first counts: 77 does not exist, 2
    // is the service itself and the second 5 is a repeat. Service 5 thus gets exactly one client.
    ini().WriteInteger(QStringLiteral("Service_2"), QStringLiteral("ClientCount"), 4);
    ini().WriteInteger(QStringLiteral("Service_2"), QStringLiteral("Client1"), 5);
    ini().WriteInteger(QStringLiteral("Service_2"), QStringLiteral("Client2"), 77); // missing
    ini().WriteInteger(QStringLiteral("Service_2"), QStringLiteral("Client3"), 2); // itself
    ini().WriteInteger(QStringLiteral("Service_2"), QStringLiteral("Client4"), 5); // again
    // The count is far larger than the keys that exist. Loading must still finish, with the single
    // link from 6 to 9.
    ini().WriteInteger(QStringLiteral("Service_9"), QStringLiteral("ClientCount"), 2000000000);
    ini().WriteInteger(QStringLiteral("Service_9"), QStringLiteral("Client1"), 6);
    // The keys with an n prefix fill a separate list, nClientList, and leave the quote links
    // alone.
    ini().WriteInteger(QStringLiteral("Service_6"), QStringLiteral("nClientCount"), 1);
    ini().WriteInteger(QStringLiteral("Service_6"), QStringLiteral("nClient1"), 5);
    ini().WriteBool(QStringLiteral("Main"), QStringLiteral("FirstRun"), true);

    // The work folder argument contains "/na", but it must not suppress the automatic start.
    LoadServices({QStringLiteral("marrowind"), QStringLiteral("/W:/tmp/na")});
    TService* dde = Services().Find(2);
    TService* rnd5 = Services().Find(5);
    TService* rnd6 = Services().Find(6);
    ASSERT_TRUE(dde && rnd5 && rnd6);
    EXPECT_EQ(rnd5->qClientList, (std::vector<TService*>{dde}));
    EXPECT_TRUE(dde->qClientList.empty());
    EXPECT_EQ(rnd6->qClientList, (std::vector<TService*>{Services().Find(9)}));
    EXPECT_EQ(rnd5->nClientList, (std::vector<TService*>{rnd6}));
    // Source 5 starts before the sinks 2 and 9, although 2 has the lower ID, so that the sinks
    // find it running. Service 6 is absent because its AutoStart is off.
    EXPECT_EQ(started, (std::vector<QString>{QStringLiteral("5"), QStringLiteral("2"), QStringLiteral("9")}));
    for (const TService* s : Services().ServiceList)
        EXPECT_TRUE(s->FirstRun);
    // The default is true, so this passes only if the loader has explicitly written false; a
    // missing key would fail.
    EXPECT_FALSE(ini().ReadBool(QStringLiteral("Main"), QStringLiteral("FirstRun"), true));

    // The switch is matched in either case, anywhere in an argument and also as the start of a
    // longer word. The services are still loaded, just not started.
    for (const QString& na :
        {QStringLiteral("/NA"), QStringLiteral("/na"), QStringLiteral("-x/nA"), QStringLiteral("/NAtest")}) {
        Services().Clear();
        started.clear();
        LoadServices({QStringLiteral("marrowind"), na});
        EXPECT_TRUE(started.empty()) << na.toStdString();
        EXPECT_EQ(ids().size(), 4u);
    }
}

TEST(LoaderSwitch, NoAutoStartAnywhereButInAWorkFolder)
{
    EXPECT_TRUE(NoAutoStartRequested({QStringLiteral("/eng"), QStringLiteral("x/Na")}));
    EXPECT_TRUE(NoAutoStartRequested({QStringLiteral("/W:/a"), QStringLiteral("/nA")}));
    // The folder path holds "/na" inside "/nadia"; the second case above shows that a separate
    // switch next to a folder argument still counts.
    EXPECT_FALSE(NoAutoStartRequested({QStringLiteral("/W:/home/nadia"), QStringLiteral("/ENG")}));
    EXPECT_FALSE(NoAutoStartRequested({QStringLiteral("NA"), QStringLiteral("/N A")}));
    EXPECT_FALSE(NoAutoStartRequested({}));
}

// The stored counter says 2 while ID 7 is in use. Loading lifts it to 7, so the next new service
// gets 8; counting on from 2 would eventually reach an ID already taken.
TEST_F(Loader, AnIDCounterBelowAUsedIDIsRaised)
{
    ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 2);
    section(2, QStringLiteral("TSrQBase"));
    section(7, QStringLiteral("TSrRND"));
    LoadServices({});
    EXPECT_EQ(ids(), (std::vector<int>{2, 7}));
    EXPECT_EQ(ini().ReadInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 0), 7);
    TService* s = AddNewService(QStringLiteral("TSrRND"), QStringLiteral("Random"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ID, 8);
}

TEST_F(Loader, CreateServiceNamesAndCatalogue)
{
    MakeServiceListCorp();
    // A reference, not a copy, so the size check after the second call sees any duplicate entries.
    const auto& list = ServiceCatalog().ServiceTypeList;
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0]->ClName, QStringLiteral("Dunmeade Internet Server"));
    EXPECT_TRUE(list[0]->CommentRus.startsWith(QStringLiteral("Cервис позволяет")));
    EXPECT_EQ(list[0]->CommentRus.count(QStringLiteral("\r\n\r\n")), 1);
    EXPECT_EQ(list[10]->SClass, QStringLiteral("TSrRND"));
    EXPECT_EQ(list[10]->CommentRus, QStringLiteral("Генератор случайных чисел."));
    MakeServiceListCorp();
    EXPECT_EQ(list.size(), 11u) << "registered once";

    struct Case {
        const char* name;
        const char* cls; // nullptr: nothing created
    };
    // Names match with or without the leading T, in any case, and by form name. A bare T has
    // nothing left after the prefix and must not match anything.
    const Case cases[] = {
        {"TSrRND", "TSrRND"},
        {"srrnd", "TSrRND"},
        {"frmRND", "TSrRND"},
        {"TFRMRND", "TSrRND"},
        {"TsrTS", nullptr}, // not registered
        {"TsrRedirector", nullptr}, // not in the catalogue
        {"", nullptr},
        {"T", nullptr},
    };
    int id = 30;
    for (const Case& c : cases) {
        Services().NewServiceID = id++;
        TService* s = CreateService(QString::fromLatin1(c.name));
        if (!c.cls) {
            EXPECT_EQ(s, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(ServiceClassName(s), QLatin1String(c.cls));
        EXPECT_TRUE(Services().NewServiceFormClass.isEmpty()) << "not left for the next construction";
        // The test owns what CreateService returned here and frees it before the next case.
        delete s;
    }
}

TEST_F(Loader, AddDialogLogic)
{
    int forms = 0;
    // Returning null checks that a service can be added without a form. The class check inside
    // also fails if a form is requested for the stored TSrQBase while it loads.
    Services().FormFactory = [&](TService&, const QString& cls) -> IServiceForm* {
        EXPECT_EQ(cls, QStringLiteral("TfrmRND"));
        ++forms;
        return nullptr;
    };
    ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 1);
    section(1, QStringLiteral("TSrQBase"));
    LoadServices({});

    TServiceMaker m;
    m.Fill();
    std::vector<QString> texts;
    for (const auto& item : m.Items())
        texts.push_back(item.Text);
    // Only the five types with a registered class are offered, out of the catalogue's eleven, and
    // in catalogue order rather than the order of registration in SetUp.
    EXPECT_EQ(texts,
        (std::vector<QString>{QStringLiteral("Dunmeade Internet Server"), QStringLiteral("Portal Client"),
            QStringLiteral("DDE Server"), QStringLiteral("History Database"), QStringLiteral("Random")}));
    EXPECT_EQ(m.Selected(), 0);
    EXPECT_TRUE(m.OkEnabled());
    EXPECT_TRUE(m.Description().contains(QStringLiteral("\r\n\r\n")));

    m.Select(1);
    EXPECT_EQ(m.Warning(), QStringLiteral("Сервис добавляется автоматически."));
    EXPECT_FALSE(m.OkEnabled());
    // Ok refuses by itself, so a call that bypasses the disabled button creates nothing.
    EXPECT_EQ(m.Ok(), nullptr);
    // Item 3 is the one-instance type already loaded as service 1, so it is blocked for a
    // different reason than item 1.
    m.Select(3);
    EXPECT_EQ(
        m.Warning(), QStringLiteral("Только один сервис данного типа может быть установлен и он у Вас уже есть!"));
    EXPECT_FALSE(m.OkEnabled());

    m.Select(4);
    EXPECT_TRUE(m.Warning().isEmpty());
    // A successful Ok takes the next ID (the counter was 1, so 2), stores class and name in the
    // service's section, asks for one form and appends the service to the list.
    TService* s = m.Ok();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ID, 2);
    EXPECT_EQ(s->Caption, QStringLiteral("Random"));
    EXPECT_EQ(s->ServiceTypeName, QStringLiteral("Random"));
    EXPECT_EQ(ini().ReadString(s->Sini, QStringLiteral("Class"), QString()), QStringLiteral("TSrRND"));
    EXPECT_EQ(ini().ReadString(s->Sini, QStringLiteral("Name"), QString()), QStringLiteral("Random"));
    EXPECT_EQ(forms, 1);
    EXPECT_EQ(Services().ServiceList.back(), s);
    EXPECT_EQ(s->SGR, int(Services().ServiceList.size()));
}

} // namespace
