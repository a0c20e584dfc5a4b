/*
 * Computes prices as a pure function of seed, symbol and time, with no stored history. The
 * constructor turns the symbol into a key, a level and a rounding scale; after that nothing
 * changes, so calls can come in any order. Hashed lattice values are blended into one knot per
 * minute, and slot() places the five-second prices between two knots. PriceAt and MinuteBars both
 * end in slot(), which is why a single price and the bar around it agree.
 */
#include "PricePath.h"

#include "model/mn_Const.h"

#include <QHash>
#include <cmath>

namespace {

// Scrambles the bits so that neighbouring inputs give unrelated outputs. Unsigned overflow wraps
// by definition, so results match on every platform; changing a constant changes every path.
quint64 mix(quint64 x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

/// A hash of a text that is the same in every process (Qt's own hash is seeded per process).
quint64 textHash(const QString& text)
{
    quint64 h = 1469598103934665603ULL;
    for (const char c : text.toUtf8()) {
        // The cast to quint8 keeps bytes above 127 from being sign-extended where char is signed,
        // which would change the hash.
        h ^= quint8(c);
        h *= 1099511628211ULL;
    }
    return mix(h);
}

/// A plausible level for a built-in symbol's short name.
double levelOf(const QString& shortName, const QString& key)
{
    static const QHash<QString, double> levels = {{"EUR", 1.075}, {"GBP", 1.27}, {"CHF", 0.88}, {"JPY", 150.2},
        {"EURGBP", 0.85}, {"EURCHF", 0.95}, {"EURJPY", 162.4}, {"GBPCHF", 1.12}, {"GBPJPY", 190.5}, {"CHFJPY", 170.1},
        {"CAD", 1.36}, {"EURCAD", 1.47}, {"AUD", 0.66}, {"AUDJPY", 99.1}, {"NZD", 0.61}, {"NZDJPY", 91.4},
        {"XAU", 2030.5}, {"XAG", 23.1}, {"CZK", 22.6}, {"DKK", 6.9}, {"EURRUB", 99.5}, {"HUF", 355.1}, {"NOK", 10.6},
        {"PLN", 4.0}, {"RUB", 91.2}, {"SEK", 10.4}, {"SGD", 1.34}, {"ZAR", 18.7}, {"HKD", 7.81}, {"MXN", 17.1},
        {"TRY", 30.2}, {"BTC", 43000}, {"ETH", 2300}, {"LTC", 72}, {"BRN", 78.4}, {"WTI", 73.2}, {"GAS", 2.61},
        {"SPX", 4780}, {"NDQ", 16800}, {"DJI", 37500}, {"USX", 103.2}, {"CNH", 7.18}, {"UAH", 37.5}, {"ILS", 3.65},
        {"XAUEUR", 1880}, {"XAGEUR", 21.4}, {"EURAUD", 1.63}, {"EURNZD", 1.77}, {"GBPAUD", 1.92}, {"CADJPY", 110.4}};
    if (auto it = levels.find(shortName); it != levels.end())
        return *it;
    if (key.endsWith(QLatin1String("JPY")))
        return 110.0;
    // Other names get a fixed level from 1.000 to 1.999: a hash ending in 250 gives 1.250.
    return 1.0 + double(textHash(key) % 1000) / 1000.0;
}

/// Knots are sums of smooth random moves with spacings of 2^o minutes, o = 0..Octaves-1, each
/// of amplitude Step * 2^(o/2) (in log price), so moves grow like a random walk's up to a few
/// days and the level stays within a few per cent.
constexpr int Octaves = 13;
// The amplitudes of all 13 octaves add up to about 0.028, so the knots stay within roughly 2.8 per
// cent of the level.
constexpr double Step = 1.3e-4;
/// The five-second ticks' own wiggle around the line from knot to knot.
constexpr double Wiggle = 0.6 * Step;
constexpr int64_t SlotMs = 5000;
// Must stay equal to MinuteMs / SlotMs, as PriceAt derives the slot index from those two.
constexpr int SlotsPerMinute = 12;
constexpr int64_t MinuteMs = 60000;

} // namespace

QString TPricePath::Key(const QString& symbol)
{
    const QString upper = symbol.trimmed().toUpper();
    const int row = BuiltinRowOf(upper);
    if (row >= 0)
        return QString::fromUtf8(BuiltinSymbols[row].StdName);
    return upper;
}

TPricePath::TPricePath(quint32 seed, const QString& symbol)
{
    const QString key = Key(symbol);
    int row = -1;
    for (int i = 0; i < BuiltinSymbolCount && row < 0; ++i)
        if (key == QLatin1String(BuiltinSymbols[i].StdName))
            row = i;
    decimals_ = row >= 0 ? int(BuiltinSymbols[row].Round) : 4;
    level_ = levelOf(row >= 0 ? QString::fromUtf8(BuiltinSymbols[row].ShortName) : key, key);
    scale_ = std::pow(10.0, decimals_);
    // The seed fills the upper half before the XOR, so one symbol gets a different path for each
    // seed.
    key_ = mix((quint64(seed) << 32) ^ textHash(key));
}

namespace {
/// A value in [-1, 1] for a lattice point.
double lattice(quint64 key, quint64 octave, int64_t index)
{
    // The octave sits in the top byte, which gives each octave its own series. The wiggle uses 99,
    // outside the knots' 0 to 12.
    const quint64 h = mix(key ^ (octave << 56) ^ (quint64(index) * 0xD6E8FEB86659FD93ULL));
    // The top 53 bits fit a double exactly; scaling gives 0 up to just under 2, and subtracting 1
    // centres it on zero.
    return double(h >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}
} // namespace

double TPricePath::knot(int64_t minute) const
{
    double sum = 0;
    double amplitude = Step;
    for (int o = 0; o < Octaves; ++o, amplitude *= M_SQRT2) {
        const int64_t spacing = int64_t(1) << o;
        // C++ division truncates towards zero, so negative minutes need their own floor: minute -1
        // with spacing 4 gives -1, not 0, and f becomes 0.75.
        const int64_t i0 = minute >= 0 ? minute / spacing : -((-minute + spacing - 1) / spacing);
        const double f = double(minute - i0 * spacing) / double(spacing);
        // Smooth weight with zero slope at both ends, so the curve has no kink at lattice points;
        // f = 0.25 gives 0.15625.
        const double w = f * f * (3 - 2 * f);
        sum += amplitude * (lattice(key_, quint64(o), i0) * (1 - w) + lattice(key_, quint64(o), i0 + 1) * w);
    }
    return sum;
}

double TPricePath::slot(int64_t minuteEnd, int j, double knotBefore, double knotAfter) const
{
    double x = knotBefore + (knotAfter - knotBefore) * double(j) / SlotsPerMinute;
    // The twelfth slot gets no wiggle and lands on the knot itself, from which the next minute
    // starts.
    if (j < SlotsPerMinute)
        x += Wiggle * lattice(key_, 99, minuteEnd * SlotsPerMinute + j);
    return std::round(level_ * std::exp(x) * scale_) / scale_;
}

double TPricePath::PriceAt(int64_t gmtMs) const
{
    // Rounds up to the end of the slot: 12001 ms becomes 15000, while 15000 stays. For negative
    // times truncation already rounds up.
    const int64_t slotEnd = (gmtMs >= 0 ? (gmtMs + SlotMs - 1) / SlotMs : -(-gmtMs / SlotMs)) * SlotMs;
    const int64_t minuteEnd = slotEnd >= 0 ? (slotEnd + MinuteMs - 1) / MinuteMs : -(-slotEnd / MinuteMs);
    // Runs from 1 to 12: a slot ending at 15000 ms is j = 3 of minute 1, and one ending at 60000
    // is j = 12 of the same minute.
    const int j = int((slotEnd - (minuteEnd - 1) * MinuteMs) / SlotMs);
    return slot(minuteEnd, j, knot(minuteEnd - 1), knot(minuteEnd));
}

void TPricePath::MinuteBars(int64_t firstEndMs, int count, std::vector<TPathBar>& out) const
{
    const int64_t first = firstEndMs / MinuteMs;
    double before = knot(first - 1);
    // Bars are appended to what out already holds; a negative count adds nothing.
    out.reserve(out.size() + size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const int64_t m = first + i;
        const double after = knot(m);
        TPathBar b;
        for (int j = 1; j <= SlotsPerMinute; ++j) {
            const double p = slot(m, j, before, after);
            if (j == 1)
                b.O = b.H = b.L = p;
            b.H = std::max(b.H, p);
            b.L = std::min(b.L, p);
            b.C = p;
        }
        out.push_back(b);
        // Each closing knot is the next bar's opening knot, so it is computed once.
        before = after;
    }
}

TPathBar TPricePath::MinuteBar(int64_t endMs) const
{
    std::vector<TPathBar> one;
    MinuteBars(endMs, 1, one);
    return one.front();
}
