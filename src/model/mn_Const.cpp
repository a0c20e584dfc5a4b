/*
 * Holds the value rules shared by symbols, synonyms and quotes: how a name is folded to upper
 * case, which names and prices are refused, and how a decimals count becomes a price format. A
 * refusal leaves as EModelError, so code that sets prices, creates synonyms or fills a TAr has to
 * expect it. A new quote takes its time from the context's clock, so a clock installed there also
 * governs quote stamps. The built-in symbols are constant data, found by short name through a hash
 * that is filled on the first look-up.
 */
#include "model/mn_Const.h"

#include "model/mn_AppContext.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"

#include <algorithm>
#include <cmath>

// Works on a copy, one code point at a time, with single-character case mapping. A letter whose
// upper case would need two characters therefore stays as it is: "ß" is kept, where
// QString::toUpper would give "SS" and shift every later position.
QString NameUpperCase(const QString& name)
{
    QString out = name;
    QChar* p = out.data();
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = p[i];
        if (c.isHighSurrogate() && i + 1 < n && p[i + 1].isLowSurrogate()) {
            const char32_t up = QChar::toUpper(QChar::surrogateToUcs4(c, p[i + 1]));
            // The upper case is written back only if it again needs two units; otherwise the pair
            // stays unchanged, because a single unit would shorten the name.
            if (QChar::requiresSurrogates(up)) {
                p[i] = QChar(QChar::highSurrogate(up));
                p[i + 1] = QChar(QChar::lowSurrogate(up));
            }
            // Steps over the low half, which has been dealt with together with its high half.
            ++i;
            continue;
        }
        // A surrogate without its partner is no character and has no upper case, so it is copied
        // through.
        if (c.isSurrogate())
            continue;
        const char32_t up = QChar::toUpper(char32_t(c.unicode()));
        if (!QChar::requiresSurrogates(up))
            p[i] = QChar(char16_t(up));
    }
    return out;
}

// An empty name passes, since there is no character to refuse; a caller that needs a non-empty
// name has to test for that itself.
bool IsStorableName(const QString& name)
{
    for (const QChar c : name) {
        if (c == u'^' || c == u'\r' || c == u'\n' || c == u'\0')
            return false;
    }
    return true;
}

void CheckStorableName(const QString& name)
{
    if (!IsStorableName(name))
        throw EModelError(QStringLiteral("name holds \"^\", CR or LF: ") + name);
}

// Keeps the count within what SetRound can turn into a format: -2 gives 0, 4 stays 4 and 20 gives
// 15.
int ClampDecimals(int decimals)
{
    return std::clamp(decimals, 0, 15);
}

// The item's address is printed in upper-case hex, padded on the left to at least 8 digits: 0x1a2b
// appears as 00001A2B, a null item as 00000000, and a longer address in full. Put passes its own
// limit error through here too, so that text carries the "TAR.PUT: " prefix twice.
void TArPutFailed(int index, const void* item, const QString& message)
{
    throw EModelError(QStringLiteral("TAR.PUT: %1/Index=%2 @%3")
                          .arg(message)
                          .arg(index)
                          .arg(QString::number(quintptr(item), 16).toUpper().rightJustified(8, u'0')));
}

TSymbolBasic::TSymbolBasic(int id)
    : TIDObject(id)
{
}

TSymbolBasic::~TSymbolBasic() = default;

namespace {
bool isPrice(float value)
{
    // NaN and both infinities fail the first test. Zero is accepted, so a price of 0 can be
    // stored.
    return std::isfinite(value) && value >= 0;
}
} // namespace

// The check comes before either assignment, so a refused price leaves both fBID and LastBID as
// they were. Each accepted call shifts the pair, even when the price is unchanged: after 1.10,
// 1.20 and 1.20, LastBID is 1.20 and no longer 1.10.
void TSymbolBasic::SetBid(float value)
{
    if (!isPrice(value))
        throw EModelError(QStringLiteral("Invalid Symbol.BID value"));
    LastBID = fBID;
    fBID = value;
}

// Follows the same order as SetBid, on the ask pair alone; setting one side never moves the other
// side's last value.
void TSymbolBasic::SetAsk(float value)
{
    if (!isPrice(value))
        throw EModelError(QStringLiteral("Invalid Symbol.ASK value"));
    LastASK = fASK;
    fASK = value;
}

