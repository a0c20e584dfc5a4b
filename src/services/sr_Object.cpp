/*
 * Implements the common base of the services and the registry that owns them. A service reads its
 * ini section on construction; each sv call loads a value and records the field's address, so that
 * Show can copy fields to a form and Apply can copy them back and save them. Start and Stop switch
 * Status, which the timer pass checks before it works and before it re-arms. Destroy unlinks a
 * service from its peers before it is freed, while inPass_ and busy_ make Delete put off freeing a
 * service whose own code is still on the stack.
 */
#include "services/sr_Object.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"
#include "model/ws_WorkWeek.h"
#include "services/sr_ServerTime.h"

#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

/// The base name of a stored log-file name; a name that reduces to nothing gives def.
QString logBaseName(const QString& stored, const QString& def)
{
    QString name = stored.trimmed();
    // Backslashes become slashes first, so that a Windows path is cut on any platform:
    // C:\logs\a.log gives a.log, while logs/ or .. gives def. The result has no folder part.
    name.replace(u'\\', u'/');
    name = QFileInfo(name).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return def;
    return name;
}

template <class T> bool contains(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Drops every occurrence of the item; a list without it stays as it is.
template <class T> void erase(std::vector<T*>& list, const T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

} // namespace

// ---- TServiceGlobals ----

TServiceGlobals& TAppContext::Services() const
{
    if (!services_)
        services_ = std::make_unique<TServiceGlobals>();
    return *services_;
}

TServiceGlobals::TServiceGlobals() = default;

TServiceGlobals::~TServiceGlobals()
{
    Clear();
}

TIniFile& TServiceGlobals::Ini()
{
    // An installed file wins and is only borrowed, so its owner must keep it alive or call
    // SetIni(nullptr). Without one, the own file is created once and kept.
    if (ini_)
        return *ini_;
    if (!ownIni_)
        ownIni_ = std::make_unique<TMVIniFile>(AppContext().WorkDir + QStringLiteral("Marrowind.ini"));
    return *ownIni_;
}

void TServiceGlobals::SetIni(TIniFile* ini)
{
    ini_ = ini;
}

const IServerTime& TServiceGlobals::Time()
{
    if (!time_)
        time_ = std::make_unique<TSystemServerTime>();
    return *time_;
}

void TServiceGlobals::SetTime(std::unique_ptr<IServerTime> time)
{
    // The previous object is destroyed here, so a reference obtained from Time() must not be kept
    // across this call. A null argument brings the system time back on the next Time().
    time_ = std::move(time);
}

int TServiceList::indexOf(const TService* service) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == service)
            return int(i);
    return -1;
}

TService* TServiceGlobals::Add(std::unique_ptr<TService> service)
{
    if (!service || ServiceList.contains(service.get())) {
        // Listed already: the list keeps its own; never free a listed service here.
        (void)service.release();
        return nullptr;
    }
    TService* s = service.get();
    ServiceList.items_.push_back(std::move(service));
    // SGR is the one-based row: the size after the push is the number of the new last entry, so
    // the first service gets 1.
    s->SGR = int(ServiceList.size());
    return s;
}

TService* TServiceGlobals::Add(TService* service)
{
    // Ownership passes with the call, so the caller must not delete the service afterwards.
    return Add(std::unique_ptr<TService>(service));
}

std::unique_ptr<TService> TServiceGlobals::Take(TService* service)
{
    const int i = ServiceList.indexOf(service);
    if (i < 0)
        return nullptr;
    // The pointer is moved out before the entry is erased; erasing alone would free the service.
    std::unique_ptr<TService> owned = std::move(ServiceList.items_[size_t(i)]);
    ServiceList.items_.erase(ServiceList.items_.begin() + i);
    RenumberRows();
    return owned;
}

void TServiceGlobals::Move(size_t from, size_t to)
{
    auto& items = ServiceList.items_;
    if (from >= items.size() || to >= items.size() || from == to)
        return;
    // The target index counts in the list after the removal: with A, B, C, D, moving 0 to 2 gives
    // B, C, A, D.
    std::unique_ptr<TService> s = std::move(items[from]);
    items.erase(items.begin() + std::ptrdiff_t(from));
    items.insert(items.begin() + std::ptrdiff_t(to), std::move(s));
    RenumberRows();
}

void TServiceGlobals::Delete(TService* service)
{
    if (!service)
        return;
    // Unlinked from every other service and out of the list before it is freed.
    service->Destroy();
    std::unique_ptr<TService> owned = Take(service);
    if (!owned)
        owned.reset(service); // never listed: freed all the same
    // While a timer pass or a deferred step of this service is still running, freeing it would
    // pull the object from under its own code. Ownership then goes to Qt, which deletes it later
    // from the event loop.
    if (owned->inPass_ > 0 || owned->busy_ > 0)
        owned.release()->deleteLater();
}

// Goes from the last service to the first, each still listed while its Destroy unlinks it from the
// others. The entry is popped before the reset, so forgetFreed, called by the destructor, finds
// nothing to release.
void TServiceGlobals::Clear()
{
    while (!ServiceList.empty()) {
        TService* s = ServiceList.back();
        s->Destroy();
        std::unique_ptr<TService> owned = std::move(ServiceList.items_.back());
        ServiceList.items_.pop_back();
        owned.reset();
    }
}

TService* TServiceGlobals::Find(int id) const
{
    // Should two services share an ID, the first in list order is returned.
    for (TService* s : ServiceList)
        if (s->ID == id)
            return s;
    return nullptr;
}

