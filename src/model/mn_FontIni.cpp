/*
 * Keeps font settings in an ini file and checks them on the way back in, since the file can be
 * edited by hand. Saving writes the ten values of a record as one batch. Loading offers the
 * record's present values as defaults, collects the results in locals and assigns the record at
 * the end. Both catch standard exceptions, so a caller sees a log line plus either false or an
 * unchanged record.
 */
#include "model/mn_FontIni.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"

#include <cmath>

namespace {
constexpr int kMaxFontSize = 1000;
constexpr int kMaxFontNameLength = 64;

// The integer under prefix + suffix, or current when it is missing; a value outside
// [lo, hi] is logged and current kept.
int ReadRanged(const TIniFile& ini, const QString& section, const QString& key, int current, int lo, int hi)
{
    // A missing key yields current, which then passes through the same range test. A current
    // outside lo..hi is therefore logged as well, and still returned.
    const int v = ini.ReadInteger(section, key, current);
    if (v >= lo && v <= hi)
        return v;
    AddMainLog(TrShown(QStringLiteral("LoadFontFromIni: %1 [%2] %3=%4 вне диапазона %5..%6; оставлено %7"))
                   .arg(ini.FileName(), section, key)
                   .arg(v)
                   .arg(lo)
                   .arg(hi)
                   .arg(current));
    return current;
}
} // namespace

int FontHeightForSize(int size, int pixelsPerInch)
{
    // 8 points at 96 pixels per inch is 10.67, rounded to 11 and returned as -11, the default
    // height of a record.
    return -int(std::lround(double(size) * pixelsPerInch / 72.0));
}

QString FontIniFileName()
{
    // WorkDir is joined without a separator, so it has to end with one.
    return AppContext().WorkDir + QStringLiteral("Marrowind.frm");
}

bool SaveFontToIni(const QString& section, const QString& prefix, const TFontRecord& font)
{
    try {
        TIniFile ini(FontIniFileName());
        // Groups the ten writes until Commit; true is returned only after Commit has come back
        // without throwing.
        TIniBatch batch(ini);
        ini.WriteInteger(section, prefix + "_FontCharset", font.Charset);
        ini.WriteInteger(section, prefix + "_FontColor", font.Color);
        ini.WriteInteger(section, prefix + "_FontHeight", font.Height);
        ini.WriteString(section, prefix + "_FontName", font.Name);
        ini.WriteInteger(section, prefix + "_FontPitch", font.Pitch);
        ini.WriteInteger(section, prefix + "_FontSize", font.Size);
        ini.WriteBool(section, prefix + "_FontBold", font.Bold);
        ini.WriteBool(section, prefix + "_FontItalic", font.Italic);
        ini.WriteBool(section, prefix + "_FontUnderline", font.Underline);
        ini.WriteBool(section, prefix + "_FontStrikeout", font.Strikeout);
        batch.Commit();
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("SaveFontToIni ") + whatText(e));
        return false;
    }
}

void LoadFontFromIni(const QString& section, const QString& prefix, TFontRecord& font, int pixelsPerInch)
{
    try {
        const TIniFile ini(FontIniFileName());
        const int charset = ReadRanged(ini, section, prefix + "_FontCharset", font.Charset, 0, 255);
        // Takes no range test, because negative values are legal here: they name system colours.
        const int color = ini.ReadInteger(section, prefix + "_FontColor", font.Color);
        // The stored height is not read: the size is applied after it and decides the height.
        QString name = ini.ReadString(section, prefix + "_FontName", font.Name);
        // A name of 64 characters is kept; an empty one or one of 65 falls back to the record's
        // present name.
        if (name.isEmpty() || name.size() > kMaxFontNameLength) {
            AddMainLog(TrShown(QStringLiteral("LoadFontFromIni: %1 [%2] %3_FontName пусто или длиннее %4 символов; "
                                              "оставлено %5"))
                           .arg(ini.FileName(), section, prefix)
                           .arg(kMaxFontNameLength)
                           .arg(font.Name));
            name = font.Name;
        }
        const int pitch = ReadRanged(ini, section, prefix + "_FontPitch", font.Pitch, 0, 2);
        const int size = ReadRanged(ini, section, prefix + "_FontSize", font.Size, 1, kMaxFontSize);
        const bool bold = ini.ReadBool(section, prefix + "_FontBold", font.Bold);
        const bool italic = ini.ReadBool(section, prefix + "_FontItalic", font.Italic);
        const bool underline = ini.ReadBool(section, prefix + "_FontUnderline", font.Underline);
        const bool strikeout = ini.ReadBool(section, prefix + "_FontStrikeout", font.Strikeout);

        // The record is touched only after the last read, so an exception from any read leaves the
        // font whole instead of half old and half new.
        font.Charset = charset;
        font.Color = color;
        font.Name = name;
        font.Pitch = pitch;
        font.Size = size;
        font.Height = FontHeightForSize(size, pixelsPerInch);
        font.Bold = bold;
        font.Italic = italic;
        font.Underline = underline;
        font.Strikeout = strikeout;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("LoadFontFromIni ") + whatText(e));
    }
}
