/*
 * Keeps editable tables of symbols and synonyms in step with the symbol model and the ini file.
 * Load fills both tables, and selecting a symbol loads its name in each synonym into the synonym
 * rows. A symbol's ini record is built from the selected row plus those synonym values, so the
 * right symbol must be selected before a record is written. Editing calls check their input first
 * and return an empty string on success or a message for the user. Deleting marks the ini record
 * with a leading "*" instead of removing it.
 */
#include "charts/mn_PortfolioModel.h"

#include "model/mn_Const.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"

#include <algorithm>
#include <memory>

namespace {
const QString SecMain = QStringLiteral("Main");
const QString SecSymbol = QStringLiteral("Symbol");
const QString SecSynonym = QStringLiteral("Synonym");

// Names are compared, sorted and searched through this one function, so all of these treat case
// alike.
QString upper(const QString& s)
{
    return NameUpperCase(s);
}
} // namespace

TPortfolioModel::TPortfolioModel(TSymbolModel& symbols, TIniFile& symIni, bool english)
    : model_(symbols)
    , ini_(symIni)
    , english_(english)
{
}

// Without a Translate callback the text is shown as written.
QString TPortfolioModel::tr(const QString& text) const
{
    return Translate ? Translate(text) : text;
}

// Rows hold raw pointers to objects of the model, so they are usable only while those objects
// live. Anything in the tables from before is discarded.
void TPortfolioModel::Load()
{
    symbols_.clear();
    synonyms_.clear();
    current_ = -1;
    for (const auto& s : model_.SymbolList()) {
        TPortfolioSymbolRow r;
        r.ID = s->ID;
        r.Name = s->Name();
        r.Object = s.get();
        r.Round = s->FRound;
        r.Comment = s->Comment;
        const int builtin = BuiltinRowOf(upper(r.Name));
        // A built-in symbol shows its description in the interface language; its stored comment is
        // not used for the row.
        if (builtin >= 0)
            r.Comment = QString::fromUtf8(
                english_ ? BuiltinSymbols[builtin].DescriptionEn : BuiltinSymbols[builtin].DescriptionRu);
        symbols_.push_back(std::move(r));
    }
    for (const auto& s : model_.SynonymList()) {
        TPortfolioSynonymRow r;
        r.ID = s->ID;
        r.Name = s->Name();
        r.Object = s.get();
        r.CanDelete = s->CanDelete;
        synonyms_.push_back(std::move(r));
    }
    SelectSymbol(symbols_.empty() ? -1 : 0);
}

// A row outside the table, such as -1, means no selection and empties the synonym values. Value
// and Link belong to the selected symbol alone, so they are rebuilt on each change.
void TPortfolioModel::SelectSymbol(int row)
{
    current_ = row >= 0 && row < int(symbols_.size()) ? row : -1;
    const TSymbolBasic* symbol = current_ >= 0 ? symbols_[size_t(current_)].Object : nullptr;
    for (auto& r : synonyms_) {
        r.Value.clear();
        r.Link = nullptr;
        if (!symbol || !r.Object)
            continue;
        if (TSymLink* link = r.Object->LinkOf(symbol)) {
            r.Value = link->Name();
            r.Link = link;
        }
    }
}

bool TPortfolioModel::CanDeleteCurrent() const
{
    return current_ >= 0 && symbols_[size_t(current_)].Object && symbols_[size_t(current_)].Object->CanDelete == 1;
}

// Returns an empty string when the text is acceptable. "^" separates the fields of a record and a
// leading "*" marks a deleted one, so either inside a name would change how the stored line reads.
QString TPortfolioModel::checkText(const QString& text, int limit, bool required, const QString& what) const
{
    if (required && text.isEmpty())
        return tr(QStringLiteral("%1: значение не может быть пустым")).arg(what);
    if (!IsStorableName(text) || text.startsWith(u'*'))
        return tr(QStringLiteral("%1: значение не может содержать \"^\" или перевод строки и начинаться с \"*\""))
            .arg(what);
    // The length is counted in UTF-16 units, as QString stores them.
    if (text.size() > limit)
        return tr(QStringLiteral("%1: значение длиннее %2 символов")).arg(what).arg(limit);
    return QString();
}

