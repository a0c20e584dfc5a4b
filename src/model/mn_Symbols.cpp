/*
 * Loads, owns and changes the symbols, the synonyms and the links between them, and keeps hash
 * indexes that answer as a walk of the lists would. InitSynonym has to run before InitSymbol,
 * because a symbol's record adds links only to synonyms already listed; LoadDayData comes last, as
 * it fills listed symbols. Records pass through AddSymbol and ApplySymbolRecord into SetSymbolName
 * and AddLink, which also serve later edits. Changes to names, links and deleted marks update the
 * object first and then repair the affected index keys.
 */
#include "model/mn_Symbols.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"
#include "model/mn_Tools.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const QString SecMain = QStringLiteral("Main");
const QString SecSymbol = QStringLiteral("Symbol");
const QString SecSynonym = QStringLiteral("Synonym");
const QString SecDayData = QStringLiteral("DayData");
// Compared exactly with upperName_, so both have to stay in upper case.
const QString DunmeadeName = QStringLiteral("DUNMEADE");
const QString SignalName = QStringLiteral("SIGNAL");

/// A decimal integer as the stored records hold it; raises the usual conversion message.
int strToInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw EModelError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

// Gives 0 for empty or malformed text instead of raising, so a record without its sixth field
// still loads.
int strToIntOr0(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

/// The ID a record key stands for: canonical positive decimal text ("7", not "07" or "+7").
int keyId(const QString& key)
{
    bool ok = false;
    const int v = key.toInt(&ok);
    // toInt alone would accept "07"; comparing with the number's own text keeps two spellings from
    // standing for one ID. "2147483648" overflows int and gives 0, the mark for no ID.
    if (!ok || v <= 0 || QString::number(v) != key)
        return 0;
    return v;
}

/// The IDs 1..maxId that have a key in the section, ascending. Walking the keys rather than
/// 1..maxId keeps a damaged counter from costing a loop of two billion reads.
std::vector<int> recordIds(const TIniFile& ini, const QString& section, int maxId)
{
    std::vector<int> ids;
    for (const QString& key : ini.ReadSection(section)) {
        const int id = keyId(key);
        if (id > 0 && id <= maxId)
            ids.push_back(id);
    }
    // Keys read as 10, 9, 9 become 9, 10: unique drops neighbours only, so it needs the sort.
    // readCounter relies on the last ID being the highest.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

/// A write of the loaders: a refused write is logged and loading goes on.
void writeBack(TIniFile& ini, const QString& section, const QString& key, const QString& value)
{
    try {
        ini.WriteString(section, key, value);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("%1 [%2] %3: %4").arg(ini.FileName(), section, key, whatText(e)));
    }
}

/// A [Main] counter (SymbolID, SynonymID): the highest ID given out. A value that is no
/// number, lies outside 0..TArIndexLimit or below the highest record ID of the section is
/// logged and replaced (in the file too) by that highest record ID, so that loading sees every
/// record and a new ID never overwrites one.
int readCounter(TIniFile& ini, const QString& key, const QString& section, const QString& who)
{
    const QString text = ini.ReadString(SecMain, key, QString()).trimmed();
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    const bool inRange = ok && v >= 0 && v <= TArIndexLimit;
    // The limit is the widest allowed, not v, or records above a low counter would go unnoticed. A
    // counter of 5 with a record 9 becomes 9; the text "abc" with records up to 3 becomes 3.
    const std::vector<int> ids = recordIds(ini, section, TArIndexLimit);
    const int top = ids.empty() ? 0 : ids.back();
    // Missing text leaves v at 0, which passes without a log entry only when the section has no
    // records.
    if ((inRange || text.isEmpty()) && v >= top)
        return int(v);
    const int used = std::max(inRange ? int(v) : 0, top);
    LogError(TrShown(QStringLiteral("%1: %2 [Main] %3=%4 не покрывает записи; используется %5"))
                 .arg(who, ini.FileName(), key, text)
                 .arg(used));
    writeBack(ini, SecMain, key, QString::number(used));
    return used;
}

void logRecordFailure(const QString& prefix, const QString& message, const QString& record)
{
    LogError(prefix + message);
    AddMainLog(record);
}
} // namespace

TSymbolModel::TSymbolModel(QObject* parent)
    : QObject(parent)
{
}

TSymbolModel::~TSymbolModel()
{
    Clear();
}