void TServiceGlobals::forgetFreed(TService* service)
{
    // Called from the destructor, so only the address is compared and the dying object is not
    // used. After Delete or Clear the entry is already gone and this returns here.
    const int i = ServiceList.indexOf(service);
    if (i < 0)
        return;
    // Its owner is the one freeing it: the entry lets go without a second delete.
    (void)ServiceList.items_[size_t(i)].release();
    ServiceList.items_.erase(ServiceList.items_.begin() + i);
    RenumberRows();
}

void TServiceGlobals::RenumberRows()
{
    for (size_t i = 0; i < ServiceList.size(); ++i)
        ServiceList[i]->SGR = int(i) + 1;
}

TServiceGlobals& Services()
{
    return AppContext().Services();
}

// ---- Construction ----

TService::TService()
{
    // NewServiceID and NewServiceFormClass must be set before a service is constructed, because
    // the reads below depend on the section name built from the ID: ID 7 reads Service_7.
    auto& g = Services();
    fmClass = g.NewServiceFormClass;
    ID = g.NewServiceID;
    Sini = QStringLiteral("Service_") + QString::number(ID);
    // Set before the first read, so that a failure below is logged under a usable name.
    Caption = QStringLiteral("Service") + QString::number(ID);
    try {
        svStr(&Caption, QStringLiteral("Name"), QStringLiteral("Service") + QString::number(ID));
        SetDebug(Ini().ReadBool(Sini, QStringLiteral("Debug"), false));
        Caption = Caption.trimmed();
        readKeys();
        readWindow();
        cntServiceID = Ini().ReadInteger(Sini, QStringLiteral("cntServiceID"), 0);
        CheckCNTTime();
    } catch (const std::exception& e) {
        // A failed read is logged and construction goes on with the values read so far.
        Eo(Caption + QStringLiteral(".#Create ") + whatText(e));
    }
    // Only intervals and connections are prepared here. Start sets gTimer running, and only when
    // qServer is set.
    gTimer.setInterval(1000);
    QObject::connect(&gTimer, &QTimer::timeout, this, &TService::TimerEvent);
    qTimer.setInterval(10);
    QObject::connect(&qTimer, &QTimer::timeout, this, &TService::QTimerEvent);
}

TService::~TService()
{
    // Does nothing after Delete or Clear, as Destroy runs its body once. For a service freed
    // directly the unlinking happens here, when the parts of a derived class are already gone.
    Destroy();
    // A service freed without Services().Delete leaves no entry behind either.
    if (HasAppContext())
        Services().forgetFreed(this);
}

void TService::readKeys()
{
    const QString id = QString::number(ID);
    svStr(&ServiceTypeName, QStringLiteral("ServiceType"), QString());
    const QString defLog = QStringLiteral("Service") + id + QStringLiteral(".log");
    svStr(&LogFileName, QStringLiteral("LogFile"), defLog);
    // The cleaned name is used in memory only; the stored key is not rewritten here.
    LogFileName = logBaseName(LogFileName, defLog);
    // Read directly and not through svBool, so it stays out of PropList; ApplyWindowValues saves
    // it instead.
    CanDelete = Ini().ReadBool(Sini, QStringLiteral("CanDelete"), true);
    svBool(&AutoStart, QStringLiteral("AutoStart"), false);
    svBool(&NeedNews, QStringLiteral("NeedNews"), true);
    svInt(&NewsHist, QStringLiteral("NewsHist"), 3);
    svInt(&NewsLive, QStringLiteral("NewsLive"), 3);
    svBool(&NewsTop, QStringLiteral("NewsTop"), true);
    svBool(&NewsPlay, QStringLiteral("NewsPlay"), true);
    svBool(&NewsLast, QStringLiteral("NewsLast"), true);
    NewsStart = NewsLast;
    svStr(&StreamName, QStringLiteral("StreamName"), QString());
    // The flag 1 binds the setting to the number attached to a list item and not to its row, so
    // the choice survives a reordered list.
    svIndex(&SynonymID, QStringLiteral("SynonymID"), 0, 1);
    // A SynonymID of 0 means that none is chosen, and NeedSyn stays null.
    NeedSyn = nullptr;
    if (SynonymID != 0)
        FindSynonym(NeedSyn, SynonymID);
    svBool(&cntConnect, QStringLiteral("cntConnect"), true);
    svInt(&cntCTime, QStringLiteral("cntCTime"), 15);
    // The default is the value just read, so the order of these two calls matters: cntCTime 40
    // with no cntCTimeAlt gives 40 for both.
    svInt(&cntCTimeAlt, QStringLiteral("cntCTimeAlt"), cntCTime);
    svBool(&cntData, QStringLiteral("cntData"), true);
    svInt(&cntDelta1, QStringLiteral("cntDelta1"), 30);
    svInt(&cntDelta1Alt, QStringLiteral("cntDelta1alt"), 120);
    svInt(&cntDelta2, QStringLiteral("cntDelta2"), 60);
    svInt(&cntDelta2Alt, QStringLiteral("cntDelta2alt"), 180);
    svBool(&cntSound, QStringLiteral("cntSound"), true);
    svBool(&cntAlert, QStringLiteral("cntAlert"), true);
    svBool(&cntUp, QStringLiteral("cntUp"), true);
    svBool(&cntSMS, QStringLiteral("cntSms"), false);
    svBool(&cntWinPopup, QStringLiteral("cntWinPopup"), false);
    svBool(&cntService, QStringLiteral("cntService"), false);
    svIndex(&cntServiceID, QStringLiteral("cntServiceID"), 0, 1);
}

