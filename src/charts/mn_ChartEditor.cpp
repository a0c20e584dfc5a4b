/*
 * Reads and edits the fields of a chart look by key, driven by one table that ties each field's
 * key, kind and limits to a member of TChartLook. Values travel as QVariant or as text; the text
 * setter only parses and then hands over to the QVariant setter, which keeps the range checks in
 * one place. The editor session finds a field by key, changes a copy of its look and takes the
 * copy over only if the value was accepted and made a difference.
 */
#include "charts/mn_ChartEditor.h"

#include <array>
#include <variant>

namespace {

using TMember = std::variant<uint32_t TChartLook::*, bool TChartLook::*, int TChartLook::*, QString TChartLook::*>;

// Member must hold the pointer type that belongs to Field.Kind: uint32_t for Color, bool for Flag,
// int for Number, QString for FontName. The setter picks the type by kind, and std::get throws on
// a mismatch.
struct TEntry {
    TChartLookField Field;
    TMember Member;
};

using K = TChartLookFieldKind;

// Four names for the four values 0 to 3 that the table allows for GradientDirection; the limit
// there and this list must change together.
const char* const kDirections[] = {"Сверху вниз", "Снизу вверх", "Слева направо", "Справа налево"};

// The order is the template file's.
const std::array<TEntry, 22>& entries()
{
    // The size must follow the rows: one row too many does not compile, one too few leaves a
    // value-initialised entry at the end.
    static const std::array<TEntry, 22> list = {{
        {{"Color", "Цвет фона", K::Color}, &TChartLook::Color},
        {{"GradientVisible", "Градиент фона", K::Flag}, &TChartLook::GradientVisible},
        {{"GradientStart", "Начальный цвет градиента", K::Color}, &TChartLook::GradientStart},
        {{"GradientEnd", "Конечный цвет градиента", K::Color}, &TChartLook::GradientEnd},
        {{"GradientMiddle", "Средний цвет градиента", K::Color}, &TChartLook::GradientMiddle},
        {{"GradientDirection", "Направление градиента", K::Number, 0, 3, kDirections}, &TChartLook::GradientDirection},
        {{"BorderVisible", "Рамка", K::Flag}, &TChartLook::BorderVisible},
        {{"TitleFont", "Шрифт заголовка", K::FontName}, &TChartLook::TitleFont},
        {{"TitleFontSize", "Размер шрифта заголовка", K::Number, 1, 72}, &TChartLook::TitleFontSize},
        {{"TitleBold", "Жирный заголовок", K::Flag}, &TChartLook::TitleBold},
        {{"TitleItalic", "Курсивный заголовок", K::Flag}, &TChartLook::TitleItalic},
        {{"TitleColor", "Цвет заголовка", K::Color}, &TChartLook::TitleColor},
        {{"AxisFont", "Шрифт осей", K::FontName}, &TChartLook::AxisFont},
        {{"AxisFontSize", "Размер шрифта осей", K::Number, 1, 72}, &TChartLook::AxisFontSize},
        {{"AxisBold", "Жирные подписи осей", K::Flag}, &TChartLook::AxisBold},
        {{"AxisItalic", "Курсивные подписи осей", K::Flag}, &TChartLook::AxisItalic},
        {{"AxisFontColor", "Цвет подписей осей", K::Color}, &TChartLook::AxisFontColor},
        {{"AxisColor", "Цвет осей", K::Color}, &TChartLook::AxisColor},
        {{"GridColor", "Цвет сетки", K::Color}, &TChartLook::GridColor},
        {{"GridVisible", "Сетка", K::Flag}, &TChartLook::GridVisible},
        {{"LineColor", "Цвет линии", K::Color}, &TChartLook::LineColor},
        {{"LineWidth", "Толщина линии", K::Number, 1, 10}, &TChartLook::LineWidth},
    }};
    return list;
}

const TEntry* entryOf(const TChartLookField& field)
{
    // Compares the key's text, not the address of the field, so a copy such as those in
    // ChartLookFields() finds its entry too.
    for (const TEntry& e : entries())
        if (qstrcmp(e.Field.Key, field.Key) == 0)
            return &e;
    return nullptr;
}

bool validFontName(const QString& v)
{
    // Checks the form only: 1 to 64 UTF-16 units without control characters. Whether such a font
    // is installed is not asked.
    if (v.isEmpty() || v.size() > 64)
        return false;
    for (QChar c : v)
        if (c.isNull() || c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool isWholeNumber(const QVariant& v)
{
    // The stored type decides, because toLongLong() would also convert a string, a bool or a
    // fraction: 2.5 or "12" is refused here instead of being turned into a number.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

const std::vector<TChartLookField>& ChartLookFields()
{
    // Built once and kept for the whole run, so the pointers ChartLookField() returns into it stay
    // valid.
    static const std::vector<TChartLookField> fields = [] {
        std::vector<TChartLookField> v;
        for (const TEntry& e : entries())
            v.push_back(e.Field);
        return v;
    }();
    return fields;
}

const TChartLookField* ChartLookField(const QString& key)
{
    for (const TChartLookField& f : ChartLookFields())
        if (key == QLatin1String(f.Key))
            return &f;
    return nullptr;
}

QVariant ChartLookFieldValue(const TChartLook& look, const TChartLookField& field)
{
    const TEntry* e = entryOf(field);
    if (!e)
        return {};
    // The variant takes the member's own type (uint, bool, int or QString), which is a type the
    // setter accepts for that kind.
    return std::visit([&](auto member) { return QVariant::fromValue(look.*member); }, e->Member);
}

// The look is changed only when this returns true. Kind and limits come from the field passed in
// but the member from the table, so the two must agree.
bool SetChartLookFieldValue(TChartLook& look, const TChartLookField& field, const QVariant& value)
{
    const TEntry* e = entryOf(field);
    if (!e)
        return false;
    switch (field.Kind) {
    case K::Color: {
        // An unsigned 64-bit value too large for long long turns negative in the conversion and
        // fails the lower bound.
        if (!isWholeNumber(value) || value.toLongLong() < 0 || value.toLongLong() > 0xFFFFFF)
            return false;
        look.*std::get<uint32_t TChartLook::*>(e->Member) = uint32_t(value.toLongLong());
        return true;
    }
    case K::Flag:
        if (value.typeId() != QMetaType::Bool)
            return false;
        look.*std::get<bool TChartLook::*>(e->Member) = value.toBool();
        return true;
    case K::Number:
        // Compared before narrowing to int: 4294967297 would otherwise become 1 and pass as a
        // LineWidth. Both limits are allowed, so 10 passes there and 11 does not.
        if (!isWholeNumber(value) || value.toLongLong() < field.Min || value.toLongLong() > field.Max)
            return false;
        look.*std::get<int TChartLook::*>(e->Member) = int(value.toLongLong());
        return true;
    case K::FontName:
        if (value.typeId() != QMetaType::QString || !validFontName(value.toString()))
            return false;
        look.*std::get<QString TChartLook::*>(e->Member) = value.toString();
        return true;
    }
    return false;
}

QString ChartLookFieldText(const TChartLook& look, const TChartLookField& field)
{
    const QVariant v = ChartLookFieldValue(look, field);
    switch (field.Kind) {
    case K::Color:
        // Padded to six digits: 255 gives #0000FF.
        return QStringLiteral("#%1").arg(v.toUInt() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
    case K::Flag:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case K::Number:
        return QString::number(v.toInt());
    case K::FontName:
        return v.toString();
    }
    return {};
}

bool SetChartLookFieldText(TChartLook& look, const TChartLookField& field, const QString& text)
{
    QVariant value;
    switch (field.Kind) {
    case K::Color: {
        // The length is checked first because toUInt() takes shorter numbers as well: #FFF is
        // refused, not read as 0x000FFF.
        if (text.size() != 7 || !text.startsWith(QLatin1Char('#')))
            return false;
        bool ok = false;
        const uint c = text.mid(1).toUInt(&ok, 16);
        if (!ok)
            return false;
        value = c;
        break;
    }
    case K::Flag:
        if (text != QLatin1String("0") && text != QLatin1String("1"))
            return false;
        // The comparison yields a bool, the one type the setter takes for a flag.
        value = text == QLatin1String("1");
        break;
    case K::Number: {
        bool ok = false;
        // Text that is no number or does not fit an int fails here; the field's own limits are
        // left to the setter.
        const int n = text.toInt(&ok);
        if (!ok)
            return false;
        value = n;
        break;
    }
    case K::FontName:
        value = text;
        break;
    }
    return SetChartLookFieldValue(look, field, value);
}

QVariant TChartEditorSession::Value(const QString& key) const
{
    const TChartLookField* f = ChartLookField(key);
    return f ? ChartLookFieldValue(look_, *f) : QVariant();
}

bool TChartEditorSession::Set(const QString& key, const QVariant& value)
{
    const TChartLookField* f = ChartLookField(key);
    if (!f)
        return false;
    TChartLook edited = look_;
    // False means either a refused value or one equal to the present value; in both cases look_
    // and edited_ stay as they were.
    if (!SetChartLookFieldValue(edited, *f, value) || edited == look_)
        return false;
    look_ = edited;
    // Putting the old value back does not reset this: LineWidth 1 to 2 and back to 1 counts as two
    // edits.
    edited_ = true;
    return true;
}
