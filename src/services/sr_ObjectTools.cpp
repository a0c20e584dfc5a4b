/*
 * Keeps the tables of service types, service classes and settings windows, and turns the settings
 * file into running services. Registration fills the tables held by ServiceCatalog; CreateService
 * joins them, finding the type entry by name and then the factory of its class. LoadServices
 * drives the start: it orders the sections, creates the services, fills in the default ones, links
 * clients to sources and starts both groups. The new ID and window class reach a service through
 * fields of Services(), so they must be set before its factory runs. Failures are mostly logged
 * per service or per step, so one bad section does not stop the rest.
 */
#include "services/sr_ObjectTools.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"
#include "model/mn_Tools.h"
#include "services/sr_Object.h"

#include <QSet>
#include <algorithm>
#include <climits>

namespace {

const QString MainSec = QStringLiteral("Main");
const QString PresetClientClass = QStringLiteral("TsrNetClientDM");
const QString QBaseClass = QStringLiteral("TsrQBase");
const QString QBaseName = QStringLiteral("History Database");
// Joins the parts of a description; the add dialog splits the text on the same four characters, so
// the two must stay equal.
const QString PartSep = QStringLiteral("\r\n\r\n");

/// A class name as CreateService compares it: upper case, "T" in front, "TFRM" read as "TSR".
QString classKey(const QString& className)
{
    // For example " frmRND" becomes "FRMRND", then "TFRMRND", then "TSRRND", which is the key of
    // TSrRND. The order matters: the prefix test for "TFRM" works only after the "T" was added.
    QString name = className.trimmed().toUpper();
    if (!name.startsWith(u'T'))
        name.prepend(u'T');
    if (name.size() > 4 && name.startsWith(QLatin1String("TFRM")))
        name = QStringLiteral("TSR") + name.mid(4);
    return name;
}

/// The ID of a section name "Service_<n>" (any case), 0 when it is not one.
int sectionID(const QString& section)
{
    static const QString prefix = QStringLiteral("service_");
    // Ten digits are enough for INT_MAX (2147483647) and can't overflow a qlonglong, so longer
    // names are refused before any conversion.
    if (section.size() <= prefix.size() || section.size() > prefix.size() + 10
        || !section.startsWith(prefix, Qt::CaseInsensitive))
        return 0;
    const QStringView digits = QStringView(section).mid(prefix.size());
    // Only ASCII digits pass, because toLongLong alone would also take a sign or leading spaces.
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return 0;
    bool ok = false;
    const qlonglong id = digits.toLongLong(&ok);
    // "Service_12" gives 12, while "Service_0" and "Service_9999999999" give 0, the second because
    // it exceeds INT_MAX. Callers can therefore use 0 as "not a service section".
    return ok && id > 0 && id <= INT_MAX ? int(id) : 0;
}

QString sectionOf(int id)
{
    return QStringLiteral("Service_") + QString::number(id);
}

// Hands the service to the list first and signals afterwards, so a directly connected receiver is
// told about a service that was already added.
void addToList(TService* s, bool select)
{
    Services().Add(s);
    Q_EMIT ServiceCatalog().ServiceAdded(s, select);
}

bool hasServiceOfClass(const QString& className)
{
    // Both sides go through classKey, so the spelling in the settings file or the catalogue does
    // not matter.
    const QString key = classKey(className);
    for (const TService* s : Services().ServiceList)
        if (classKey(ServiceClassName(s)) == key)
            return true;
    return false;
}

/// Next ID of [Main] ServiceID that is at least 2 (ID 1 is the preset client's); 0 on failure.
int nextServiceID()
{
    TIniFile& ini = Services().Ini();
    // Only an ID of 1 leads to another try; a higher one is returned at once and zero or less ends
    // the search. Three tries bound the loop if the counter does not move on.
    for (int tries = 0; tries < 3; ++tries) {
        const int id = GetID(QStringLiteral("ServiceID"), ini, QStringLiteral("Service_"));
        if (id <= 0)
            return 0;
        if (id >= 2)
            return id;
    }
    return 0;
}

/// Writes the keys that name a new service and gives it its captions.
void nameNewService(TService& s, const QString& className, const QString& name)
{
    // Class is the key LoadServices needs to recreate the service at the next start, and Name
    // becomes its caption then. The three keys are committed as one batch before the object itself
    // is changed, so a failed write leaves its captions as they were.
    TIniFile& ini = Services().Ini();
    TIniBatch batch(ini);
    ini.WriteString(s.Sini, QStringLiteral("Class"), className);
    ini.WriteString(s.Sini, QStringLiteral("Name"), name);
    ini.WriteString(s.Sini, QStringLiteral("ServiceType"), name);
    batch.Commit();
    s.ServiceTypeName = name;
    s.Caption = name;
}

// Reads the source IDs stored in the section of client c and enters c in the list of each source
// found. The keys count from 1: with a count of 2 and the item key "Client", it reads "Client1"
// and "Client2". All services must be in ServiceList by now, since an ID that Find does not know
// is skipped.
void linkSources(TService& c, int index, const QString& countKey, const QString& itemKey, bool quotes)
{
    try {
        TIniFile& ini = Services().Ini();
        // A negative count becomes 0 and a huge one MaxClientCount, so a damaged settings file
        // can't cause an endless run of reads.
        const int count = std::clamp(ini.ReadInteger(c.Sini, countKey, 0), 0, MaxClientCount);
        for (int i = 1; i <= count; ++i) {
            const int id = ini.ReadInteger(c.Sini, itemKey + QString::number(i), 0);
            if (id == 0)
                continue;
            TService* source = Services().Find(id);
            // A service is never linked to itself, even if its section names its own ID.
            if (!source || source == &c)
                continue;
            // Quote clients are entered through AddClient of the source; the other list is filled
            // directly, so repeated IDs have to be filtered out here.
            if (quotes)
                source->AddClient(&c);
            else if (std::find(source->nClientList.begin(), source->nClientList.end(), &c) == source->nClientList.end())
                source->nClientList.push_back(&c);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LinkService ") + QString::number(index) + u' ' + whatText(e));
    }
}

// Starts one of two groups: with sources true the services that have qServer or nServer set, with
// false those that have neither. Services without AutoStart and those already working are passed
// over.
void startServices(bool sources)
{
    auto& list = Services().ServiceList;
    // The index and the size read anew on each pass keep the loop valid even if a Start call makes
    // the list grow, where an iterator could dangle.
    for (size_t i = 0; i < list.size(); ++i) {
        TService* s = list[i];
        try {
            if (!s->AutoStart || ServiceWorking(s) || (s->qServer || s->nServer) != sources)
                continue;
            const QString text = QStringLiteral("Запуск: ") + s->Caption;
            LogInfo(text);
            Q_EMIT ServiceCatalog().StatusText(TrShown(QStringLiteral("Запуск: ")) + s->Caption);
            s->Start();
        } catch (const std::exception& e) {
            LogError(QStringLiteral("Start server ") + QString::number(i) + u' ' + whatText(e));
        }
    }
}

/// A settings file without any configured service gets the preset quote-server client as
/// Service_1, so that a fresh install receives quotes.
void createPresetClient()
{
    try {
        if (!FindServiceClass(PresetClientClass)) {
            LogInfo(TrShown(QStringLiteral("LoadService: класс %1 не установлен")).arg(PresetClientClass));
            return;
        }
        TIniFile& ini = Services().Ini();
        TIniBatch batch(ini);
        // A Service_1 section without a Class key does not count as configured, so one may exist
        // here; its old keys must not leak into the new client.
        ini.EraseSection(sectionOf(1));
        // The counter is only ever raised, so that ID 1 counts as used and a higher value is kept.
        if (ini.ReadInteger(MainSec, QStringLiteral("ServiceID"), 0) < 1)
            ini.WriteInteger(MainSec, QStringLiteral("ServiceID"), 1);
        batch.Commit();
        // The service takes its ID from here, so this must come before CreateService.
        Services().NewServiceID = 1;
        TService* s = CreateService(PresetClientClass);
        if (!s)
            return;
        const TmkService* type = FindServiceType(PresetClientClass);
        // The name shown is that of the catalogue type, with the class name as a fallback.
        nameNewService(*s, PresetClientClass, type ? type->ClName : PresetClientClass);
        addToList(s, false);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadService.PresetClient ") + whatText(e));
    }
}

void createHistoryDatabase()
{
    try {
        // Looks at the services in the list, not at the settings file, so it gives the right
        // answer only after the load loop has run.
        if (hasServiceOfClass(QBaseClass))
            return;
        if (!FindServiceClass(QBaseClass)) {
            LogInfo(TrShown(QStringLiteral("LoadService: класс %1 не установлен")).arg(QBaseClass));
            return;
        }
        const int id = nextServiceID();
        if (id <= 0)
            return;
        Services().NewServiceID = id;
        TService* s = CreateService(QBaseClass);
        if (!s)
            return;
        // Uses the fixed name instead of the type's display name, and sets ServiceName as well,
        // which AddNewService does not do.
        nameNewService(*s, QBaseClass, QBaseName);
        s->ServiceName = QBaseName;
        addToList(s, false);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadService.QBaseAutoCreate ") + whatText(e));
    }
}

/// Registers a type whose description has one or two parts (the Russian parts accumulated in
/// order, each passing through RusPart).
void regType(const char16_t* name, const char16_t* sClass, const char16_t* fClass, const QString& part1,
    const QString& part2 = QString())
{
    // RusPart stores the Russian text as a side effect and returns it for translation. The parts
    // must pass through it in reading order, and RegService has to follow directly, because it
    // takes and clears what was stored.
    QString description = TrShown(RusPart(part1));
    if (!part2.isEmpty()) {
        description += PartSep;
        description += TrShown(RusPart(part2));
    }
    RegService(QString::fromUtf16(name), QString::fromUtf16(sClass), QString::fromUtf16(fClass), description);
}

} // namespace

// ---- Classes and catalogue ----

TServiceCatalog& ServiceCatalog()
{
    TServiceGlobals& g = Services();
    // The catalogue is looked up among the direct children on each call and not kept in a static
    // variable, so a new set of service globals gets its own. The parent given at creation owns
    // and deletes it.
    auto* catalog = g.findChild<TServiceCatalog*>(QString(), Qt::FindDirectChildrenOnly);
    if (!catalog)
        catalog = new TServiceCatalog(&g);
    return *catalog;
}

void RegServiceClass(const QString& className, TServiceFactory make)
{
    auto& classes = ServiceCatalog().Classes;
    // The name is only trimmed and put in upper case, while lookups go through classKey. A
    // registered name must therefore start with "T" and not with "Tfrm", or FindServiceClass will
    // not find it.
    const QString key = className.trimmed().toUpper();
    for (auto& c : classes)
        if (c.Name == key) {
            // Only the factory is exchanged; a NotHere function set earlier stays with the class.
            c.Make = std::move(make);
            return;
        }
    classes.push_back({key, std::move(make), {}});
}

void RegServiceNotHere(const QString& className, std::function<QString()> why)
{
    // Adds to an existing entry only: a name that is not registered is ignored, so RegServiceClass
    // has to be called first.
    const QString key = className.trimmed().toUpper();
    for (auto& c : ServiceCatalog().Classes)
        if (c.Name == key) {
            c.NotHere = std::move(why);
            return;
        }
}

QString ServiceNotHereText(const QString& className)
{
    const QString key = classKey(className);
    // The function is asked on each call, so its answer can follow changes in the system. A class
    // that is not registered gives the same empty text as one that can work.
    for (const auto& c : ServiceCatalog().Classes)
        if (c.Name == key)
            return c.NotHere ? c.NotHere() : QString();
    return QString();
}

void RegServiceForm(const QString& formClass, TServiceFormMaker make)
{
    auto& forms = ServiceCatalog().Forms;
    const QString key = formClass.trimmed().toUpper();
    for (auto& f : forms)
        if (f.Name == key) {
            f.Make = std::move(make);
            return;
        }
    forms.push_back({key, std::move(make)});
}

TServiceFormMaker FindServiceForm(const QString& formClass)
{
    // Window class names must not go through classKey here, since that would turn "TfrmRND" into
    // the key of the service class.
    const QString key = formClass.trimmed().toUpper();
    for (const auto& f : ServiceCatalog().Forms)
        if (f.Name == key)
            return f.Make;
    return {};
}

TServiceFactory FindServiceClass(const QString& className)
{
    // Thanks to classKey a window class name finds the factory of its service too. The result is a
    // copy, and an unregistered class gives an empty function that callers test as false.
    const QString key = classKey(className);
    for (const auto& c : ServiceCatalog().Classes)
        if (c.Name == key)
            return c.Make;
    return {};
}

QString RusPart(const QString& part)
{
    // The accumulator is shared by the whole catalogue, so the parts of two types must not be
    // mixed before RegService is called.
    QString& acc = ServiceCatalog().RusText;
    if (!acc.isEmpty())
        acc += PartSep;
    acc += part;
    return part;
}

void RegService(const QString& name, const QString& sClass, const QString& fClass, const QString& description)
{
    try {
        TServiceCatalog& cat = ServiceCatalog();
        // Entries are allocated one by one, so pointers returned by FindServiceType or kept by the
        // add dialog stay valid while the vector grows.
        auto e = std::make_unique<TmkService>();
        e->ClName = name;
        e->SClass = sClass;
        e->FClass = fClass;
        e->Comment = description;
        e->CommentRus = cat.RusText.isEmpty() ? description : cat.RusText;
        // Without this the next type would begin with the Russian text of this one.
        cat.RusText.clear();
        cat.ServiceTypeList.push_back(std::move(e));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("RegService: ") + whatText(e));
    }
}