void TService::readWindow()
{
    // The watchdog's daily window is stored in GMT and held as local times of day. Conversions
    // go through today's date so that the zone rules of the day apply.
    auto& g = Services();
    const IServerTime& tz = g.Time();
    TIniFile& ini = Ini();
    const TDateTime nowGmt = AppContext().Clock().NowUtc();
    const TDateTime serverDay = DateOf(tz.GmtToGmt1(nowGmt));
    const TDateTime localDay = DateOf(AppContext().Clock().NowLocal());
    // Without stored times the window runs from 6:00 to 19:00 in the zone of GmtToGmt1, turned
    // into GMT on that zone's current date.
    const TDateTime def1 = tz.Gmt1ToGmt(serverDay + 6 * OneHour);
    const TDateTime def2 = tz.Gmt1ToGmt(serverDay + 19 * OneHour);
    TDateTime t1 = 0;
    TDateTime t2 = 0;
    // Written back only when something changes: a start reads the section without a file write.
    bool write = false;
    // The flag tells that the stored times are GMT already. Otherwise they are local and are
    // converted once: 9:00 in a zone two hours ahead becomes 7:00. The flag written below keeps
    // the next start from shifting them again.
    if (ini.ReadBool(Sini, QStringLiteral("TranslateTimeToGmt"), false)) {
        // A missing key yields its default here, so its absence has to be asked for separately to
        // get it written.
        t1 = ini.ReadDateTime(Sini, QStringLiteral("cntTime1"), def1);
        t2 = ini.ReadDateTime(Sini, QStringLiteral("cntTime2"), def2);
        write
            = !ini.ValueExists(Sini, QStringLiteral("cntTime1")) || !ini.ValueExists(Sini, QStringLiteral("cntTime2"));
    } else {
        write = true;
        auto fromLocal = [&](const QString& key, TDateTime def) {
            const TDateTime v = ini.ReadDateTime(Sini, key, 0);
            // Zero stands for a missing value. Like an unusable date it gives def, which is GMT
            // already and must not be converted.
            if (v == 0 || !IsValidDateTime(v))
                return def;
            return tz.LocalToGmt(localDay + TimeOf(v));
        };
        t1 = fromLocal(QStringLiteral("cntTime1"), def1);
        t2 = fromLocal(QStringLiteral("cntTime2"), def2);
    }
    // Covers both branches: an unusable time is replaced by its default and the repaired value is
    // stored.
    if (!IsValidDateTime(t1)) {
        t1 = def1;
        write = true;
    }
    if (!IsValidDateTime(t2)) {
        t2 = def2;
        write = true;
    }
    if (write) {
        // The flag and both times belong together: the flag alone would make the next start take
        // local times for GMT.
        TIniBatch batch(ini);
        ini.WriteBool(Sini, QStringLiteral("TranslateTimeToGmt"), true);
        ini.WriteDateTime(Sini, QStringLiteral("cntTime1"), t1);
        ini.WriteDateTime(Sini, QStringLiteral("cntTime2"), t2);
        batch.Commit();
    }
    const TDateTime gmtDay = DateOf(nowGmt);
    // Only the time of day of the stored value counts. It is put on today's GMT date and the date
    // is cut off again after the shift, so 23:30 GMT becomes 1:30 in a zone two hours ahead.
    cntTime1 = TimeOf(tz.GmtToLocal(gmtDay + TimeOf(t1)));
    cntTime2 = TimeOf(tz.GmtToLocal(gmtDay + TimeOf(t2)));
}

TIniFile& TService::Ini() const
{
    return Services().Ini();
}

void TService::CheckCNTTime()
{
    // Reduces both ends to bare times of day; an unusable value becomes 0, which is midnight.
    cntTime1 = IsValidDateTime(cntTime1) ? TimeOf(cntTime1) : 0;
    cntTime2 = IsValidDateTime(cntTime2) ? TimeOf(cntTime2) : 0;
}

void TService::SetDailyWindow(TDateTime t1Local, TDateTime t2Local)
{
    try {
        // Any date part of the arguments is dropped. The fields stay local while the keys receive
        // GMT, the form readWindow expects: 9:00 in a zone two hours ahead is stored as 7:00.
        cntTime1 = TimeOf(t1Local);
        cntTime2 = TimeOf(t2Local);
        const IServerTime& tz = Services().Time();
        const TDateTime localDay = DateOf(AppContext().Clock().NowLocal());
        TIniBatch batch(Ini());
        Ini().WriteDateTime(Sini, QStringLiteral("cntTime1"), tz.LocalToGmt(localDay + cntTime1));
        Ini().WriteDateTime(Sini, QStringLiteral("cntTime2"), tz.LocalToGmt(localDay + cntTime2));
        batch.Commit();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".SetDailyWindow ") + whatText(e));
    }
}

TDateTime TService::NewsFrom() const
{
    // The day from which NewsHist trading days reach today (today counted when it is a weekday);
    // no history days give tomorrow.
    const TDateTime limit = TradeDays(std::min(NewsHist, 3650), AppContext().Clock().NowLocal());
    TDateTime value = Ini().ReadFloat(Sini, QStringLiteral("NewsDT"), limit);
    if (value == 0 || !IsValidDateTime(value))
        value = limit;
    // With history days set, the stored date may not lie before the limit: with the limit at day
    // 100, a stored day 98 is raised to 100 and a stored day 103 stays. With NewsHist at 0 or
    // below an older stored date is kept.
    if (NewsHist > 0 && limit > value)
        value = limit;
    return value;
}