int TPortfolioModel::nextSymbolId() const
{
    // A key already present in [Symbol] (or an ID the model holds) is never given out again.
    int id = std::max(0, ini_.ReadInteger(SecMain, QStringLiteral("SymbolID"), 0)) + 1;
    while (id <= TArIndexLimit && (model_.SymbolByID(id) || ini_.ValueExists(SecSymbol, QString::number(id))))
        ++id;
    return id;
}

QString TPortfolioModel::AddSymbol(const QString& typedName, int* row)
{
    const QString name = typedName.trimmed();
    // Blank input is dropped quietly: nothing is added and no message comes back.
    if (name.isEmpty())
        return QString();
    const QString label = tr(QStringLiteral("Символ"));
    QString refusal = checkText(name, NameLimit, true, label);
    if (!refusal.isEmpty())
        return refusal;
    TSymbolBasic* same = nullptr;
    if (model_.FindSymbol(nullptr, same, upper(name)))
        return tr(QStringLiteral("Символ %1 уже есть в портфеле")).arg(same->Name());
    const int id = nextSymbolId();
    if (id > TArIndexLimit)
        return tr(QStringLiteral("Символ %1 уже есть в портфеле")).arg(name);
    // Same layout as CurrentSymbolRecord, with an empty comment, 4 decimals and names for synonyms
    // 1 and 2: for EURUSD it reads "EURUSD^0^0^1^^4^0^0^0^^1^EURUSD^2^EURUSD A0-FX".
    const QString record = name + QStringLiteral("^0^0^1^") + QStringLiteral("^") + QStringLiteral("4")
        + QStringLiteral("^0^0^0^^1^") + name + QStringLiteral("^2^") + name + QStringLiteral(" A0-FX");
    {
        // The record and the last used ID go into one batch, so they are committed together.
        TIniBatch batch(ini_);
        ini_.WriteString(SecSymbol, QString::number(id), record);
        ini_.WriteInteger(SecMain, QStringLiteral("SymbolID"), id);
        batch.Commit();
    }
    // CreateSymbol gets the ID and the ini but not the name, so the record has to be stored before
    // this call.
    TSymbol* symbol = model_.CreateSymbol(id, ini_);
    symbol->CanDelete = 1;
    TPortfolioSymbolRow r;
    r.ID = id;
    r.Name = symbol->Name();
    r.Object = symbol;
    r.Round = symbol->FRound;
    r.Comment = symbol->Comment;
    symbols_.push_back(std::move(r));
    // Selecting the new row fills the synonym values from the links the new symbol has.
    SelectSymbol(int(symbols_.size()) - 1);
    if (row)
        *row = current_;
    // Called last, when the ini, the model and the tables already hold the new symbol.
    if (RestartPresetClient)
        RestartPresetClient();
    return QString();
}

QString TPortfolioModel::PostSymbol(int row, const QString& rawName, const QString& rawComment, int round)
{
    if (row < 0 || row >= int(symbols_.size()))
        return QString();
    // writeSymbolRecord below saves the selected symbol with the synonym values on display, so the
    // posted row has to be the selected one. Otherwise another symbol's record would be written.
    if (row != current_)
        SelectSymbol(row);
    TPortfolioSymbolRow& r = symbols_[size_t(row)];
    const QString name = rawName.trimmed();
    const QString comment = rawComment.trimmed();
    QString refusal = checkText(name, NameLimit, true, tr(QStringLiteral("Символ")));
    if (refusal.isEmpty())
        refusal = checkText(comment, CommentLimit, false, tr(QStringLiteral("Описание")));
    if (!refusal.isEmpty())
        return refusal;
    if (round < 0 || round > RoundLimit)
        return tr(QStringLiteral("Число десятичных знаков должно быть от 0 до %1")).arg(RoundLimit);
    TSymbolBasic* same = nullptr;
    // Finding the row's own object is no conflict, which lets a name change in case alone.
    if (model_.FindSymbol(nullptr, same, upper(name)) && same != r.Object)
        return tr(QStringLiteral("Символ %1 уже есть в портфеле")).arg(same->Name());
    // All checks are done by now, so a refused edit leaves the row, the model and the ini as they
    // were.
    r.Name = name;
    r.Comment = comment;
    r.Round = round;
    if (r.Object) {
        r.Object->Comment = comment;
        model_.SetSymbolName(*r.Object, name);
        r.Object->CategoryID = 0;
        r.Object->ExchangeID = 0;
        r.Object->SetRound(round);
    }
    writeSymbolRecord();
    return QString();
}