void MakeServiceListCorp()
{
    try {
        TServiceCatalog& cat = ServiceCatalog();
        // A list with entries means the work is done. This lets both the loader and the add dialog
        // call it without creating duplicates.
        if (!cat.ServiceTypeList.empty())
            return;
        // The English texts come from the dictionary when the interface language has one.
        const QString fetched = QStringLiteral(
            "Данные, пропущенные когда программа была отключена от сервера, докачиваются автоматически.");
        // The order of these calls is the order of the items in the add dialog.
        regType(u"Dunmeade Internet Server", u"TsrNetClientDM", u"TfrmNetClientDM",
            QStringLiteral("Cервис позволяет получать через интернет с сервера компании Dunmeade котировки основных "
                           "валют и кроссов, новости, прогнозы и аналитические статьи на русском языке."),
            fetched);
        regType(u"Dunmeade History Server", u"TsrHistoryServer", u"TfrmHistoryServer",
            QStringLiteral("Сервис позволяет докачивать историю в форматах GlobalServer, MetaStock Ascii с сервера "
                           "компании Dunmeade. Также сервис позволяет организовывать архивы истории, которые могут "
                           "быть использованы другими пользователями Marrowind."));
        regType(u"Portal Server", u"TsrPortalServer", u"TfrmPortalServer",
            QStringLiteral("Сервис позволяет автоматически подключать для приема котировок и новостей такие программы "
                           "технического анализа как Signal, ProSuite, MetaStock и другие. Он автоматически "
                           "устанавливает сервис Portal Client, который и занимается обслуживанием программ "
                           "технического анализа."));
        regType(u"Portal Client", u"TsrPortalClient", u"TfrmPortalClient",
            QStringLiteral("Сервис занимается обслуживанием программ технического анализа. Он автоматически "
                           "устанавливается сервисом Portal Server и его лучше не устанавливать вручную. Для работы "
                           "сервисов этого типа у Вас должен быть установлен и запущен сервис Portal Server."),
            fetched);
        regType(u"Portal Redirector", u"TSrRedirectorMS", u"TfrmRedirectorMS",
            QStringLiteral("Перенаправление MetaStock для получения данных с другого компьютера."));
        regType(u"TradeStation", u"TsrTS", u"TfrmTS", QStringLiteral("Источник данных для TradeStation 9.x."));
        regType(u"Excel RTD", u"TSrRTDServer", u"TfrmRTDServer",
            QStringLiteral("Сервис позволяет передавать данные в Microsoft Excel по технологии RTD server."));
        regType(u"DDE Server", u"TSrDDEServer", u"TfrmDDEServer",
            QStringLiteral("Сервис позволяет передавать тектстовые данные во внешнюю программу, поддерживающую DDE."));
        regType(u"History Database", u"TSrQBase", u"TfrmQBase", QStringLiteral("База данных Marrowind."));
        regType(u"ASCII Maker", u"TSrQBaseAscii", u"TfrmQBaseAscii",
            QStringLiteral("Экспорт истории в текстовые файлы (ASCII)."));
        regType(u"Random", u"TSrRND", u"TfrmRND", QStringLiteral("Генератор случайных чисел."));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("MakeServiceListCorp: ") + whatText(e));
    }
}

