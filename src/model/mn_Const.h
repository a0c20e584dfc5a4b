#pragma once
// The shared model types: symbols, synonyms (naming schemes), quotes and the index array, and
// the built-in symbol table.
//
// The fields that the look-up indexes of TSymbolModel (mn_Symbols.h) key on (a symbol's name,
// upper name and deleted mark; a link's name and symbol; every ID) are read-only here: they
// change only through TSymbolModel, which keeps its indexes in step. Every other field is a
// plain public field.
#include "model/mn_DateTime.h"
#include "model/mn_FileOperations.h"

#include <QHash>
#include <QString>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

class TSymbolModel;
class TIniFile;
/// One loaded day of the quote database (defined by the store).
struct RldDay;

/// Raised by the model for a refused value (negative price, unusable name, index beyond limit).
class EModelError : public std::runtime_error {
public:
    explicit EModelError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

/// The one upper-case rule of symbol and synonym names: character by character, keeping the
/// length (so a position in the name stays a position in its upper case), Cyrillic included.
QString NameUpperCase(const QString& name);
/// Whether a name can be stored in a "^" record and an INI line: no "^", CR, LF or NUL.
bool IsStorableName(const QString& name);
/// Raises EModelError for a name that IsStorableName refuses.
void CheckStorableName(const QString& name);
/// Clamps a stored decimals count to what a price format can use (0..15).
int ClampDecimals(int decimals);

/// The highest index TAr accepts.
constexpr int TArIndexLimit = 4000000;

/// Raises the array's failure text (kept out of the template).
[[noreturn]] void TArPutFailed(int index, const void* item, const QString& message);

/// A growable array of pointers indexed by an integer ID (symbols by ID, days by day number).
/// It never owns its items.
template <class T> class TAr {
public:
    /// The pointer at index; nullptr outside 0..Count-1.
    T* Get(int index) const
    {
        if (index < 0 || index >= Count())
            return nullptr;
        return List[size_t(index)];
    }
    T* operator[](int index) const { return Get(index); }
    /// Stores item at index, growing the array (new entries nullptr). A negative index stores
    /// nothing; an index above TArIndexLimit raises EModelError.
    void Put(int index, T* item)
    {
        if (index < 0)
            return;
        try {
            if (index > TArIndexLimit)
                throw EModelError(QStringLiteral("TAR.PUT: Index=%1 memory limit").arg(index));
            if (index >= Count()) {
                const size_t need = size_t(index) + 1;
                if (need > List.capacity())
                    List.reserve(std::max(need, List.capacity() * 2));
                List.resize(need, nullptr);
            }
            List[size_t(index)] = item;
        } catch (const std::exception& e) {
            TArPutFailed(index, item, whatText(e));
        }
    }
    int Count() const { return int(List.size()); }
    void Clear() { List.clear(); }

private:
    std::vector<T*> List;
};

class TIDObject {
public:
    explicit TIDObject(int id)
        : ID(id)
    {
    }
    virtual ~TIDObject() = default;
    TIDObject(const TIDObject&) = delete;
    TIDObject& operator=(const TIDObject&) = delete;

    /// Fixed at creation: the lists are indexed by it.
    const int ID;
};

/// One symbol with its day values.
class TSymbolBasic : public TIDObject {
public:
    explicit TSymbolBasic(int id);
    ~TSymbolBasic() override;

    /// Display name, as written in the symbols file.
    const QString& Name() const { return name_; }
    /// NameUpperCase(Name): the key of every look-up.
    const QString& UpperName() const { return upperName_; }
    /// The user deleted the symbol since the program started.
    bool Deleted() const { return deleted_; }

    QString Comment;
    /// Upper-case name in the "DUNMEADE" synonym, "" when it has none there.
    QString DMName;
    int CategoryID = 0;
    int ExchangeID = 0;
    /// 1 when the user may delete the symbol.
    int CanDelete = 0;
    /// Decimals as stored (set through SetRound); Decimals() is the usable count.
    int FRound = 0;
    QString TextFormat;
    float OnePoint = 1.0f;
    float Last = 0;
    float fBID = 0;
    float fASK = 0;
    float LastBID = 0;
    float LastASK = 0;
    float SendBid = 0;
    float SendAsk = 0;
    TDateTime SendDT = 0;
    int QBaseMin = 0;
    int QBaseMax = 0;
    /// Loaded days of the quote database by day number (the store owns the records).
    TAr<RldDay> DayList;
    float DayBid = 0;
    float DayAsk = 0;
    float DayLastBid = 0;
    float DayLastAsk = 0;
    float DayO = 0;
    float DayH = 0;
    float DayL = 0;
    /// Local time of the day's last quote.
    TDateTime DayDT = 0;
    /// The server-time day of DayDT.
    TDateTime DayDT1 = 0;
    QString DayStream;
    QString DaySource;
    int Status = 0;
    int StatusFly = 0;
    int ChartFly = 0;