void TService::WriteNewsDT(TDateTime value)
{
    // An unusable date is dropped without a message and the stored one stays.
    if (IsValidDateTime(value))
        Ini().WriteFloat(Sini, QStringLiteral("NewsDT"), value);
}

QRect TService::FormPlacement(const QSize& screen)
{
    TIniFile& ini = Ini();
    // Centres a frame of 550 by 600: a screen of 1920 by 1080 gives left 685 and top 240.
    const QRect def((screen.width() - 550) / 2, (screen.height() - 600) / 2, 550, 600);
    // The first call for a section replaces any stored placement with this default. The flag then
    // lets later calls read what WriteFormPlacement saved.
    if (!ini.ReadBool(Sini, QStringLiteral("ResetFormSize"), false)) {
        TIniBatch batch(ini);
        ini.WriteBool(Sini, QStringLiteral("ResetFormSize"), true);
        WriteFormPlacement(def);
        batch.Commit();
    }
    QRect r(ini.ReadInteger(Sini, QStringLiteral("SW_Left"), def.left()),
        ini.ReadInteger(Sini, QStringLiteral("SW_Top"), def.top()),
        ini.ReadInteger(Sini, QStringLiteral("SW_Width"), def.width()),
        ini.ReadInteger(Sini, QStringLiteral("SW_Height"), def.height()));
    // Hand-edited sizes are bounded.
    r.setWidth(std::clamp(r.width(), 550, 10000));
    r.setHeight(std::clamp(r.height(), 600, 10000));
    return r;
}

void TService::WriteFormPlacement(const QRect& frame)
{
    TIniFile& ini = Ini();
    TIniBatch batch(ini);
    ini.WriteInteger(Sini, QStringLiteral("SW_Left"), frame.left());
    ini.WriteInteger(Sini, QStringLiteral("SW_Top"), frame.top());
    ini.WriteInteger(Sini, QStringLiteral("SW_Width"), frame.width());
    ini.WriteInteger(Sini, QStringLiteral("SW_Height"), frame.height());
    batch.Commit();
}

int TService::LoadPageIndex(const QString& pageControl, int pageCount) const
{
    const int index = Ini().ReadInteger(Sini, pageControl, 0);
    // An index outside the present pages falls back to the first: a stored 5 with a pageCount of 4
    // gives 0.
    return index >= 0 && index < pageCount ? index : 0;
}

void TService::SavePageIndex(const QString& pageControl, int index)
{
    if (!Sini.isEmpty() && !pageControl.isEmpty())
        Ini().WriteInteger(Sini, pageControl, index);
}

QString ShortestFloatText(float value)
{
    char buf[64];
    // Writes the shortest decimal that reads back as the same float, independent of the locale:
    // 0.1f gives 0.1, where the same value widened to double would need 0.10000000149011612.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return r.ec == std::errc() ? QString::fromLatin1(buf, r.ptr - buf) : QString::number(double(value));
}

// ---- Settings registry ----

void TService::PropAdd(TPropField value, const QString& name, quint8 propType)
{
    RProp p;
    // Only the address is kept, so the field must live as long as PropList. Its type has to fit
    // propType, because Show and Apply fetch it with std::get, which throws on a mismatch.
    p.AValue = value;
    p.PropType = propType;
    // Show compares this lower-case name with the control names, and Apply uses it as the ini key.
    p.Name = name.toLower().left(32);
    PropList.push_back(std::move(p));
}

void TService::svBool(bool* value, const QString& name, bool def)
{
    *value = Ini().ReadBool(Sini, name, def);
    PropAdd(value, name, ptBool);
}

void TService::svInt(int* value, const QString& name, int def)
{
    *value = Ini().ReadInteger(Sini, name, def);
    PropAdd(value, name, ptInt);
}

void TService::svStr(QString* value, const QString& name, const QString& def)
{
    *value = Ini().ReadString(Sini, name, def);
    PropAdd(value, name, ptStr);
}

void TService::svFloat(float* value, const QString& name, float def)
{
    // Checked as a double before narrowing, because casting a value beyond the float range is
    // undefined. NaN, infinity or 1e40 gives def.
    const double v = Ini().ReadFloat(Sini, name, def);
    *value = (std::isfinite(v) && std::fabs(v) <= 3.4e38) ? float(v) : def;
    PropAdd(value, name, ptFloat);
}

void TService::svIndex(int* value, const QString& name, int def, quint8 flag)
{
    *value = Ini().ReadInteger(Sini, name, def);
    PropAdd(value, name, ptIndex);
    // Goes to the entry PropAdd has just appended. True means that the field holds the item's
    // attached number, false that it holds the row.
    PropList.back().b1 = flag != 0;
}