// The synonyms go before the symbols because their links hold plain pointers to symbols. owner_ is
// reset first, so no symbol names this model as its owner while it is being freed.
void TSymbolModel::Clear()
{
    synonymById_.clear();
    ObjectsListClearFree(synonyms_);
    byName_.clear();
    position_.clear();
    symbolIndex_.Clear();
    for (auto& s : symbols_)
        s->owner_ = nullptr;
    ObjectsListClearFree(symbols_);
}

// ---- look-ups

bool TSymbolModel::FindSymbol(const TSynonym* synonym, TSymbolBasic*& symbol, const QString& upperName) const
{
    if (synonym) {
        const TSymLink* link = synonym->FindLink(upperName);
        symbol = link ? link->Symbol() : nullptr;
    } else {
        symbol = byName_.value(upperName, nullptr);
    }
    return symbol != nullptr;
}

bool TSymbolModel::FindSynonym(TSynonym*& synonym, int id) const
{
    synonym = synonymById_.value(id, nullptr);
    return synonym != nullptr;
}

QString TSymbolModel::GetSymbolName(const TSynonym* synonym, const TSymbolBasic* symbol) const
{
    if (!symbol)
        return QString();
    if (!synonym)
        return symbol->UpperName();
    const TSymLink* link = synonym->bySymbol_.value(symbol, nullptr);
    return link ? link->UpperName() : QString();
}

// ---- index upkeep

void TSymbolModel::refreshSymbolKey(const QString& upperName)
{
    // Walks the list for the first live symbol of that name, or removes the key when none is left.
    // This serves a symbol giving up a name; one gaining a name goes through offerSymbolKey, which
    // needs no walk.
    if (upperName.isEmpty())
        return;
    for (const auto& s : symbols_) {
        if (!s->deleted_ && s->upperName_ == upperName) {
            byName_.insert(upperName, s.get());
            return;
        }
    }
    byName_.remove(upperName);
}

// The symbol takes its key when that is free or held further down the list: at position 2 it
// displaces a holder at 5, but not one at 1. Both need an entry in position_, because a missing
// one reads as 0, the front of the list.
void TSymbolModel::offerSymbolKey(TSymbolBasic* symbol)
{
    if (symbol->owner_ != this || symbol->deleted_ || symbol->upperName_.isEmpty())
        return;
    const auto it = byName_.constFind(symbol->upperName_);
    if (it == byName_.cend() || position_.value(it.value()) > position_.value(symbol))
        byName_.insert(symbol->upperName_, symbol);
}

// Links of deleted symbols are passed over, so a later link of the same name can answer. The old
// pointer in byName_ is overwritten or removed without being followed, so its link may already be
// freed.
void TSymbolModel::refreshLinkKey(TSynonym& synonym, const QString& upperName)
{
    if (upperName.isEmpty())
        return;
    for (const auto& l : synonym.symList_) {
        if (l->upperName_ == upperName && l->symbol_ && !l->symbol_->deleted_) {
            synonym.byName_.insert(upperName, l.get());
            return;
        }
    }
    synonym.byName_.remove(upperName);
}

// Unlike refreshLinkKey, this ignores the deleted mark, so GetSymbolName still gives a deleted
// symbol's name in the synonym.
void TSymbolModel::refreshLinkSymbol(TSynonym& synonym, const TSymbolBasic* symbol)
{
    if (!symbol)
        return;
    for (const auto& l : synonym.symList_) {
        if (l->symbol_ == symbol) {
            synonym.bySymbol_.insert(symbol, l.get());
            return;
        }
    }
    synonym.bySymbol_.remove(symbol);
}

// All positions are set before the first name is offered, because offerSymbolKey compares them.
// symbolIndex_ needs no work: it goes by ID, and the symbols stay where they are in memory.
void TSymbolModel::rebuildSymbolIndexes()
{
    position_.clear();
    byName_.clear();
    for (size_t i = 0; i < symbols_.size(); ++i)
        position_.insert(symbols_[i].get(), int(i));
    for (const auto& s : symbols_)
        offerSymbolKey(s.get());
}