TmkService* FindServiceType(const QString& className)
{
    // A window class name such as "TfrmQBase" becomes "TSRQBASE" and so finds the TSrQBase entry.
    const QString key = classKey(className);
    for (const auto& e : ServiceCatalog().ServiceTypeList)
        if (e->SClass.toUpper() == key)
            return e.get();
    return nullptr;
}

QString ServiceClassName(const TService* service)
{
    if (!service)
        return QString();
    // The window class is tried first because it ties the service to a catalogue entry whatever
    // its C++ class is called: fmClass "TfrmRND" gives "TSrRND". A null service gives an empty
    // string.
    if (!service->fmClass.isEmpty())
        for (const auto& e : ServiceCatalog().ServiceTypeList)
            if (e->FClass.compare(service->fmClass, Qt::CaseInsensitive) == 0)
                return e->SClass;
    return QString::fromLatin1(service->metaObject()->className());
}

// Expects Services().NewServiceID to be set by the caller and leaves adding to the list to it as
// well. An exception from the factory is logged and becomes null.
TService* CreateService(const QString& ClassName)
{
    try {
        TmkService* type = FindServiceType(ClassName);
        if (!type)
            return nullptr;
        const QString key = classKey(type->SClass);
        // The limit is read from the services that exist, not from the mark in the type entry,
        // which may be out of date.
        for (const TService* s : Services().ServiceList)
            if (s->OnlyOne && classKey(ServiceClassName(s)) == key) {
                type->OnlyOne = true;
                LogInfo(QStringLiteral("CreateService: ") + type->ClName
                    + TrShown(QStringLiteral(": только один сервис данного типа может быть установлен")));
                return nullptr;
            }
        TServiceFactory make = FindServiceClass(type->SClass);
        if (!make) {
            LogInfo(TrShown(QStringLiteral("CreateService: класс %1 не установлен")).arg(type->SClass));
            return nullptr;
        }
        auto& g = Services();
        // Set only while the factory runs, since this is how the new service learns its window
        // class.
        g.NewServiceFormClass = type->FClass;
        TService* s = make();
        // A service constructed later by other means does not take this window class.
        g.NewServiceFormClass.clear();
        g.CurrentService = s;
        return s;
    } catch (const std::exception& e) {
        // An exception skips the clearing above, so it is repeated here.
        Services().NewServiceFormClass.clear();
        LogError(QStringLiteral("CreateService ") + whatText(e));
        return nullptr;
    }
}