void TService::Show(IServiceForm* frm)
{
    // Null detaches the form, after which Apply changes no field.
    fm = frm;
    if (!frm)
        return;
    try {
        std::vector<RProp*> work;
        work.reserve(PropList.size());
        // Controls bound by an earlier form are forgotten first. The work list points into
        // PropList, which must not grow while the list is in use.
        for (RProp& p : PropList) {
            p.Control = nullptr;
            work.push_back(&p);
        }
        const QList<QObject*> controls = frm->BindableControls();
        for (QObject* c : controls) {
            if (!c)
                continue;
            // The two-letter prefix of the control name is cut off: edNewsHist gives newshist,
            // which matches the setting NewsHist.
            const QString key = c->objectName().toLower().mid(2);
            auto it = std::find_if(work.begin(), work.end(), [&](const RProp* p) { return p->Name == key; });
            if (it != work.end()) {
                (*it)->Control = c;
                // A matched setting leaves the work list, so it takes one control only, and what
                // remains are the settings without a control.
                work.erase(it);
            }
        }
        if (!frm->StandIn())
            for (const RProp* p : work)
                Eo(Caption + QStringLiteral(". ") + QStringLiteral("Не найден элемент: ") + p->Name);
        for (RProp& p : PropList) {
            QObject* c = p.Control;
            if (!c)
                continue;
            // Caught for each setting, so that one failure does not keep the others from being
            // shown.
            try {
                switch (p.PropType) {
                case ptBool:
                    frm->SetChecked(c, *std::get<bool*>(p.AValue));
                    break;
                case ptInt:
                    frm->SetText(c, QString::number(*std::get<int*>(p.AValue)));
                    break;
                case ptStr:
                    frm->SetText(c, *std::get<QString*>(p.AValue));
                    break;
                case ptFloat:
                    frm->SetText(c, f2s(2, *std::get<float*>(p.AValue)));
                    break;
                case ptIndex: {
                    const int value = *std::get<int*>(p.AValue);
                    const int count = frm->ItemCount(c);
                    // By attached number, the first equal item is selected and without a match the
                    // selection is left alone. By row, a value outside the list selects row 0.
                    if (p.b1) {
                        for (int i = 0; i < count; ++i)
                            if (frm->ItemObject(c, i) == value) {
                                frm->SetItemIndex(c, i);
                                break;
                            }
                    } else {
                        frm->SetItemIndex(c, (value >= 0 && value < count) ? value : 0);
                    }
                    break;
                }
                default:
                    Eo(Caption + QStringLiteral(".#Show: ") + QStringLiteral("Тип свойства неверный."));
                }
            } catch (const std::exception& e) {
                Eo(Caption + QStringLiteral(".#ShowProp: ") + whatText(e));
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Show.: ") + whatText(e));
    }
}

void TService::Apply()
{
    // Raised before the form is checked, so it is set even when no form is open.
    Services().MainIniReload = true;
    IServiceForm* frm = fm;
    if (!frm)
        return;
    try {
        TIniFile& ini = Ini();
        TIniBatch batch(ini);
        for (RProp& p : PropList) {
            QObject* c = p.Control;
            // A setting without a control keeps both its field and its stored value.
            if (!c)
                continue;
            try {
                switch (p.PropType) {
                case ptBool: {
                    bool& v = *std::get<bool*>(p.AValue);
                    v = frm->Checked(c);
                    ini.WriteBool(Sini, p.Name, v);
                    break;
                }
                case ptInt: {
                    int& v = *std::get<int*>(p.AValue);
                    const QString text = frm->Text(c).trimmed();
                    bool ok = false;
                    const int typed = text.toInt(&ok);
                    // Text such as 12a, an empty text or a number too large for int leaves the
                    // field unchanged. SetRefused then gets the kept value, and after a good input
                    // an empty string. The key is written in either case.
                    if (ok) {
                        v = typed;
                        frm->SetRefused(c, QString());
                    } else {
                        lg(Caption + TrShown(QStringLiteral(".Apply: неверное число в поле ")) + p.Name
                            + QStringLiteral(": ") + text.left(40));
                        frm->SetRefused(c, QString::number(v));
                    }
                    ini.WriteInteger(Sini, p.Name, v);
                    break;
                }
                case ptStr: {
                    QString& v = *std::get<QString*>(p.AValue);
                    v = frm->Text(c);
                    // The database is a file (no trailing separator); the history folder is a folder.
                    if (p.Name == QLatin1String("basefile"))
                        ini.WriteString(Sini, p.Name, CheckRelativPath_write(v, false));
                    else if (p.Name == QLatin1String("histpath"))
                        ini.WriteString(Sini, p.Name, CheckRelativPath_write(v, true));
                    else {
                        // Recognised by the field's address and not by its name. A typed path is
                        // cut to its file name, and an empty entry becomes the default name,
                        // Service5.log for ID 5.
                        if (&v == &LogFileName)
                            v = logBaseName(
                                v, QStringLiteral("Service") + QString::number(ID) + QStringLiteral(".log"));
                        ini.WriteString(Sini, p.Name, v);
                    }
                    break;
                }
                case ptFloat: {
                    float& v = *std::get<float*>(p.AValue);
                    const QString text = frm->Text(c);
                    try {
                        // On a bad number s2f throws before the assignment, so the old value
                        // survives, is passed to SetRefused and is written again.
                        v = s2f(text);
                        frm->SetRefused(c, QString());
                    } catch (const std::exception&) {
                        lg(Caption + TrShown(QStringLiteral(".Apply: неверное число в поле ")) + p.Name
                            + QStringLiteral(": ") + text.left(40));
                        frm->SetRefused(c, ShortestFloatText(v));
                    }
                    ini.WriteString(Sini, p.Name, ShortestFloatText(v));
                    break;
                }
                case ptIndex: {
                    const int count = frm->ItemCount(c);
                    // An empty list offers no choice to read, so the field and the key stay as
                    // they are.
                    if (count <= 0)
                        break;
                    int index = frm->ItemIndex(c);
                    if (index < 0 || index >= count)
                        index = 0;
                    int& v = *std::get<int*>(p.AValue);
                    // With attached numbers 10, 20, 30 and row 1 selected, v becomes 20 when b1 is
                    // set and 1 otherwise. No selection counts as row 0.
                    v = p.b1 ? frm->ItemObject(c, index) : index;
                    ini.WriteInteger(Sini, p.Name, v);
                    break;
                }
                default:
                    Eo(Caption + QStringLiteral(".#Apply: ") + QStringLiteral("Тип свойства неверный."));
                }
            } catch (const std::exception& e) {
                Eo(Caption + QStringLiteral(".#Apply: ") + whatText(e));
            }
        }
        // Reached even when single settings failed, since their exceptions are caught inside the
        // loop.
        batch.Commit();
        // SynonymID may have just changed, so the old pointer is dropped and looked up again.
        NeedSyn = nullptr;
        if (SynonymID != 0)
            FindSynonym(NeedSyn, SynonymID);
        NewsStart = NewsLast;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Apply: ") + whatText(e));
    }
}

void TService::ApplyWindowValues(bool canDelete, int synonymID)
{
    try {
        // Works without a form and bypasses PropList.
        CanDelete = canDelete;
        SynonymID = synonymID;
        TIniFile& ini = Ini();
        TIniBatch batch(ini);
        ini.WriteBool(Sini, QStringLiteral("CanDelete"), CanDelete);
        ini.WriteInteger(Sini, QStringLiteral("SynonymID"), SynonymID);
        batch.Commit();
        NeedSyn = nullptr;
        if (SynonymID != 0)
            FindSynonym(NeedSyn, SynonymID);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".ApplyWindowValues: ") + whatText(e));
    }
}