// The names are noted before the erase, since they vanish with the links, and their keys are
// refreshed after it, so another link of the same name takes over or the key goes.
void TSymbolModel::dropLinksTo(const TSymbolBasic* symbol)
{
    for (const auto& syn : synonyms_) {
        QStringList keys;
        auto& list = syn->symList_;
        for (const auto& l : list) {
            if (l->symbol_ == symbol)
                keys << l->upperName_;
        }
        if (keys.isEmpty())
            continue;
        list.erase(
            std::remove_if(list.begin(), list.end(), [&](const auto& l) { return l->symbol_ == symbol; }), list.end());
        syn->bySymbol_.remove(symbol);
        for (const QString& k : keys)
            refreshLinkKey(*syn, k);
    }
}

// With links "A" and "B" to the symbol, in that order, DMName is "B"; once "B" is removed it falls
// back to "A", and with no link left it is empty.
void TSymbolModel::followDMName(const TSynonym& synonym, TSymbolBasic& symbol)
{
    if (synonym.upperName_ != DunmeadeName)
        return;
    // The symbol's last link in the maker's scheme names it, as loading the record gives.
    const auto& list = synonym.symList_;
    const auto it = std::find_if(list.rbegin(), list.rend(), [&](const auto& l) { return l->symbol_ == &symbol; });
    symbol.DMName = it != list.rend() ? (*it)->upperName_ : QString();
}

// ---- changes

TSymbol* TSymbolModel::AddSymbol(std::unique_ptr<TSymbol> symbol)
{
    if (!symbol)
        throw EModelError(QStringLiteral("AddSymbol: no symbol"));
    if (symbol->ID <= 0 || symbol->ID > TArIndexLimit)
        throw EModelError(QStringLiteral("AddSymbol: symbol ID %1 out of range").arg(symbol->ID));
    if (symbol->owner_)
        throw EModelError(QStringLiteral("AddSymbol: symbol %1 is already listed").arg(symbol->ID));
    TSymbol* s = symbol.get();
    symbolIndex_.Put(s->ID, s);
    symbols_.push_back(std::move(symbol));
    // offerSymbolKey ignores a symbol of another owner and compares positions, so both are set
    // before the call. A symbol named before it was listed enters the name index here.
    s->owner_ = this;
    position_.insert(s, int(symbols_.size()) - 1);
    offerSymbolKey(s);
    return s;
}

// The symbol is listed before its record is read, because AddLink refuses a symbol that is not in
// this model.
TSymbol* TSymbolModel::CreateSymbol(int id, TIniFile& symIni)
{
    TSymbol* s = AddSymbol(std::make_unique<TSymbol>(id));
    s->Load(symIni, *this);
    return s;
}

// With mustBeListed false a symbol of no model passes too, so it can be named or marked before
// AddSymbol takes it.
void TSymbolModel::checkOwnSymbol(const TSymbolBasic& symbol, bool mustBeListed) const
{
    if (symbol.owner_ == this || (!mustBeListed && !symbol.owner_))
        return;
    throw EModelError(QStringLiteral("symbol %1 is not in this symbol list").arg(symbol.ID));
}

// Compares addresses, not IDs, because AddSynonym accepts a second synonym with an ID already in
// use.
void TSymbolModel::checkOwnSynonym(const TSynonym& synonym) const
{
    for (const auto& s : synonyms_) {
        if (s.get() == &synonym)
            return;
    }
    throw EModelError(QStringLiteral("synonym %1 is not in this synonym list").arg(synonym.ID));
}

void TSymbolModel::SetSymbolName(TSymbolBasic& symbol, const QString& name)
{
    CheckStorableName(name);
    checkOwnSymbol(symbol, false);
    const QString oldKey = symbol.upperName_;
    symbol.name_ = name;
    symbol.upperName_ = NameUpperCase(name);
    // An unlisted symbol has no key here, and a change of case alone leaves the key as it was.
    if (symbol.owner_ != this || oldKey == symbol.upperName_)
        return;
    // With "X" at positions 3 and 8, renaming the first hands "X" to the second. The new name has
    // to be set by now, or the walk would find this symbol again.
    if (byName_.value(oldKey, nullptr) == &symbol)
        refreshSymbolKey(oldKey);
    offerSymbolKey(&symbol);
}

