#pragma once
// The service base: every data source and data sink of the program is a TService.
//
// A service has a numeric ID and a settings section "Service_<ID>" in Marrowind.ini. Its
// settings are read into fields at construction and registered (svBool ... svIndex) under
// their keys; the settings window binds each to the control whose object name, lower-cased and
// without its two-letter prefix, equals the key (Show), and writes them back (Apply). The
// service runs a service timer (gTimer, 1000 ms unless the service sets its own period) whose
// passes run the virtual Timer, and a queue timer (qTimer, 10 ms) that runs only while the
// quote inbox holds quotes. State, lamps, status text and log lines are announced by signals
// that the services grid and the settings window listen to; the service never calls a window.
//
// Lifetime: services are owned by the framework (TServiceGlobals::ServiceList, one
// std::unique_ptr each); everyone else holds raw non-owning pointers or QPointers. Deleting a
// service unlinks it first (Destroy, then out of ServiceList) and frees it afterwards, so its
// destructor finds no list that still names it. Destroy() unlinks a service from every other
// service's lists and frees its queued quotes; it is idempotent and the destructor runs it.
// Nothing here waits or pumps the event loop: Stop sets the state at once, and a pass already on
// the stack sees Status 0 when it returns.
#include "model/mn_Const.h"
#include "services/sr_OpenBar.h"
#include "services/sr_QuoteRoad.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <variant>
#include <vector>

class TService;
class TIniFile;
class IServerTime;

/// The log detail of a debug line (compared with the program's LogMode 0..2).
enum TGlobalLogMode { glmMinimum = 0, glmNormal = 1, glmMaximum = 2 };

/// Types of a registered setting.
enum TPropType : quint8 { ptBool = 0, ptInt = 1, ptStr = 2, ptFloat = 3, ptIndex = 4 };

/// The service's field a setting binds, typed: ptBool a bool, ptInt and ptIndex an int, ptStr
/// a QString, ptFloat a float. Reading it as another type raises (std::bad_variant_access),
/// which the binding logs; it never reinterprets memory.
using TPropField = std::variant<bool*, int*, QString*, float*>;

/// One registered setting: the service's field, its INI key (lower case, at most 32
/// characters) and, while a settings window is shown, the control bound to it.
struct RProp {
    TPropField AValue;
    QPointer<QObject> Control;
    quint8 PropType = ptBool;
    /// Combo box: the field holds the selected item's object value (an ID), not its index.
    bool b1 = false;
    QString Name;
};

/// The settings window as the service sees it. The window implements it over its widgets;
/// the service only holds control objects and asks for their values. Controls are identified
/// by their QObject (their objectName gives the key).
class IServiceForm {
public:
    virtual ~IServiceForm() = default;
    /// The window itself (its liveness is watched through it).
    virtual QObject* FormObject() = 0;
    /// The bindable controls of the window's pages, in walk order.
    virtual QList<QObject*> BindableControls() = 0;
    virtual bool Checked(QObject* control) const = 0;
    virtual void SetChecked(QObject* control, bool value) = 0;
    /// The text of an edit, a file or folder edit, or a combo box.
    virtual QString Text(QObject* control) const = 0;
    virtual void SetText(QObject* control, const QString& value) = 0;
    /// Combo boxes: item count, selected index (-1 none), and an item's object value.
    virtual int ItemCount(QObject* control) const = 0;
    virtual int ItemIndex(QObject* control) const = 0;
    virtual void SetItemIndex(QObject* control, int index) = 0;
    virtual int ItemObject(QObject* control, int index) const = 0;
    /// The service goes: the window drops its reference and closes.
    virtual void ServiceGone() = 0;
    /// Set on the base window shown in place of a service's own window that is not built: it
    /// holds the common settings only, so its missing controls are not reported.
    virtual bool StandIn() const { return false; }
    /// Tells the user at the control that its text was refused and keptValue kept, or clears
    /// that mark (empty keptValue) when the control's value was taken.
    virtual void SetRefused(QObject* control, const QString& keptValue)
    {
        (void)control;
        (void)keptValue;
    }
};

/// Creates a service's settings window from its window class name ("TfrmRND"). The window
/// part of the program installs one; without it MakeForm makes nothing.
using TServiceFormFactory = std::function<IServiceForm*(TService& service, const QString& formClass)>;