void TService::Default(const QString& SynonymName, const QString& pStreamName, bool takesQuotes)
{
    try {
        TIniFile& ini = Ini();
        // The key marks a section that has been set up before; its settings are then left alone,
        // so the defaults are applied once.
        if (ini.ReadBool(Sini, QStringLiteral("ServiceCreate"), false))
            return;
        TIniBatch batch(ini);
        ini.WriteBool(Sini, QStringLiteral("ServiceCreate"), true);
        if (!pStreamName.isEmpty()) {
            StreamName = pStreamName;
            // Kept in the section, so the stream survives the next start.
            ini.WriteString(Sini, QStringLiteral("StreamName"), StreamName);
        }
        if (!SynonymName.isEmpty()) {
            const QString upper = NameUpperCase(SynonymName);
            // The comparison is made on upper-case names and stops at the first match. Without a
            // match the earlier choice stays.
            for (const auto& syn : AppContext().Symbols().SynonymList())
                if (syn->UpperName() == upper) {
                    NeedSyn = syn.get();
                    SynonymID = syn->ID;
                    ini.WriteInteger(Sini, QStringLiteral("SynonymID"), SynonymID);
                    break;
                }
        }
        TService* dm = Services().srNetClientDM;
        // The link is stored in this service's own section under the ID of dm and made live by
        // AddClient. A service is not linked to itself or linked twice.
        if (takesQuotes && dm && dm != this && !dm->HasClient(this)) {
            ini.WriteInteger(Sini, QStringLiteral("Client1"), dm->ID);
            ini.WriteInteger(Sini, QStringLiteral("ClientCount"), 1);
            dm->AddClient(this);
        }
        batch.Commit();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Default ") + whatText(e));
    }
}

void TService::MakeForm()
{
    try {
        // A service has one form at a time; while it is open, the factory is not called again.
        if (fm)
            return;
        auto& g = Services();
        // Set before the factory runs, so that code building the form can already find its service
        // there.
        g.CurrentService = this;
        if (g.FormFactory)
            fm = g.FormFactory(*this, fmClass);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Show: ") + whatText(e));
    }
}

bool TService::GetDebug() const
{
    // The program's LogMode alone decides; FDebug plays no part in the answer.
    return AppContext().LogMode != glmMinimum;
}

void TService::SetDebug(bool fValue)
{
    FDebug = fValue;
}

// ---- Running ----

void TService::Start()
{
    try {
        TimerStop = false;
        Status = 1;
        ManualStart = RStart == 0;
        // Sent after Status is set, so that a slot sees the service as running.
        Q_EMIT StatusChanged(this);
        if (qServer)
            gTimer.start();
        // A monotonic clock keeps the waiting times right when the system time is changed. Both
        // waits begin at the start, not at the last connection of an earlier run.
        const int64_t now = AppContext().Clock().MonotonicMs();
        cntConnectTime = now;
        cntDataTime = now;
        SetConnected(false);
        // During a restart the Alt times are kept, so their waits span several restarts; a fresh
        // start begins them anew.
        if (!flRestart) {
            cntDataTimeAlt = now;
            cntConnectTimeAlt = now;
        }
        lgd(QStringLiteral("Сервис запущен"), glmMinimum);
        DStart = AppContext().Clock().NowLocal();
        QuotePostCount = 0;
        BlockNDAlert = false;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Start ") + whatText(e));
    }
}

void TService::Stop()
{
    try {
        Status = 0;
        Q_EMIT StatusChanged(this);
        SetFQuote(false);
        FNews = false;
        // A pass on the stack sees Status 0 when it returns and does not re-arm the timer.
        gTimer.stop();
        TimerStart = false;
        if (QuotePostCount > 0)
            lg(QStringLiteral("Поступило котировок после запуска сервиса: %1").arg(QuotePostCount));
        lgd(QStringLiteral("Сервис остановлен"), glmMinimum);
        SetComment(QString());
        ManualStart = false;
        // With flRestart set, RStart and the reserve are left untouched, so the reserve keeps
        // running across a restart. Otherwise it is stopped together with this service.
        if (!flRestart) {
            RStart = 0;
            if (RStartID > 0) {
                lgd(QStringLiteral("Остановка резервного сервиса"), glmMinimum);
                StopReserv();
            }
        }
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop ") + whatText(e));
    }
}