QString TPortfolioModel::CurrentSymbolRecord() const
{
    if (current_ < 0)
        return QString();
    const TPortfolioSymbolRow& r = symbols_[size_t(current_)];
    QString record = r.Name + QStringLiteral("^0^0^1^") + r.Comment + QStringLiteral("^") + QString::number(r.Round)
        + QStringLiteral("^0^0^0^");
    // Each pair begins with "^" and the fixed part ends with one, which is why "^^" stands before
    // the first pair. Synonyms without a name for this symbol are left out, so clearing a value
    // removes its pair at the next write.
    for (const auto& s : synonyms_) {
        if (!s.Value.isEmpty())
            record += QStringLiteral("^") + QString::number(s.ID) + QStringLiteral("^") + s.Value;
    }
    return record;
}

void TPortfolioModel::writeSymbolRecord()
{
    if (current_ < 0 || symbols_[size_t(current_)].ID <= 0)
        return;
    ini_.WriteString(SecSymbol, QString::number(symbols_[size_t(current_)].ID), CurrentSymbolRecord());
}

QString TPortfolioModel::PostSynonym(int row, const QString& rawName, const QString& rawValue, int* newRow)
{
    // A row outside the table asks for a new synonym.
    const bool isNew = row < 0 || row >= int(synonyms_.size());
    const QString name = rawName.trimmed();
    QString refusal = checkText(name, NameLimit, true, tr(QStringLiteral("Синоним")));
    if (!refusal.isEmpty())
        return refusal;
    TSymbolBasic* symbol = current_ >= 0 ? symbols_[size_t(current_)].Object : nullptr;
    // One blank stands for the symbol's own name.
    QString value = rawValue == QLatin1String(" ") && symbol ? symbol->Name() : rawValue.trimmed();
    refusal = checkText(value, NameLimit, false, tr(QStringLiteral("Название символа")));
    if (!refusal.isEmpty())
        return refusal;
    for (size_t i = 0; i < synonyms_.size(); ++i) {
        // The row being edited is skipped, so keeping its name or changing only its case is not a
        // duplicate.
        if ((isNew || int(i) != row) && upper(synonyms_[i].Name) == upper(name))
            return tr(QStringLiteral("Синоним %1 уже есть")).arg(synonyms_[i].Name);
    }
    TSynonym* synonym = isNew ? nullptr : synonyms_[size_t(row)].Object;
    // A built-in synonym can still be posted with its name unchanged, which is how its value for
    // the selected symbol is edited.
    if (!isNew && synonyms_[size_t(row)].CanDelete != 1 && name != synonyms_[size_t(row)].Name)
        return tr(QStringLiteral("Встроенный синоним нельзя переименовать"));
    // Within one synonym a name may lead to one symbol only. A link that already belongs to the
    // selected symbol is accepted.
    if (synonym && symbol && !value.isEmpty()) {
        const TSymLink* other = synonym->FindLink(upper(value));
        if (other && other->Symbol() != symbol)
            return tr(QStringLiteral("В синониме %1 название %2 уже занято символом %3"))
                .arg(name, value, other->Symbol()->Name());
    }

    if (isNew) {
        // Numbering starts at 3 at the lowest, which leaves 1 and 2 to the synonyms that AddSymbol
        // writes into new records. IDs known to the model or present in the ini are passed over.
        int id = std::max(2, ini_.ReadInteger(SecMain, QStringLiteral("SynonymID"), 0)) + 1;
        TSynonym* unused = nullptr;
        while (model_.FindSynonym(unused, id) || ini_.ValueExists(SecSynonym, QString::number(id)))
            ++id;
        ini_.WriteInteger(SecMain, QStringLiteral("SynonymID"), id);
        synonym = model_.AddSynonym(std::make_unique<TSynonym>(id, name, 1));
        TPortfolioSynonymRow r;
        r.ID = id;
        r.Name = name;
        r.Object = synonym;
        r.CanDelete = 1;
        synonyms_.push_back(std::move(r));
        row = int(synonyms_.size()) - 1;
    } else if (synonym && synonym->Name() != name) {
        model_.SetSynonymName(*synonym, name);
    }
    // Taken after the push_back above, which may move the rows and would leave an earlier
    // reference dangling.
    TPortfolioSynonymRow& r = synonyms_[size_t(row)];
    r.Name = name;
    ini_.WriteString(SecSynonym, QString::number(r.ID),
        r.Name + QStringLiteral("^") + r.Comment + QStringLiteral("^") + QString::number(r.CanDelete));
    if (symbol && synonym) {
        // A value updates the existing link or creates one, and an empty value removes it. Without
        // a selected symbol the value is not stored and just the synonym itself is saved.
        if (!value.isEmpty()) {
            if (r.Link)
                model_.SetLink(*synonym, *r.Link, *symbol, value);
            else
                r.Link = model_.AddLink(*synonym, *symbol, value);
            r.Value = value;
        } else if (r.Link) {
            model_.RemoveLink(*synonym, r.Link);
            r.Link = nullptr;
            r.Value.clear();
        }
        // Comes after r.Value is updated, because the record is built from the row values and not
        // from the links.
        writeSymbolRecord();
    }
    if (newRow)
        *newRow = row;
    return QString();
}