void TSymbolBasic::SetRound(int value)
{
    // The raw count is kept, so Round() returns exactly what was given, while the format below
    // uses the clamped one. With 20, FRound is 20 and the format has 15 decimals.
    FRound = value;
    const int d = ClampDecimals(value);
    if (d < 1) {
        TextFormat = QStringLiteral("#,##0");
        return;
    }
    // One zero per decimal: 4 gives "#,##0.0000" and a OnePoint of 0.0001. The power is computed
    // in double and narrowed to float only at the end.
    TextFormat = QStringLiteral("#,##0.") + QString(d, u'0');
    OnePoint = float(1.0 / std::pow(10.0, d));
}

void TSymbolBasic::Load(TIniFile& symIni, TSymbolModel& model)
{
    // The model does the work because it is the friend class that may write the name fields, and
    // it must update its indexes along with them.
    model.LoadSymbol(*this, symIni);
}

TSynonym::TSynonym(int id, const QString& name, int canDelete)
    : TIDObject(id)
    , CanDelete(canDelete)
    , name_(name)
    , upperName_(NameUpperCase(name))
{
    // Throwing from the constructor body means that no TSynonym with an unusable name ever exists;
    // the members already built are destroyed by the language.
    CheckStorableName(name);
}

// AppContext() aborts the program when there is no context, so its presence is tested first and a
// temporary system clock stands in. Both branches give GMT.
TQuote::TQuote()
    : DT(HasAppContext() ? AppContext().Clock().NowUtc() : TSystemClock().NowUtc())
{
}

void TQuote::SetStream(const QString& value)
{
    // Expire is written only when the value holds a "^"; a plain stream name leaves it untouched.
    if (!value.contains(u'^')) {
        FStream = value;
        return;
    }
    // Fields are counted from 1, so "ABC^X" puts "ABC" in FStream and "X" in Expire.
    FStream = GIP(value, 1);
    Expire = GIP(value, 2);
}