void TSymbolModel::SetSymbolDeleted(TSymbolBasic& symbol, bool deleted)
{
    checkOwnSymbol(symbol, false);
    if (symbol.deleted_ == deleted)
        return;
    symbol.deleted_ = deleted;
    if (symbol.owner_ == this) {
        if (deleted)
            refreshSymbolKey(symbol.upperName_);
        else
            offerSymbolKey(&symbol);
    }
    // A link's name key depends on its symbol's mark as well: after a deletion another live link
    // may take the name, and after a restore the earliest link gets it back.
    for (const auto& syn : synonyms_) {
        QStringList keys;
        for (const auto& l : syn->symList_) {
            if (l->symbol_ == &symbol)
                keys << l->upperName_;
        }
        for (const QString& k : keys)
            refreshLinkKey(*syn, k);
    }
}

TSynonym* TSymbolModel::AddSynonym(std::unique_ptr<TSynonym> synonym)
{
    if (!synonym)
        throw EModelError(QStringLiteral("AddSynonym: no synonym"));
    TSynonym* s = synonym.get();
    synonyms_.push_back(std::move(synonym));
    // The first synonym of an ID keeps the index entry; a later one is listed but not found by ID.
    if (!synonymById_.contains(s->ID))
        synonymById_.insert(s->ID, s);
    return s;
}

void TSymbolModel::SetSynonymName(TSynonym& synonym, const QString& name)
{
    CheckStorableName(name);
    checkOwnSynonym(synonym);
    synonym.name_ = name;
    synonym.upperName_ = NameUpperCase(name);
}

TSymLink* TSymbolModel::AddLink(TSynonym& synonym, TSymbolBasic& symbol, const QString& name)
{
    CheckStorableName(name);
    checkOwnSymbol(symbol, true);
    checkOwnSynonym(synonym);
    auto link = std::make_unique<TSymLink>();
    link->name_ = name;
    link->upperName_ = NameUpperCase(name);
    link->symbol_ = &symbol;
    TSymLink* l = link.get();
    synonym.symList_.push_back(std::move(link));
    // The new link is last in the list, so a key already present belongs to an earlier live link
    // and stays. A link to a deleted symbol gets no name key until SetSymbolDeleted restores the
    // symbol.
    if (!symbol.deleted_ && !l->upperName_.isEmpty() && !synonym.byName_.contains(l->upperName_))
        synonym.byName_.insert(l->upperName_, l);
    if (!synonym.bySymbol_.contains(&symbol))
        synonym.bySymbol_.insert(&symbol, l);
    if (synonym.upperName_ == DunmeadeName)
        symbol.DMName = l->upperName_; // the new link is the symbol's last one
    return l;
}

void TSymbolModel::SetLink(TSynonym& synonym, TSymLink& link, TSymbolBasic& symbol, const QString& name)
{
    CheckStorableName(name);
    checkOwnSymbol(symbol, true);
    checkOwnSynonym(synonym);
    if (std::none_of(synonym.symList_.begin(), synonym.symList_.end(), [&](const auto& l) { return l.get() == &link; }))
        throw EModelError(QStringLiteral("the link is not in synonym %1").arg(synonym.ID));
    // Kept because four index entries may change: the name given up, the name taken, the symbol
    // left and the symbol now linked. The refreshes read the link from the list again, so they run
    // after it is changed.
    const QString oldKey = link.upperName_;
    TSymbolBasic* oldSymbol = link.symbol_;
    link.name_ = name;
    link.upperName_ = NameUpperCase(name);
    link.symbol_ = &symbol;
    refreshLinkKey(synonym, oldKey);
    refreshLinkKey(synonym, link.upperName_);
    refreshLinkSymbol(synonym, oldSymbol);
    refreshLinkSymbol(synonym, &symbol);
    if (oldSymbol && oldSymbol != &symbol)
        followDMName(synonym, *oldSymbol);
    followDMName(synonym, symbol);
}

void TSymbolModel::RemoveLink(TSynonym& synonym, TSymLink* link)
{
    auto& list = synonym.symList_;
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& l) { return l.get() == link; });
    if (it == list.end())
        return;
    const QString key = link->upperName_;
    TSymbolBasic* symbol = link->symbol_;
    // Keeps the link alive until the function returns, so the index entries pointing to it are
    // replaced before it is freed. A null or foreign link has already returned above.
    std::unique_ptr<TSymLink> owned = std::move(*it);
    list.erase(it);
    refreshLinkKey(synonym, key);
    refreshLinkSymbol(synonym, symbol);
    if (symbol)
        followDMName(synonym, *symbol);
}