void TService::TimerEvent()
{
    // The pass may end with this object deleted. The guard is then null and no member may be
    // touched.
    QPointer<TService> self(this);
    // Counts nested passes, and a value above zero makes Delete defer the freeing.
    ++inPass_;
    try {
        Timer();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#TimerCall: ") + whatText(e));
    }
    if (!self)
        return;
    --inPass_;
    // Steps queued during the pass have waited for it; only the outermost pass schedules them.
    if (inPass_ == 0 && !afterPass_.empty())
        scheduleAfterPass();
}

void TService::AfterPass(std::function<void()> step)
{
    if (!step || fDestroy)
        return;
    afterPass_.push_back(std::move(step));
    // One shot runs the whole list, so only the first queued step has to schedule it. During a
    // pass TimerEvent does so at its end.
    if (inPass_ == 0 && afterPass_.size() == 1)
        scheduleAfterPass();
}

void TService::scheduleAfterPass()
{
    // Deferred: the steps run from the event loop, never inside the pass that asked for them.
    QTimer::singleShot(0, this, [this] {
        if (inPass_ > 0)
            return; // the pass on the stack schedules them again when it returns
        std::vector<std::function<void()>> steps;
        // The list is swapped out, so a step may queue further steps without disturbing the loop;
        // they land in the emptied afterPass_ and get a shot of their own.
        steps.swap(afterPass_);
        QPointer<TService> self(this);
        // Keeps the service alive when a step calls Delete on it, as the freeing is then left to
        // the event loop.
        ++busy_;
        for (auto& step : steps) {
            if (fDestroy)
                break;
            try {
                step();
            } catch (const std::exception& e) {
                Eo(Caption + QStringLiteral(".#AfterPass: ") + whatText(e));
            }
        }
        if (self)
            --busy_;
    });
}

void TService::Timer()
{
    try {
        // The pass itself checks the trading week.
        if (Status == 1)
            WatchdogPass();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Timer: ") + whatText(e));
    }
    // Checked again because the pass may have stopped or destroyed the service. Starting the timer
    // anew counts the full interval from the end of the pass.
    if (Status == 1 && !fDestroy)
        gTimer.start();
    else
        TimerStop = true;
    TimerStart = true;
}

void TService::SetTimerInterval(int ms)
{
    // At least 1 ms, because a QTimer with interval 0 fires on every turn of the event loop.
    gTimer.setInterval(std::max(1, ms));
}

void TService::DDEData(const QString&, const QString&, const QString&, const QString&) { }

void TService::WorkWeekChange() { }

void TService::SetConnected(bool Value)
{
    // Only the change to connected is logged. Repeating true still refreshes both times below,
    // while false leaves them at the last moment the connection was reported.
    if (Value && !cntConnected)
        lgtc(QStringLiteral("Связь установлена"));
    cntConnected = Value;
    if (Value) {
        const int64_t now = AppContext().Clock().MonotonicMs();
        cntConnectTime = now;
        cntConnectTimeAlt = now;
    }
}

void TService::SetComment(const QString& Value)
{
    if (Value == FComment)
        return;
    FComment = Value;
    Q_EMIT CommentChanged(this);
}

void TService::SetFQuote(bool Value)
{
    // A nonzero FlQuoteTM counts as a change even when the lamp keeps its value, because it is
    // cleared here.
    const bool changed = FlQuote != Value || FlQuoteTM != 0;
    FlQuote = Value;
    FlQuoteTM = 0;
    if (changed)
        Q_EMIT QuoteLampChanged(this);
}

void TService::SetIndex(int Value)
{
    fIndex = Value;
}

void TService::Destroy()
{
    // Delete, Clear and the destructor may each come here. The flag is set before any work, so a
    // repeated or nested call returns at once.
    if (destroyed_)
        return;
    destroyed_ = true;
    try {
        // Written only when the key is missing or differs, which spares the file a needless write.
        if (!Ini().ValueExists(Sini, QStringLiteral("Debug"))
            || Ini().ReadBool(Sini, QStringLiteral("Debug"), false) != FDebug)
            Ini().WriteBool(Sini, QStringLiteral("Debug"), FDebug);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Destroy ") + whatText(e));
    }
    if (fm) {
        MustClose = true;
        IServiceForm* form = fm;
        // Cleared before the form is told, so that anything it triggers finds no form attached.
        fm = nullptr;
        try {
            form->ServiceGone();
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".#Destroy.FreeForm: ") + whatText(e));
        }
    }
    try {
        // The reserve this service started is released before the service leaves the lists.
        if (RStartID > 0)
            releaseReserve();
        QuoteTerm = true;
        // From here on AfterPass refuses new steps and a running loop of steps ends.
        fDestroy = true;
        unlinkEverywhere();
        qTimer.stop();
        gTimer.stop();
        QuoteList.clear();
        // Steps still waiting are dropped; a shot already scheduled finds an empty list.
        afterPass_.clear();
        Status = 0;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Destroy ") + whatText(e));
    }
}