QString TPortfolioModel::DeleteSymbol(int row)
{
    if (row < 0 || row >= int(symbols_.size()))
        return QString();
    // A copy, because the row is erased below while its ID is still needed for the callback.
    const TPortfolioSymbolRow r = symbols_[size_t(row)];
    if (!r.Object || r.Object->CanDelete != 1)
        return tr(QStringLiteral("Встроенный символ нельзя удалить"));
    const QString key = QString::number(r.ID);
    const QString record = ini_.ReadString(SecSymbol, key, QString());
    // An existing mark is kept as it is, so a second "*" is not added.
    if (!record.startsWith(u'*'))
        ini_.WriteString(SecSymbol, key, QStringLiteral("*") + record);
    model_.SetSymbolDeleted(*r.Object, true);
    symbols_.erase(symbols_.begin() + row);
    if (SymbolDeleted)
        SymbolDeleted(r.ID);
    // The symbol that moved up into the gap is selected; after deleting the last row it is the one
    // before, and for an empty table -1 clears the selection.
    SelectSymbol(std::min(row, int(symbols_.size()) - 1));
    return QString();
}

// Returns false, with nothing changed, for a row outside the table or a synonym that may not be
// deleted. Symbol records written afterwards no longer contain this synonym, as they are built
// from the remaining rows.
bool TPortfolioModel::DeleteSynonym(int row)
{
    if (row < 0 || row >= int(synonyms_.size()) || synonyms_[size_t(row)].CanDelete != 1)
        return false;
    const QString key = QString::number(synonyms_[size_t(row)].ID);
    const QString record = ini_.ReadString(SecSynonym, key, QString());
    if (!record.startsWith(u'*'))
        ini_.WriteString(SecSynonym, key, QStringLiteral("*") + record);
    synonyms_.erase(synonyms_.begin() + row);
    return true;
}

void TPortfolioModel::SortByName()
{
    const TSymbolBasic* cur = current_ >= 0 ? symbols_[size_t(current_)].Object : nullptr;
    std::stable_sort(symbols_.begin(), symbols_.end(),
        [](const TPortfolioSymbolRow& a, const TPortfolioSymbolRow& b) { return upper(a.Name) < upper(b.Name); });
    // Sorting moves rows, so the selection is found again by its object pointer. The symbol itself
    // stays the same, and the synonym values need no reload.
    for (size_t i = 0; i < symbols_.size(); ++i) {
        if (symbols_[i].Object == cur)
            current_ = int(i);
    }
}

int TPortfolioModel::SearchRow(const QString& text) const
{
    if (symbols_.empty())
        return -1;
    const QString key = upper(text.trimmed());
    // The binary search needs the order SortByName makes; AddSymbol appends at the end and
    // PostSymbol renames in place, so sort again after them. With AUDUSD, EURUSD and USDJPY, "eu"
    // gives row 1, and "z", which is past all names, gives the last row, 2.
    const auto it = std::lower_bound(symbols_.begin(), symbols_.end(), key,
        [](const TPortfolioSymbolRow& r, const QString& k) { return upper(r.Name) < k; });
    return it == symbols_.end() ? int(symbols_.size()) - 1 : int(it - symbols_.begin());
}