    float Bid() const { return fBID; }
    float Ask() const { return fASK; }
    /// Raise EModelError "Invalid Symbol.BID value" / "Invalid Symbol.ASK value" for a negative
    /// or non-finite price (the caller drops that quote); otherwise the old value moves to
    /// LastBID / LastASK.
    void SetBid(float value);
    void SetAsk(float value);
    int Round() const { return FRound; }
    /// Stores the decimals as given and sets TextFormat and OnePoint from them (clamped to 0..15).
    void SetRound(int value);
    /// FRound clamped to 0..15, for formatting prices.
    int Decimals() const { return ClampDecimals(FRound); }

    /// Reads this symbol's [Symbol] record from the symbols file and builds its links in the
    /// model's synonyms. Logs its own failures and keeps what it read before them.
    virtual void Load(TIniFile& symIni, TSymbolModel& model);

private:
    friend class TSymbolModel;
    QString name_;
    QString upperName_;
    bool deleted_ = false;
    /// Set while the symbol is in a model's SymbolList.
    TSymbolModel* owner_ = nullptr;
};

/// The class created for every symbol.
class TSymbol : public TSymbolBasic {
public:
    using TSymbolBasic::TSymbolBasic;
};

/// A symbol's name in one synonym.
class TSymLink {
public:
    const QString& Name() const { return name_; }
    const QString& UpperName() const { return upperName_; }
    /// Not owned; symbols outlive links.
    TSymbolBasic* Symbol() const { return symbol_; }

private:
    friend class TSymbolModel;
    QString name_;
    QString upperName_;
    TSymbolBasic* symbol_ = nullptr;
};

/// One naming scheme: the names by which a service calls the symbols.
class TSynonym : public TIDObject {
public:
    /// Raises EModelError for a name that cannot be stored.
    TSynonym(int id, const QString& name, int canDelete = 1);

    const QString& Name() const { return name_; }
    const QString& UpperName() const { return upperName_; }
    int CanDelete = 1;
    /// The links, owned, in the order they were added.
    const std::vector<std::unique_ptr<TSymLink>>& SymList() const { return symList_; }
    /// The first link of that upper-case name whose symbol is not deleted (O(1)).
    TSymLink* FindLink(const QString& upperName) const { return byName_.value(upperName, nullptr); }
    /// The symbol's first link in this synonym, nullptr when it has none (O(1)).
    TSymLink* LinkOf(const TSymbolBasic* symbol) const { return bySymbol_.value(symbol, nullptr); }

private:
    friend class TSymbolModel;
    QString name_;
    QString upperName_;
    std::vector<std::unique_ptr<TSymLink>> symList_;
    QHash<QString, TSymLink*> byName_;
    /// The first link of each symbol.
    QHash<const TSymbolBasic*, TSymLink*> bySymbol_;
};

/// One quote on the quote road.
class TQuote {
public:
    /// DT is stamped with the current GMT time, QType 1, everything else zero or empty.
    TQuote();

    TSymbolBasic* Symbol = nullptr;
    QString SymbolName;
    int SymbolID = 0;
    /// ID of the posting service.
    int Service = 0;
    /// GMT.
    TDateTime DT = 0;
    quint8 QType = 1;
    float Value1 = 0;
    float Value2 = 0;
    float Value3 = 0;
    QString FStream;
    QString Expire;
    QString Expire2;
    TDateTime ExpireDT = 0;
    /// How many relays passed the quote on (a bound against relays that feed each other).
    quint8 Hops = 0;

    const QString& Stream() const { return FStream; }
    /// "stream^expiry" is split into FStream and Expire; a value without "^" is the stream.
    void SetStream(const QString& value);
};

/// One row of the built-in symbol table.
struct TBuiltinSymbol {
    const char* ShortName;
    const char* DescriptionRu;
    const char* DescriptionEn;
    quint16 Round;
    const char* StdName;
    /// The lower, the more often the symbol is quoted.
    qint32 TickRank;
};

constexpr int BuiltinSymbolCount = 75;
/// The built-in symbols in display order (texts UTF-8).
extern const TBuiltinSymbol BuiltinSymbols[BuiltinSymbolCount];
/// 0-based row whose ShortName equals upperName, -1 when none.
int BuiltinRowOf(const QString& upperName);

/// Lists of owned objects: every object is freed, then the list is emptied.
template <class T> void ObjectsListClearFree(std::vector<std::unique_ptr<T>>& list)
{
    for (auto& item : list)
        item.reset();
    list.clear();
}