void TService::unlinkEverywhere()
{
    auto& g = Services();
    // The other services hold plain pointers to this one in three lists, and an entry left there
    // would dangle once it is freed.
    for (TService* s : g.ServiceList) {
        if (s == this)
            continue;
        erase(s->qClientList, this);
        erase(s->nClientList, this);
        erase(s->RClientList, this);
    }
    // Failing services that relayed this reserve no longer hold it.
    for (TService* s : RClientList)
        if (s != this && s->RStartID == ID)
            s->RStartID = 0;
    qClientList.clear();
    nClientList.clear();
    RClientList.clear();
    // The shared pointers are cleared for the same reason; pointers to other services stay.
    if (g.srNetClientDM == this)
        g.srNetClientDM = nullptr;
    if (g.CurrentService == this)
        g.CurrentService = nullptr;
}

// ---- Log ----

void TService::lg(const QString& s)
{
    try {
        // Sent before the file is written, so listeners get the line even if writing fails. They
        // receive it without the time stamp.
        Q_EMIT LogLine(s);
        const TDateTime now = AppContext().Clock().NowLocal();
        const QString line = FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), now) + QStringLiteral("  ") + s;
        WriteLog(line, LogFileName,
            QStringLiteral("Log файл относится к сервису: ") + Caption + QStringLiteral(" ID ") + QString::number(ID));
    } catch (...) {
        // The service log never fails its caller.
    }
}

void TService::lgt(const QString& s)
{
    // Below glmMaximum the line goes to the listeners only and not to the log file.
    if (AppContext().LogMode >= glmMaximum) {
        lg(s);
        return;
    }
    try {
        Q_EMIT LogLine(s);
    } catch (...) {
    }
}

void TService::lgd(const QString& s, TGlobalLogMode fMinLogMode)
{
    // Both conditions must hold. GetDebug is false at glmMinimum, so even a line that asks for
    // glmMinimum is written only in another mode.
    if (AppContext().LogMode >= fMinLogMode && GetDebug())
        lg(s);
}

void TService::lgc(const QString& s)
{
    lg(s);
    SetComment(s);
}

void TService::lgcd(const QString& s)
{
    lgd(s, glmMinimum);
    // The comment changes even when the log mode suppresses the line.
    SetComment(s);
}

void TService::lgtc(const QString& s)
{
    lgt(s);
    SetComment(s);
}

QStringList TService::HexDumpLines(const QString& Comment, const char* buf, int Len, const QString& stamp)
{
    QStringList lines;
    // The header comes first in any case and is the only line for a null buffer or a length of 0
    // or less.
    lines << Comment + QStringLiteral(" size ") + QString::number(Len) + u' ' + stamp;
    if (!buf || Len <= 0)
        return lines;
    static const char hex[] = "0123456789ABCDEF";
    for (int pos = 0; pos < Len; pos += 16) {
        // The last row takes the rest: a Len of 20 gives rows of 16 and 4 bytes.
        const int n = std::min(16, Len - pos);
        QString h;
        QString t;
        h.reserve(48);
        for (int i = 0; i < n; ++i) {
            // Must be unsigned: a plain char may be negative from 128 up, and the shift would then
            // index outside hex. The byte 79 gives 4 and 15, printed as 4F.
            const auto b = static_cast<unsigned char>(buf[pos + i]);
            h += QLatin1Char(hex[b >> 4]);
            h += QLatin1Char(hex[b & 15]);
            h += u' ';
            // Codes below 32 become dots, so that a line break in the data cannot split the row.
            t += b < 32 ? QChar(u'.') : QChar(char16_t(b));
        }
        // Sixteen bytes take three characters each, 48 in all; a shorter row is padded to that,
        // which keeps the text column aligned.
        lines << h.leftJustified(48, u' ') + QStringLiteral("  ") + t;
    }
    return lines;
}

void TService::lgh(const QString& Comment, const char* buf, int Len)
{
    try {
        lg(QString());
        // Taken once, so the header shows a single time for the whole dump.
        const QString stamp = FormatDateTime(QStringLiteral("dd.MM.yyyy HH:mm:ss"), AppContext().Clock().NowLocal());
        for (const QString& line : HexDumpLines(Comment, buf, Len, stamp))
            lg(line);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("lgh: ") + Comment + QStringLiteral(": ") + whatText(e));
    }
}

void TService::Eo(const QString& s)
{
    // The error log comes first, so the error is recorded before lg calls its listeners.
    LogError(s);
    lg(s);
}

void TService::Error(const char* method, const std::exception& e)
{
    Eo(Caption + u'.' + QLatin1String(method) + u' ' + whatText(e));
}

// ---- Free functions ----

bool ServiceStopped(const TService* S)
{
    // Null counts as stopped, which makes this the exact opposite of ServiceWorking.
    return !S || S->Status != 1;
}

bool ServiceWorking(const TService* S)
{
    return S && S->Status == 1;
}

QString ServiceCaption(const TService* S, const QString& Default, bool Cut)
{
    if (!S)
        return Default;
    QString c = S->Caption;
    // Default also sets the greatest length: with Default Service, the caption QuoteServer is cut
    // to QuoteSe.
    if (Cut && c.size() > Default.size())
        c.truncate(Default.size());
    return c;
}

bool FindService(int ID, TService*& S)
{
    // Cleared first, so the caller holds null whenever the answer is false. The context is checked
    // because Services() goes through it.
    S = nullptr;
    if (!HasAppContext())
        return false;
    S = Services().Find(ID);
    return S != nullptr;
}