// Has no try block of its own: exceptions from writing or adding reach the caller, and
// TServiceMaker::Ok logs them.
TService* AddNewService(const QString& className, const QString& name)
{
    const int id = nextServiceID();
    if (id <= 0)
        return nullptr;
    Services().NewServiceID = id;
    TService* s = CreateService(className);
    if (!s)
        return nullptr;
    const TmkService* type = FindServiceType(className);
    // Stores the catalogue's spelling of the class, even when the caller passed a window class
    // name or other letter case.
    nameNewService(*s, type ? type->SClass : className, name);
    // Passes true, so the user's new service becomes the current row; services made by the loader
    // pass false.
    addToList(s, true);
    return s;
}

// ---- Loading ----

std::vector<int> ServiceLoadOrder()
{
    // With sections 2, 5 and 9 and the stored sort list 9, 4, 9, the result is 9, 2, 5: the
    // unknown 4 and the second 9 are dropped, and the rest follow by ID. If reading fails midway,
    // the IDs collected so far are returned.
    std::vector<int> order;
    try {
        const TIniFile& ini = Services().Ini();
        std::vector<int> present;
        for (const QString& section : ini.ReadSections())
            if (const int id = sectionID(section))
                present.push_back(id);
        // Both unique and the binary search below depend on this sorting. Duplicates arise when
        // names such as "Service_7" and "Service_07" give the same number.
        std::sort(present.begin(), present.end());
        present.erase(std::unique(present.begin(), present.end()), present.end());
        if (present.size() > size_t(MaxServiceCount)) {
            LogError(TrShown(QStringLiteral("Order.SL: в Marrowind.ini больше %1 сервисов, лишние не загружаются"))
                         .arg(MaxServiceCount));
            // As the list is sorted, the services with the highest IDs are the ones left out.
            present.resize(MaxServiceCount);
        }
        QSet<int> taken;
        const int count
            = std::clamp(ini.ReadInteger(QStringLiteral("SlSort"), QStringLiteral("Count"), 0), 0, MaxServiceCount);
        // These keys count from 0, unlike the client keys read by linkSources.
        for (int k = 0; k < count; ++k) {
            const int id = ini.ReadInteger(QStringLiteral("SlSort"), QString::number(k), 0);
            if (id > 0 && !taken.contains(id) && std::binary_search(present.begin(), present.end(), id)) {
                taken.insert(id);
                order.push_back(id);
            }
        }
        for (int id : present)
            if (!taken.contains(id))
                order.push_back(id);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("Order.SL ") + whatText(e));
    }
    return order;
}