/// The services in services-grid order. The list owns each service (std::unique_ptr) and reads
/// as a list of raw, non-owning TService pointers: `for (TService* s : Services().ServiceList)`.
/// Only TServiceGlobals changes it (Add, Delete, Clear, Take, Move).
class TServiceList {
    using TItems = std::vector<std::unique_ptr<TService>>;

public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TService*;
        using difference_type = std::ptrdiff_t;
        using pointer = TService* const*;
        using reference = TService*;
        const_iterator() = default;
        explicit const_iterator(TItems::const_iterator it)
            : it_(it)
        {
        }
        TService* operator*() const { return it_->get(); }
        const_iterator& operator++()
        {
            ++it_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++it_;
            return old;
        }
        bool operator==(const const_iterator& other) const { return it_ == other.it_; }

    private:
        TItems::const_iterator it_;
    };

    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    TService* operator[](size_t index) const { return items_[index].get(); }
    TService* front() const { return items_.front().get(); }
    TService* back() const { return items_.back().get(); }
    /// Index of service in the list, -1 when it is not there (compares addresses only).
    int indexOf(const TService* service) const;
    bool contains(const TService* service) const { return indexOf(service) >= 0; }

private:
    friend class TServiceGlobals;
    TItems items_;
};

/// The framework's process-wide values, owned by the application context (AppContext().Services()).
class TServiceGlobals : public QObject {
    Q_OBJECT
public:
    TServiceGlobals();
    ~TServiceGlobals() override;
    TServiceGlobals(const TServiceGlobals&) = delete;
    TServiceGlobals& operator=(const TServiceGlobals&) = delete;

    /// Every existing service in services-grid order (owned: see Add, Delete, Clear).
    TServiceList ServiceList;
    /// The ID and window class the next constructed service takes.
    int NewServiceID = 0;
    QString NewServiceFormClass;
    /// The service whose settings window is being created.
    QPointer<TService> CurrentService;
    /// The preset quote-server client, to which a new service subscribes by default.
    QPointer<TService> srNetClientDM;
    /// Where finished one-minute bars go (the quote database's service while it exists).
    IBarSink* BarSink = nullptr;
    TServiceFormFactory FormFactory;

    /// Set by every posted quote; the tray icon's animation reads and clears it.
    bool QuoteActivity = false;
    /// Set when a service wrote its settings (the main timer reopens the settings file).
    bool MainIniReload = false;

    /// Marrowind.ini of the work folder: the program's settings object once set (SetIni, not
    /// owned; it must outlive the services), else one opened on first use.
    TIniFile& Ini();
    void SetIni(TIniFile* ini);
    /// Time conversions (the system's zones unless a test sets others).
    const IServerTime& Time();
    void SetTime(std::unique_ptr<IServerTime> time);

    /// Appends a service to ServiceList, which owns it from then on, and sets its SGR. Returns
    /// the service (null and nothing added for null or a service already listed).
    TService* Add(std::unique_ptr<TService> service);
    /// The same for a service just made with new: the list adopts it.
    TService* Add(TService* service);
    /// Destroys a service: unlinks it everywhere, removes it from ServiceList and then frees it
    /// (after the current pass when it is inside its own timer pass).
    void Delete(TService* service);
    /// Deletes every service, the last first.
    void Clear();
    /// Removes a service from ServiceList without freeing it and hands it to the caller (null
    /// when it is not listed); the rows are renumbered.
    std::unique_ptr<TService> Take(TService* service);
    /// Moves the service at index from to index to (both in range) and renumbers the rows.
    void Move(size_t from, size_t to);
    /// The first service of ServiceList with that ID, nullptr when none.
    TService* Find(int id) const;
    /// Sets every service's SGR to its index + 1.
    void RenumberRows();

    /// The random sources' walk values (GBPUSD, EURUSD, AUDUSD, USDCHF, USDJPY), shared by all.
    float RndWalk[5] = {0, 0, 0, 0, 0};

Q_SIGNALS:
    /// A quote changed a symbol's day values (the quote grids repaint its row).
    void DayQuoteChanged(int symbolID);

private:
    friend class TService;
    /// A listed service is being freed by someone other than the list (its destructor runs):
    /// drops its entry without freeing it again.
    void forgetFreed(TService* service);
    std::unique_ptr<TIniFile> ownIni_;
    TIniFile* ini_ = nullptr;
    std::unique_ptr<IServerTime> time_;
};