// ---- the symbols file

void TSymbolModel::transferFromMainIni(TIniFile& symIni, TIniFile& mainIni)
{
    try {
        // SymbolID doubles as the mark that the transfer is done: it is written below even as "0",
        // so the next start returns here.
        if (!symIni.ReadString(SecMain, QStringLiteral("SymbolID"), QString()).isEmpty())
            return;
        const QString symbolId = mainIni.ReadString(SecMain, QStringLiteral("SymbolID"), QStringLiteral("0"));
        const QString synonymId = mainIni.ReadString(SecMain, QStringLiteral("SynonymID"), QStringLiteral("0"));
        const int symbolMax = std::clamp<qlonglong>(symbolId.trimmed().toLongLong(), 0, TArIndexLimit);
        const int synonymMax = std::clamp<qlonglong>(synonymId.trimmed().toLongLong(), 0, TArIndexLimit);
        TIniBatch batch(symIni);
        try {
            symIni.WriteString(SecMain, QStringLiteral("SymbolID"), symbolId);
            symIni.WriteString(SecMain, QStringLiteral("SynonymID"), synonymId);
            // For a key such as "F7" the F is dropped for the test alone, and the key is copied
            // unchanged. Records above the old counter stay behind: with SymbolID=40 neither 41
            // nor F41 is copied.
            for (const auto& [key, value] : mainIni.ReadSectionValues(SecSymbol)) {
                const int id = keyId(key.startsWith(u'F', Qt::CaseInsensitive) ? key.mid(1) : key);
                if (id > 0 && id <= symbolMax)
                    symIni.WriteString(SecSymbol, key, value);
            }
            for (const auto& [key, value] : mainIni.ReadSectionValues(SecSynonym)) {
                const int id = keyId(key);
                if (id > 0 && id <= synonymMax)
                    symIni.WriteString(SecSynonym, key, value);
            }
        } catch (const std::exception& e) {
            LogError("Main.SymTransfer " + whatText(e));
        }
    } catch (const std::exception& e) {
        LogError("Main.SymTransfer " + whatText(e));
    }
}

void TSymbolModel::InitSynonym(TIniFile& symIni, TIniFile& mainIni)
{
    try {
        // DMName comes from links, and those are freed with the synonyms, so it is emptied for
        // symbols already loaded.
        synonymById_.clear();
        for (const auto& s : symbols_)
            s->DMName.clear();
        ObjectsListClearFree(synonyms_);
        transferFromMainIni(symIni, mainIni);
        Q_EMIT StatusText(QStringLiteral("Загрузка синонимов"));
        const int n = readCounter(symIni, QStringLiteral("SynonymID"), SecSynonym, QStringLiteral("InitSynonym"));
        bool have1 = false, have2 = false;
        for (const int id : recordIds(symIni, SecSynonym, n)) {
            const QString record = symIni.ReadString(SecSynonym, QString::number(id), QString());
            if (record.isEmpty() || record.startsWith(u'*'))
                continue;
            try {
                QString name = GIP(record, 1);
                // IDs 1 and 2 keep their fixed names whatever the record says. If either record is
                // deleted or raises, the default scheme is added after the loop.
                if (id == 1)
                    name = DunmeadeName;
                else if (id == 2)
                    name = SignalName;
                int canDelete = strToInt(GIP(record, 3));
                if (id <= 2)
                    canDelete = 0; // the built-in schemes can never be deleted
                AddSynonym(std::make_unique<TSynonym>(id, name, canDelete));
                have1 = have1 || id == 1;
                have2 = have2 || id == 2;
            } catch (const std::exception& e) {
                logRecordFailure(QStringLiteral("Main.Synonym "), whatText(e), record);
            }
        }
        if (!have1)
            AddSynonym(std::make_unique<TSynonym>(1, DunmeadeName, 0));
        if (!have2)
            AddSynonym(std::make_unique<TSynonym>(2, SignalName, 0));
        // The built-in schemes own IDs 1 and 2 whether or not their records exist: a new
        // synonym takes SynonymID + 1, so the counter never stays below 2.
        if (n < 2)
            writeBack(symIni, SecMain, QStringLiteral("SynonymID"), QStringLiteral("2"));
    } catch (const std::exception& e) {
        LogError("InitSynonym " + whatText(e));
    }
}