void LoadServices(const QStringList& arguments)
{
    auto& g = Services();
    TServiceCatalog& cat = ServiceCatalog();
    // Must come before the load loop, because CreateService knows only types in the catalogue.
    MakeServiceListCorp();

    LogInfo(QStringLiteral("Сортировка сервисов"));
    const std::vector<int> order = ServiceLoadOrder();

    LogInfo(QStringLiteral("Загрузка сервисов"));
    if (!order.empty())
        Q_EMIT cat.StatusText(TrShown(QStringLiteral("Загрузка сервисов")));
    bool configured = false;
    int maxID = 0;
    for (int id : order) {
        try {
            TIniFile& ini = g.Ini();
            const QString sec = sectionOf(id);
            const QString cls = ini.ReadString(sec, QStringLiteral("Class"), QString()).trimmed();
            if (cls.isEmpty())
                continue;
            // Set before the service is created, so a file whose services all fail to load is
            // still treated as configured and gets no preset client. The ID counts for maxID for
            // the same reason: its section is in use.
            configured = true;
            maxID = std::max(maxID, id);
            const QString name = ini.ReadString(sec, QStringLiteral("Name"), QString()).trimmed();
            LogInfo(QStringLiteral("Загрузка сервиса ") + name + u'/' + cls);
            if (!name.isEmpty())
                Q_EMIT cat.StatusText(TrShown(QStringLiteral("Загрузка: ")) + name);
            g.NewServiceID = id;
            TService* s = CreateService(cls);
            if (!s) {
                // CreateService returns without a log line for an unknown class, so it is reported
                // here, with the text from the file cut to 64 characters.
                if (!FindServiceType(cls))
                    LogInfo(QStringLiteral("LoadService ") + QString::number(id)
                        + TrShown(QStringLiteral(": неизвестный класс ")) + cls.left(64));
                continue;
            }
            // An empty name leaves the caption the service was constructed with.
            if (!name.isEmpty())
                s->Caption = name;
            addToList(s, false);
        } catch (const std::exception& e) {
            LogError(QStringLiteral("LoadService ") + QString::number(id) + u' ' + whatText(e));
        }
    }
    try {
        // IDs are never handed out twice, even when the counter was edited below a used ID.
        TIniFile& ini = g.Ini();
        // With a counter of 3 and a highest used ID of 7 the counter becomes 7. This has to happen
        // before createHistoryDatabase, which draws a new ID from it.
        if (ini.ReadInteger(MainSec, QStringLiteral("ServiceID"), 0) < maxID) {
            LogInfo(QStringLiteral("LoadService: ServiceID := ") + QString::number(maxID));
            ini.WriteInteger(MainSec, QStringLiteral("ServiceID"), maxID);
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadService.ServiceID ") + whatText(e));
    }

    if (!configured && g.ServiceList.empty())
        createPresetClient();
    createHistoryDatabase();

    LogInfo(QStringLiteral("Подключение qClientList"));
    // Linking waits until all services exist, because a client may come before its source in the
    // load order. Only services with NeedData set get quote sources, while the second pass covers
    // the whole list.
    for (size_t i = 0; i < g.ServiceList.size(); ++i)
        if (g.ServiceList[i]->NeedData != 0)
            linkSources(*g.ServiceList[i], int(i), QStringLiteral("ClientCount"), QStringLiteral("Client"), true);
    LogInfo(QStringLiteral("Подключение nClientList"));
    for (size_t i = 0; i < g.ServiceList.size(); ++i)
        linkSources(*g.ServiceList[i], int(i), QStringLiteral("nClientCount"), QStringLiteral("nClient"), false);

    try {
        TIniFile& ini = g.Ini();
        if (ini.ReadBool(MainSec, QStringLiteral("FirstRun"), false)) {
            // The flag in the file is cleared as it is read, so it acts on one start only. The
            // services get theirs before they are started and can take it into account.
            ini.WriteBool(MainSec, QStringLiteral("FirstRun"), false);
            for (TService* s : g.ServiceList)
                s->FirstRun = true;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadService.FirstRun ") + whatText(e));
    }
    g.RenumberRows();

    // Skips the starting only; the services are loaded and linked, and ServicesLoaded is still
    // sent.
    if (NoAutoStartRequested(arguments)) {
        LogInfo(QStringLiteral("Пропуск запуска источников данных"));
    } else {
        Q_EMIT cat.StatusText(TrShown(QStringLiteral("Запуск сервисов")));
        LogInfo(QStringLiteral("Запуск источников данных"));
        // Sources go first, so that they have been started by the time their clients are.
        startServices(true);
        LogInfo(QStringLiteral("Запуск клиентов"));
        startServices(false);
    }

    LogInfo(QStringLiteral("Инициализация интерфейса списка сервисов"));
    Q_EMIT cat.ServicesLoaded();
    LogInfo(QStringLiteral("Загрузка сервисов завершена"));
}

bool NoAutoStartRequested(const QStringList& arguments)
{
    // Each argument is judged alone: "/W:/home/nadia" is passed over, but a separate "/na" after
    // it still counts. An empty list gives false.
    return std::any_of(arguments.begin(), arguments.end(), [](const QString& a) {
        return !a.startsWith(QLatin1String("/W:"), Qt::CaseInsensitive)
            && a.contains(QLatin1String("/NA"), Qt::CaseInsensitive);
    });
}