/// The framework values of the current application context.
TServiceGlobals& Services();

class TService : public QObject {
    Q_OBJECT
public:
    /// Takes Services().NewServiceID and NewServiceFormClass and reads the section's keys.
    TService();
    ~TService() override;

    // ---- Fields (names as stored and shown) ----
    bool FDebug = false;
    /// The settings window while it exists.
    IServiceForm* fm = nullptr;
    QString fmClass;
    QString Caption;
    /// The registered settings, in registration order.
    std::vector<RProp> PropList;
    int fIndex = 0;
    /// Local time of the last Start.
    TDateTime DStart = 0;
    bool FirstRun = false;
    bool AutoStart = false;
    bool AutoStartEn = true;
    bool MustClose = true;
    int ID = 0;
    QString ServiceName;
    /// "Service_" + ID.
    QString Sini;
    /// 1 working, 0 stopped.
    int Status = 0;
    /// On a reserve: how many failing services hold it as their reserve.
    int RStart = 0;
    /// On a failing service: ID of the reserve it started, 0 when none.
    int RStartID = 0;
    bool FlQuote = false;
    int FlQuoteTM = 0;
    bool FNews = false;
    QString FComment;
    bool CanDelete = true;
    bool OnlyOne = false;
    bool qServer = false;
    bool nServer = false;
    /// Row in the services grid (index in ServiceList + 1).
    int SGR = 0;
    TSynonym* NeedSyn = nullptr;
    int SynonymID = 0;
    /// The quote inbox, oldest first.
    std::deque<std::unique_ptr<TQuote>> QuoteList;
    bool QuoteWork = false;
    bool QuoteTerm = false;
    /// The failing services for which this one runs as reserve.
    std::vector<TService*> RClientList;
    /// The services that receive this service's quotes / news.
    std::vector<TService*> qClientList;
    std::vector<TService*> nClientList;
    /// 0: takes no quotes; 1: takes quotes from the sources ticked in its settings.
    int NeedData = 0;
    int Tick = 1;
    QString StreamName;
    bool NewsClient = false;
    int QuoteLive = 0;
    bool NeedNews = true;
    int NewsHist = 3;
    int NewsLive = 3;
    bool NewsTop = true;
    bool NewsPlay = true;
    bool NewsLast = true;
    bool NewsStart = true;
    bool NewsStartFL = false;
    bool History = false;
    int HistBar = 0;
    bool ManualStart = false;
    bool fDestroy = false;
    /// A service-timer pass has completed since the last Stop.
    bool TimerStart = false;
    /// A pass has seen the service stopped (cleared by Start).
    bool TimerStop = false;

    // Watchdog settings.
    bool cntConnect = true;
    int cntCTime = 15;
    int cntCTimeAlt = 15;
    bool cntData = true;
    /// The daily window as local times of day (stored in GMT).
    TDateTime cntTime1 = 0;
    TDateTime cntTime2 = 0;
    int cntDelta1 = 30;
    int cntDelta2 = 60;
    int cntDelta1Alt = 120;
    int cntDelta2Alt = 180;
    bool cntSound = true;
    bool cntAlert = true;
    bool cntUp = true;
    bool cntSMS = false;
    bool cntWinPopup = false;
    bool cntService = false;
    int cntServiceID = 0;
    /// Watchdog clocks: monotonic milliseconds (AppContext().Clock().MonotonicMs()).
    int64_t cntConnectTime = 0;
    int64_t cntDataTime = 0;
    int64_t cntDataTimeAlt = 0;
    int64_t cntConnectTimeAlt = 0;
    bool cntConnected = false;
    bool cntUseAlt = false;
    bool cntEquStream = false;
    bool MustConnect = false;
    bool MustData = false;
    bool SaveBlock = false;
    int SaveBlockNum = 0;
    int SaveBlockSes = 0;
    /// True while the watchdog restarts the service.
    bool flRestart = false;
    bool Reserv = false;
    int ReservStart = 0;
    bool LogEnable = true;
    bool LogSave = true;
    bool LogEnd = false;
    /// Base name of the log file in Log/.
    QString LogFileName;
    QTimer gTimer;
    QTimer qTimer;
    QString ServiceTypeName;
    /// Quotes accepted since the last Start.
    int QuotePostCount = 0;
    /// Lines about quotes refused for their prices: one per symbol per minute.
    TQuoteLogLimit BadPriceLog;
    bool SkipFirst = false;
    int TimerEventID = 0;
    bool IgnorWorkWeek = false;
    bool CanMakeAlert = true;
    /// No-data alerts are blocked (holiday notice); cleared by Start.
    bool BlockNDAlert = false;