// The lambda counts fields from 1 and gives "" past the end, while fields counts from 0: field(6)
// is fields[5]. Steps are not undone on failure, so a bad number in field 3 leaves the new name
// and category in place.
void TSymbolModel::ApplySymbolRecord(TSymbolBasic& symbol, const QString& record, TIniFile* symIni)
{
    QStringList fields = record.split(u'^');
    auto field = [&fields](int n) { return n <= fields.size() ? fields[n - 1] : QString(); };
    QString name = field(1);
    // The "*" marks a deleted record; writing the record back without it keeps the symbol restored
    // in later runs.
    if (name.startsWith(u'*')) {
        name.remove(0, 1);
        fields[0] = name;
        if (symIni)
            writeBack(*symIni, SecSymbol, QString::number(symbol.ID), fields.join(u'^'));
    }
    SetSymbolName(symbol, name);
    symbol.CategoryID = field(2).isEmpty() ? 0 : strToInt(field(2));
    symbol.ExchangeID = field(3).isEmpty() ? 0 : strToInt(field(3));
    // Field 4 has to hold a number even for a built-in symbol, whose value is then replaced by 0.
    symbol.CanDelete = strToInt(field(4));
    const int row = BuiltinRowOf(symbol.UpperName());
    if (row >= 0)
        symbol.CanDelete = 0;
    symbol.SetRound(strToIntOr0(field(6)));
    if (symIni && symbol.UpperName() == QLatin1String("CADJPY")
        && !symIni->ReadBool(SecMain, QStringLiteral("CADJPYRoundCorrected"), false)) {
        // The correction is kept in the record too, or it would last one run only.
        symbol.SetRound(BuiltinSymbols[row].Round);
        while (fields.size() < 6)
            fields << QString();
        fields[5] = QString::number(symbol.FRound);
        writeBack(*symIni, SecSymbol, QString::number(symbol.ID), fields.join(u'^'));
        writeBack(*symIni, SecMain, QStringLiteral("CADJPYRoundCorrected"), QStringLiteral("1"));
    }
    symbol.Comment = field(5);
    // Pairs of synonym ID and link name start at fields[10] and end at the first empty ID. A
    // record from BuiltinSymbolRecord has "1" at 10 with its name at 11, then "2" at 12 with its
    // name at 13. An unknown synonym or an empty name skips just that pair.
    for (qsizetype k = 10; k < fields.size() && !fields[k].isEmpty(); k += 2) {
        const int id = keyId(fields[k]);
        TSynonym* synonym = nullptr;
        if (id <= 0 || !FindSynonym(synonym, id))
            continue;
        const QString linkName = k + 1 < fields.size() ? fields[k + 1] : QString();
        if (!linkName.isEmpty())
            AddLink(*synonym, symbol, linkName);
    }
}

void TSymbolModel::LoadSymbol(TSymbolBasic& symbol, TIniFile& symIni)
{
    loadRecord(symbol, symIni.ReadString(SecSymbol, QString::number(symbol.ID), QString()), symIni);
}

// A failure ends here, and the symbol stays listed with the fields applied before the bad one.
void TSymbolModel::loadRecord(TSymbolBasic& symbol, const QString& record, TIniFile& symIni)
{
    try {
        ApplySymbolRecord(symbol, record, &symIni);
    } catch (const std::exception& e) {
        LogError("TSymbolBasic.Load: " + whatText(e));
    }
}

// The empty tenth field puts the first synonym ID at fields[10], where ApplySymbolRecord looks for
// it; one "^" more or less would shift the links.
QString TSymbolModel::BuiltinSymbolRecord(int row)
{
    const TBuiltinSymbol& b = BuiltinSymbols[row];
    const QString shortName = QString::fromUtf8(b.ShortName);
    return shortName + "^0^0^0^" + QString::fromUtf8(b.DescriptionRu) + "^" + QString::number(b.Round) + "^0^0^0^^1^"
        + QString::fromUtf8(b.StdName) + "^2^" + shortName + " A0-FX";
}

// False means the symbol could not be added. A bad field still gives true, because loadRecord logs
// it and returns.
bool TSymbolModel::loadNewSymbol(int id, TIniFile& symIni, const QString& record, const char* prefix)
{
    try {
        loadRecord(*AddSymbol(std::make_unique<TSymbol>(id)), record, symIni);
        return true;
    } catch (const std::exception& e) {
        logRecordFailure(QString::fromLatin1(prefix), whatText(e), record);
        return false;
    }
}