// clang-format off
const TBuiltinSymbol BuiltinSymbols[BuiltinSymbolCount] = {
    {"EUR", "Евро / Доллар США", "Euro / US Dollar", 4, "EURUSD", 1467},
    {"GBP", "Английский фунт / Доллар США", "British Pound / US Dollar", 4, "GBPUSD", 1462},
    {"CHF", "Доллар США / Швейцарский франк", "US Dollar / Swiss Franc", 4, "USDCHF", 1468},
    {"JPY", "Доллар США / Японская йена", "US Dollar / Japanese Yen", 2, "USDJPY", 1370},
    {"EURGBP", "Евро / Английский фунт", "Euro / British Pound", 4, "EURGBP", 4815},
    {"EURCHF", "Евро / Швейцарский франк", "Euro / Swiss Franc", 4, "EURCHF", 4693},
    {"EURJPY", "Евро / Японская йена", "Euro / Japanese Yen", 2, "EURJPY", 2822},
    {"GBPCHF", "Английский фунт / Швейцарский франк", "British Pound / Swiss Franc", 4, "GBPCHF", 3451},
    {"GBPJPY", "Английский фунт / Японская йена", "British Pound / Japanese Yen", 2, "GBPJPY", 2594},
    {"CHFJPY", "Швейцарский франк / Японская йена", "Swiss Franc / Japanese Yen", 2, "CHFJPY", 3262},
    {"CAD", "Доллар США / Канадский доллар", "US Dollar / Canadian Dollar", 4, "USDCAD", 1480},
    {"EURCAD", "Евро / Канадский доллар", "Euro / Canadian Dollar", 4, "EURCAD", 3191},
    {"AUD", "Австралийский доллар / Доллар США", "Australian Dollar / US Dollar", 4, "AUDUSD", 1385},
    {"AUDJPY", "Австралийский доллар / Японская йена", "Australian Dollar / Japanese Yen", 2, "AUDJPY", 3042},
    {"NZD", "Новозеландский доллар / Доллар США", "New Zealand Dollar / US Dollar", 4, "NZDUSD", 1388},
    {"NZDJPY", "Новозеландский доллар / Японская йена", "New Zealand Dollar / Japanese Yen", 2, "NZDJPY", 3450},
    {"XAU", "Золото спот / Доллар США", "Gold Spot / US Dollar", 1, "XAUUSD", 15306},
    {"XAG", "Серебро спот / Доллар США", "Silver Spot / US Dollar", 2, "XAGUSD", 10566},
    {"CZK", "Доллар США / Чешская крона", "US Dollar / Czech Koruna", 2, "USDCZK", 8350},
    {"DKK", "Доллар США / Датская крона", "US Dollar / Danish Krone", 3, "USDDKK", 6546},
    {"EURRUB", "Евро / Российский рубль", "Euro / Russian Ruble", 2, "EURRUB", 7672},
    {"HUF", "Доллар США / Венгерский форинт", "US Dollar / Hungary Forint", 1, "USDHUF", 8007},
    {"NOK", "Доллар США / Норвежская крона", "US Dollar / Norwegian Krone", 3, "USDNOK", 5598},
    {"PLN", "Доллар США / Польский злотый", "US Dollar / Polish Zloty", 3, "USDPLN", 7475},
    {"RUB", "Доллар США / Российский рубль", "US Dollar / Russian Ruble", 2, "USDRUB", 10710},
    {"SEK", "Доллар США / Шведская крона", "US Dollar / Swedish Krona", 3, "USDSEK", 5317},
    {"SGD", "Доллар США / Сингапурский доллар", "US Dollar / Singapore Dollar", 4, "USDSGD", 7289},
    {"ZAR", "Доллар США / Южноафриканский рэнд", "US Dollar / South African Rand", 3, "USDZAR", 5494},
    {"HKD", "Доллар США / Гонконгский доллар", "US Dollar / Hong Kong Dollar", 4, "USDHKD", 7663},
    {"MXN", "Доллар США / Мексиканский песо", "US Dollar / Mexican Peso", 3, "USDMXN", 5316},
    {"TRY", "Доллар США / Турецкая лира", "US Dollar / Turkish Lira", 4, "USDTRY", 4668},
    {"EURHKD", "Евро / Гонконгский доллар", "Euro / Hong Kong Dollar", 4, "EURHKD", 3688},
    {"EURMXN", "Евро / Мексиканский песо", "Euro / Mexican Peso", 3, "EURMXN", 3977},
    {"EURTRY", "Евро / Турецкая лира", "Euro / Turkish Lira", 4, "EURTRY", 3868},
    {"EURAUD", "Евро / Австралийский доллар", "Euro / Australian Dollar", 4, "EURAUD", 1884},
    {"EURNZD", "Евро / Новозеландский доллар", "Euro / New Zealand Dollar", 4, "EURNZD", 1810},
    {"EURSGD", "Евро / Сингапурский доллар", "Euro / Singapore Dollar", 4, "EURSGD", 2510},
    {"EURZAR", "Евро / Южно-африканский рэнд", "Euro / South African Rand", 3, "EURZAR", 2145},
    {"XAUEUR", "Золото спот / Евро", "Gold Spot / Euro", 1, "XAUEUR", 12791},
    {"XAGEUR", "Серебро спот / Евро", "Silver Spot / Euro", 2, "XAGEUR", 9862},
    {"GBPCAD", "Английский фунт стерлингов / Канадский доллар", "British Pound / Canadian Dollar", 4, "GBPCAD", 2188},
    {"GBPAUD", "Английский фунт стерлингов / Австралийский доллар", "British Pound / Australian Dollar", 4, "GBPAUD", 1689},
    {"GBPNZD", "Английский фунт стерлингов / Новозеландский доллар", "British Pound / New Zealand Dollar", 4, "GBPNZD", 1616},
    {"AUDCHF", "Австралийский доллар / Швейцарский франк", "Australian Dollar / Swiss Franc", 4, "AUDCHF", 2658},
    {"AUDCAD", "Австралийский доллар / Канадский доллар", "Australian Dollar / Canadian Dollar", 4, "AUDCAD", 2485},
    {"AUDNZD", "Австралийский доллар / Новозеландский доллар", "Australian Dollar / New Zealand Dollar", 4, "AUDNZD", 2272},
    {"NZDCHF", "Новозеландский доллар / Швейцарский франк", "New Zealand Dollar / Swiss Franc", 4, "NZDCHF", 2783},
    {"NZDCAD", "Новозеландский доллар / Канадский доллар", "New Zealand Dollar / Canadian Dollar", 4, "NZDCAD", 2582},
    {"CADCHF", "Канадский доллар / Швейцарский франк", "Canadian Dollar / Swiss Franc", 4, "CADCHF", 3215},
    {"CADJPY", "Канадский доллар / Японская иена", "Canadian Dollar / Japanese Yen", 2, "CADJPY", 2566},
    {"CNH", "Доллар США / Юань", "US Dollar / Yuan", 4, "USDCNH", 5000},
    {"BTC", "Биткоин / Доллар США", "Bitcoin / US Dollar", 0, "BTCUSD", 10000},
    {"ETH", "Эфириум / Доллар США", "Ethereum / US Dollar", 2, "ETHUSD", 10000},
    {"LTC", "Лайткоин / Доллар США", "Litecoin / US Dollar", 2, "LTCUSD", 10000},
    {"BTCEUR", "Биткоин / Евро", "Bitcoin / US Dollar", 0, "BTCEUR", 10000},
    {"ETHEUR", "Эфириум / Евро", "Ethereum / US Dollar", 2, "ETHEUR", 10000},
    {"LTCEUR", "Лайткоин / Евро", "Litecoin / US Dollar", 2, "LTCEUR", 10000},
    {"UAH", "Доллар / Украинская гривна", "US Dollar / Ukrainian hryvnia", 2, "USDUAH", 10000},
    {"EURUAH", "Евро / Украинская гривна", "Euro / Ukrainian hryvnia", 2, "EURUAH", 10000},
    {"ILS", "Доллар / Израильский шекель", "US Dollar / Israeli shekel", 3, "USDILS", 10000},
    {"EURILS", "Евро / Израильский шекель", "Euro / Israeli shekel", 3, "EURILS", 10000},
    {"EURCNH", "Евро / Юань", "Euro / Yuan", 4, "EURCNH", 5000},
    {"EURCZK", "Евро / Чешская крона", "Euro / Czech Koruna", 2, "EURCZK", 8350},
    {"EURDKK", "Евро / Датская крона", "Euro / Danish Krone", 3, "EURDKK", 6546},
    {"EURHUF", "Евро / Венгерский форинт", "Euro / Hungary Forint", 1, "EURHUF", 8007},
    {"EURNOK", "Евро / Норвежская крона", "Euro / Norwegian Krone", 3, "EURNOK", 5598},
    {"EURPLN", "Евро / Польский злотый", "Euro / Polish Zloty", 3, "EURPLN", 7475},
    {"EURSEK", "Евро / Шведская крона", "Euro / Swedish Krona", 3, "EURSEK", 5317},
    {"BRN", "Нефть Brent / Доллар США", "Brent Oil / US Dollar", 2, "BRNUSD", 5317},
    {"WTI", "Нефть WTI / Доллар США", "WTI Oil / US Dollar", 2, "WTIUSD", 5317},
    {"GAS", "Газ / Доллар США", "Natural Gas / US Dollar", 3, "GASUSD", 5317},
    {"SPX", "Индекс S&P 500 / Доллар США", "S&P 500 Index / US Dollar", 0, "SPXUSD", 5317},
    {"NDQ", "Индекс Nasdaq 100 / Доллар США", "Nasdaq 100 Index / US Dollar", 0, "NDQUSD", 5317},
    {"DJI", "Индекс Dow Jones 30 / Доллар США", "Dow Jones 30 Index / US Dollar", 0, "DJIUSD", 5317},
    {"USX", "Индекс доллара / Доллар США", "Dollar Index / US Dollar", 2, "USXUSD", 5317},
};
// clang-format on

int BuiltinRowOf(const QString& upperName)
{
    // A function-local static is built once, on the first call, and C++ makes that initialization
    // thread-safe; later calls only read it.
    static const QHash<QString, int> rows = [] {
        QHash<QString, int> h;
        // Inserting an existing key replaces its value, so going from the last row to the first
        // lets the lowest row win if a ShortName occurs twice.
        for (int i = BuiltinSymbolCount - 1; i >= 0; --i)
            h.insert(QString::fromUtf8(BuiltinSymbols[i].ShortName), i);
        return h;
    }();
    // The match is exact and by ShortName, so the name must already be in upper case: "EUR" gives
    // 0, while "eur" and the StdName "EURUSD" give -1.
    return rows.value(upperName, -1);
}
