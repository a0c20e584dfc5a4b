// Feeds arbitrary bytes to the INI parser. Checks: nothing crashes; valid UTF-8 is written back
// byte for byte; a value that is set reads back as set, also after writing and parsing again;
// a deleted key and an erased section are gone after writing and parsing again.
#include "model/mn_IniDocument.h"

#include <QStringDecoder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// Stops the run with the line of the check that failed.
void CheckAt(bool ok, int line)
{
    if (ok)
        return;
    std::fprintf(stderr, "ini_parse: check at line %d failed\n", line);
    std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

// What a value reads back as after it was set: line breaks and NUL become blanks.
QString Expected(QString v)
{
    for (QChar& c : v) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            c = QLatin1Char(' ');
    }
    return v;
}

void SetAndCheck(TIniDocument& doc, const QString& section, const QString& key, const QString& value)
{
    if (!IsValidIniSectionName(section) || !IsValidIniKeyName(key))
        return;
    doc.Set(section, key, value);
    Check(doc.Value(section, key) == Expected(value));
    if (!QStringView(value).isValidUtf16())
        return; // a lone half of a surrogate pair is written as the replacement character
    const TIniDocument again = TIniDocument::Parse(doc.Serialize());
    Check(again.Value(section, key) == Expected(value));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TIniDocument doc = TIniDocument::Parse(bytes);
    if (doc.Encoding() == TIniEncoding::Utf8 || doc.Encoding() == TIniEncoding::Utf8Bom) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString decoded = utf8(bytes); // converts now: hasError() is known after this
        if (!utf8.hasError())
            Check(doc.Serialize() == bytes);
    }
    const QStringList sections = doc.Sections();
    for (const QString& s : sections) {
        const auto values = doc.Values(s);
        Check(values.size() == size_t(doc.Keys(s).size()));
        for (const auto& [k, v] : values)
            Check(doc.Value(s, k) == v);
    }

    // A value taken from the input itself, so that quotes, blanks and breaks come up.
    const QString text = DecodeIniBytes(bytes);
    const QString value = text.left(64);
    if (!sections.isEmpty()) {
        const QString s = sections.front();
        const QStringList keys = doc.Keys(s);
        if (!keys.isEmpty())
            SetAndCheck(doc, s, keys.front(), value);
        SetAndCheck(doc, s, QStringLiteral("FuzzNew"), value);
        if (!keys.isEmpty() && IsValidIniKeyName(keys.back())) {
            doc.DeleteKey(s, keys.back());
            Check(!TIniDocument::Parse(doc.Serialize()).Value(s, keys.back()).has_value());
        }
    }
    SetAndCheck(doc, QStringLiteral("Fuzz Section"), QStringLiteral("k"), value.right(16));
    if (!sections.isEmpty() && IsValidIniSectionName(sections.back())) {
        doc.EraseSection(sections.back());
        Check(!TIniDocument::Parse(doc.Serialize()).HasSection(sections.back()));
    }
    return 0;
}