void TSymbolModel::InitSymbol(TIniFile& symIni)
{
    try {
        Q_EMIT StatusText(QStringLiteral("Загрузка символов"));
        TIniBatch batch(symIni);
        try {
            int n = readCounter(symIni, QStringLiteral("SymbolID"), SecSymbol, QStringLiteral("InitSymbol"));
            std::vector<std::pair<int, QString>> deleted;
            for (const int id : recordIds(symIni, SecSymbol, n)) {
                const QString record = symIni.ReadString(SecSymbol, QString::number(id), QString());
                if (record.isEmpty())
                    continue;
                // Deleted records wait until the live ones are loaded, so a live record with a
                // higher ID can claim the name: with "*X" at 3 and "X" at 12, record 3 stays
                // deleted.
                if (record.startsWith(u'*'))
                    deleted.emplace_back(id, record);
                else
                    loadNewSymbol(id, symIni, record, "Portfolio1: ");
            }
            // A deleted built-in symbol comes back, unless a symbol of that name is loaded.
            for (const auto& [id, record] : deleted) {
                const QString upper = NameUpperCase(GIP(record, 1).mid(1));
                if (BuiltinRowOf(upper) >= 0 && !byName_.contains(upper))
                    loadNewSymbol(id, symIni, record, "Portfolio2: ");
            }
            for (int row = 0; row < BuiltinSymbolCount; ++row) {
                if (byName_.contains(QString::fromUtf8(BuiltinSymbols[row].ShortName)))
                    continue;
                // n runs on from the counter: with SymbolID=40 the first missing symbol gets 41,
                // the next 42. At the limit the exception skips the ordering below, and the
                // symbols loaded so far keep their loading order.
                if (n >= TArIndexLimit)
                    throw EModelError(QStringLiteral("no symbol ID left for %1").arg(BuiltinSymbols[row].ShortName));
                ++n;
                const QString record = BuiltinSymbolRecord(row);
                // A file that cannot be written still gives the symbol for this run.
                writeBack(symIni, SecSymbol, QString::number(n), record);
                writeBack(symIni, SecMain, QStringLiteral("SymbolID"), QString::number(n));
                loadNewSymbol(n, symIni, record, "Portfolio1: ");
            }
            // The built-in symbols first, in table order; then the rest as loaded.
            std::vector<std::unique_ptr<TSymbol>> ordered;
            ordered.reserve(symbols_.size());
            for (int row = 0; row < BuiltinSymbolCount; ++row) {
                const QString shortName = QString::fromUtf8(BuiltinSymbols[row].ShortName);
                // Moving a symbol out leaves null in symbols_, so both loops test s. A second
                // symbol of the same built-in name is not taken here and follows with the rest.
                for (auto& s : symbols_) {
                    if (s && s->upperName_ == shortName) {
                        ordered.push_back(std::move(s));
                        break;
                    }
                }
            }
            for (auto& s : symbols_) {
                if (s)
                    ordered.push_back(std::move(s));
            }
            symbols_ = std::move(ordered);
            // The reordering changed the positions, and with them which of two symbols of one name
            // comes first.
            rebuildSymbolIndexes();
        } catch (const std::exception& e) {
            LogError("Main.Portfolio " + whatText(e));
        }
    } catch (const std::exception& e) {
        LogError("Main.Portfolio " + whatText(e));
    }
    // Reached after a failure as well, so the panel is hidden even when loading stopped early.
    Q_EMIT StatusText(QString());
    Q_EMIT SymbolsLoaded();
}

bool TSymbolModel::IsDayDataName(const QString& name)
{
    // A key must survive the INI line: no "=", no comment or section start, no outer blanks.
    return !name.isEmpty() && IsStorableName(name) && !name.contains(u'=') && !name.startsWith(u';')
        && !name.startsWith(u'[') && name.trimmed() == name;
}