    // ---- Settings ----
    /// Registers a setting read from the section with its default (see RProp).
    void PropAdd(TPropField value, const QString& name, quint8 propType);
    void svBool(bool* value, const QString& name, bool def);
    void svInt(int* value, const QString& name, int def);
    void svStr(QString* value, const QString& name, const QString& def);
    void svFloat(float* value, const QString& name, float def);
    void svIndex(int* value, const QString& name, int def, quint8 flag);
    /// The section's settings file.
    TIniFile& Ini() const;

    /// Binds the window's controls to the registered settings and fills them. Reports each
    /// setting without a control once ("Не найден элемент: ").
    virtual void Show(IServiceForm* frm);
    /// Reads the bound controls back into the fields and writes the keys. A number that does
    /// not parse keeps the field's old value.
    virtual void Apply();
    /// The settings window's values beside the bound ones: CanDelete and the synonym, written
    /// to the section, and NeedSyn looked up again.
    void ApplyWindowValues(bool canDelete, int synonymID);
    /// First-run defaults of a new service (only while ServiceCreate is False): its synonym, its
    /// stream name and, unless takesQuotes is false, a subscription to the preset client.
    void Default(const QString& SynonymName, const QString& pStreamName, bool takesQuotes = true);
    /// Creates the settings window when there is none.
    void MakeForm();
    virtual bool GetDebug() const;
    virtual void SetDebug(bool fValue);

    // ---- Running ----
    virtual void Start();
    virtual void Stop();
    /// One pass of the service timer; overrides disable gTimer first, do their work and call the
    /// base last (also when their work failed).
    virtual void Timer();
    virtual void DDEData(const QString& Server, const QString& Topic, const QString& Item, const QString& Data);
    virtual void WorkWeekChange();
    /// Unlinks the service from every list, stops the reserve it started, frees queued quotes
    /// and open bars, closes the window. Idempotent.
    void Destroy();
    /// Sets the service timer's period (1000 ms by default).
    void SetTimerInterval(int ms);
    /// Whether a service-timer pass of this service is on the stack.
    bool InTimerPass() const { return inPass_ > 0; }
    /// Runs step after the current timer pass (at once, deferred, when no pass is running);
    /// it does not run when the service is destroyed first.
    void AfterPass(std::function<void()> step);

    void SetConnected(bool Value);
    void SetComment(const QString& Value);
    void SetFQuote(bool Value);
    void SetIndex(int Value);
    /// Keeps the watchdog's daily window as two times of day. A window whose start lies after
    /// its end crosses midnight (users east of server time have such windows) and is kept so.
    void CheckCNTTime();
    /// Sets the daily window from local times of day and writes it in GMT.
    void SetDailyWindow(TDateTime t1Local, TDateTime t2Local);
    /// The time news are wanted from: NewsDT of the section, or TradeDays (NewsHist, today) when
    /// that is missing, or older while NewsHist is above 0.
    TDateTime NewsFrom() const;
    void WriteNewsDT(TDateTime value);
    /// The settings window's placement keys: written the first time (centred 550 x 600 on a
    /// screen of that size), then read.
    QRect FormPlacement(const QSize& screen);
    void WriteFormPlacement(const QRect& frame);
    /// The page last shown in a page control (0 when out of range).
    int LoadPageIndex(const QString& pageControl, int pageCount) const;
    void SavePageIndex(const QString& pageControl, int index);
    virtual void LoadControlSettings() { }
    virtual void SaveControlSettings() { }