namespace {
// LoadDayData and SaveDayData pick these by index, 0 to 4 for prices and 5 for the time, so the
// order matters to both.
const char* const DayKeys[] = {"_Bid", "_Ask", "_Open", "_High", "_Low", "_DTime"};

/// A stored day price: finite, not negative and within single precision, else 0 (logged).
float dayPrice(const TIniFile& ini, const QString& key)
{
    const double v = ini.ReadFloat(SecDayData, key, 0);
    const float f = float(v);
    // Both forms are tested because 1e39 is finite as a double but too large for a float. A
    // missing key reads as 0 and is not logged.
    if (std::isfinite(v) && std::isfinite(f) && v >= 0)
        return f;
    LogError(
        TrShown(QStringLiteral("LoadDayData: %1 [DayData] %2 - не цена; используется 0")).arg(ini.FileName(), key));
    return 0;
}
} // namespace

void TSymbolModel::LoadDayData(TIniFile& symIni, TDateTime localToGmt1Offset)
{
    for (const auto& s : symbols_) {
        try {
            const QString name = s->Name();
            if (!IsDayDataName(name))
                continue;
            s->DayBid = dayPrice(symIni, name + DayKeys[0]);
            s->DayAsk = dayPrice(symIni, name + DayKeys[1]);
            s->DayO = dayPrice(symIni, name + DayKeys[2]);
            s->DayH = dayPrice(symIni, name + DayKeys[3]);
            s->DayL = dayPrice(symIni, name + DayKeys[4]);
            TDateTime dt = symIni.ReadDateTime(SecDayData, name + DayKeys[5], 0);
            if (!IsValidDateTime(dt) || dt < 0) {
                LogError(TrShown(QStringLiteral("LoadDayData: %1 [DayData] %2 - не дата; используется 0"))
                             .arg(symIni.FileName(), name + DayKeys[5]));
                dt = 0;
            }
            s->DayDT = dt;
            // A zero time means no data and stays 0 without the offset. Otherwise the shift may
            // cross midnight: 45000.95 with an offset of 0.125 is 45001.075, so the day is 45001.
            s->DayDT1 = dt == 0 ? 0 : DateOf(dt + localToGmt1Offset);
        } catch (const std::exception& e) {
            LogError("LoadDayData: " + s->Name() + ": " + whatText(e));
        }
    }
    Q_EMIT DayDataLoaded();
}

void TSymbolModel::SaveDayData(TIniFile& symIni)
{
    try {
        TIniBatch batch(symIni);
        for (const auto& s : symbols_) {
            try {
                const QString name = s->Name();
                if (!IsDayDataName(name)) {
                    LogError(TrShown(QStringLiteral(
                                 "SaveDayData: имя символа не годится для ключа, дневные значения не сохранены: "))
                        + name);
                    continue;
                }
                symIni.WriteFloat(SecDayData, name + DayKeys[0], double(s->DayBid));
                symIni.WriteFloat(SecDayData, name + DayKeys[1], double(s->DayAsk));
                symIni.WriteFloat(SecDayData, name + DayKeys[2], double(s->DayO));
                symIni.WriteFloat(SecDayData, name + DayKeys[3], double(s->DayH));
                symIni.WriteFloat(SecDayData, name + DayKeys[4], double(s->DayL));
                // DayDT1 is not saved, because LoadDayData works it out again from this time and
                // the offset.
                symIni.WriteDateTime(SecDayData, name + DayKeys[5], s->DayDT);
            } catch (const std::exception& e) {
                LogError("SaveDayData: " + s->Name() + ": " + whatText(e));
            }
        }
    } catch (const std::exception& e) {
        LogError("SaveDayData: " + whatText(e));
    }
}

// ---- the shared routines over the application's model

bool FindSymbol(const TSynonym* synonym, TSymbolBasic*& symbol, const QString& upperName)
{
    return AppContext().Symbols().FindSymbol(synonym, symbol, upperName);
}

bool FindSynonym(TSynonym*& synonym, int id)
{
    return AppContext().Symbols().FindSynonym(synonym, id);
}

TSymbolBasic* SymbolByID(int id)
{
    return AppContext().Symbols().SymbolByID(id);
}

QString GetSymbolName(const TSynonym* synonym, const TSymbolBasic* symbol)
{
    return AppContext().Symbols().GetSymbolName(synonym, symbol);
}

int BuiltinSymbolIndex(const TSymbolBasic* symbol)
{
    if (!symbol)
        return -1;
    const int row = BuiltinRowOf(symbol->UpperName());
    // BuiltinRowOf counts from 0, so row 0 comes back as 1 and the result is never 0.
    return row < 0 ? -1 : row + 1;
}