    // ---- Watchdog and reserves (the base Timer runs WatchdogPass) ----
    void WatchdogPass();
    void AlertRestart(const QString& S);
    void AlertRestartAlt(const QString& S);
    /// An own quote arrived: data clocks renewed, the reserve released.
    void HaveData();
    void StopReserv();
    void SmartRestart();

    // ---- Quote road ----
    /// A new quote stamped with this service's ID and stream.
    virtual void QuoteCreate(std::unique_ptr<TQuote>& NQuote);
    /// Resolves, counts, updates day values, fans a copy out to every working subscriber and
    /// frees the quote (RQuote is empty afterwards, except after an internal error).
    virtual void QuotePost(std::unique_ptr<TQuote>& RQuote);
    /// Handles one inbox quote; the caller owns and frees it. Base: relays a copy.
    virtual void QuoteProcess(std::unique_ptr<TQuote>& PQuote);
    /// Updates the symbol's day values.
    void DayQuote(const TQuote& PQuote);
    /// Subscribes client to this service's quotes (idempotent; never this service itself).
    void AddClient(TService* client);
    void RemoveClient(TService* client);
    bool HasClient(const TService* client) const;

    /// One entry of the source list of a settings window.
    struct TSourceItem {
        QString Caption;
        int ID = 0;
        bool Checked = false;
    };
    /// The other services that provide quotes or news, ticked when this one takes their quotes.
    std::vector<TSourceItem> SourceItems() const;
    /// Applies a source list: subscribes and unsubscribes, writes Client<k> and ClientCount.
    void SaveSources(const std::vector<TSourceItem>& items);

    // ---- Log ----
    void lg(const QString& s);
    void lgt(const QString& s);
    void lgd(const QString& s, TGlobalLogMode fMinLogMode = glmMinimum);
    void lgc(const QString& s);
    void lgcd(const QString& s);
    void lgtc(const QString& s);
    void lgh(const QString& Comment, const char* buf, int Len);
    /// Error log, then the service log.
    void Eo(const QString& s);
    /// The lines lgh writes after its empty line (for tests and tools).
    static QStringList HexDumpLines(const QString& Comment, const char* buf, int Len, const QString& stamp);

Q_SIGNALS:
    /// Status changed (the grid repaints the state cell and refreshes its buttons).
    void StatusChanged(TService* service);
    void CommentChanged(TService* service);
    void QuoteLampChanged(TService* service);
    /// Something of the service's row changed (reserve counts, caption).
    void RowChanged(TService* service);
    /// A line for the settings window's log memo.
    void LogLine(const QString& line);

protected:
    /// "<Caption>." + method + " " + message through Eo.
    void Error(const char* method, const std::exception& e);

public:
    /// One pass of the service timer (its timeout handler): runs Timer inside an error guard,
    /// then the steps asked for with AfterPass, deferred.
    void TimerEvent();
    /// One pass of the queue timer: hands every inbox quote, oldest first, to QuoteProcess and
    /// frees it; stops the queue timer when the inbox is empty.
    void QTimerEvent();

private:
    void readKeys();
    void readWindow();
    void unlinkEverywhere();
    /// Releases the reserve this service started (RStartID), whatever the settings say.
    void releaseReserve();
    void scheduleAfterPass();
    void showLastQuote(const TQuote& q);
    int lastQuoteSymbol_ = 0;
    float lastQuoteBid_ = 0;
    float lastQuoteAsk_ = 0;
    bool lastQuotePending_ = false;

    int inPass_ = 0;
    /// Own callbacks on the stack (queue pass, deferred steps): a delete then waits for them.
    int busy_ = 0;
    std::vector<std::function<void()>> afterPass_;
    bool destroyed_ = false;
    friend class TServiceGlobals;
};

/// The shortest text that reads back as the same single ("0.1", not 0.100000001490116).
QString ShortestFloatText(float value);

/// True when S is missing or not working.
bool ServiceStopped(const TService* S);
/// True when S exists and works.
bool ServiceWorking(const TService* S);
/// S's caption, or Default when S is missing; with Cut, a longer caption is cut to Default's length.
QString ServiceCaption(const TService* S, const QString& Default, bool Cut = false);
/// The first service of ServiceList with that ID.
bool FindService(int ID, TService*& S);
