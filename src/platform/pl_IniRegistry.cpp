/*
 * Maps registry calls onto one INI file: RegSectionName() gives the section, storedName() the
 * entry's name, and EncodeRegValue() and DecodeRegValue() convert the value. Writes are checked by
 * storable() first, so that what goes into the file can be read back. Exceptions from the INI
 * calls are logged and turned into a failed or empty result. The functions at the end build paths
 * for other programs' INI files and do not touch the registry file.
 */
#include "platform/pl_IniRegistry.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"

#include <exception>

namespace {
// An INI entry needs a name, so the unnamed default value gets a substitute; ValueNames() turns it
// back into an empty name.
QString storedName(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("@") : name;
}

// Names the INI file cannot hold as a key or section.
bool storableName(const QString& s)
{
    // In the INI format a line break ends an entry, "=" ends its name, brackets mark a section and
    // a leading ";" starts a comment. Outer blanks are refused because trimming would change the
    // name.
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c == '=' || c == '[' || c == ']')
            return false;
    }
    return s.trimmed() == s && !s.startsWith(';');
}

} // namespace

// ---- INI registry

struct TIniRegistry::Impl {
    explicit Impl(const QString& fileName)
        : ini(fileName)
    {
    }
    TIniFile ini;
};

TIniRegistry::TIniRegistry(const QString& fileName)
    : d(std::make_unique<Impl>(fileName))
{
}

TIniRegistry::~TIniRegistry() = default;

QString TIniRegistry::DefaultFileName()
{
    // WorkDir is joined without a separator, so it has to end with "/" already.
    return AppContext().WorkDir + QStringLiteral("Registry.ini");
}

bool TIniRegistry::KeyExists(TRegRoot root, const QString& key) const
{
    try {
        return d->ini.SectionExists(RegSectionName(root, key));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.KeyExists: ") + whatText(e));
        return false;
    }
}

bool TIniRegistry::ReadValue(TRegRoot root, const QString& key, const QString& name, TRegValue& out) const
{
    out = TRegValue();
    try {
        const QString section = RegSectionName(root, key);
        // Testing for existence first keeps an absent value, an ordinary false, apart from one
        // whose text is damaged, which is logged.
        if (!d->ini.ValueExists(section, storedName(name)))
            return false;
        const QString text = d->ini.ReadString(section, storedName(name), QString());
        if (DecodeRegValue(text, out))
            return true;
        LogError(QStringLiteral("TIniRegistry.ReadValue: ") + d->ini.FileName() + QStringLiteral(" [") + section
            + QStringLiteral("] ") + storedName(name) + TrShown(QStringLiteral(": значение не читается")));
        return false;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.ReadValue: ") + whatText(e));
        return false;
    }
}

namespace {
bool storable(const QString& section, const QString& name, const TRegValue& value)
{
    // An empty kind is refused because it encodes to a text that DecodeRegValue() rejects. The
    // size limit matches the decoder's: one byte more than MaxRegBinaryBytes would be written but
    // not read back.
    if (storableName(section) && storableName(storedName(name)) && value.kind != TRegValue::Kind::None
        && value.bytes.size() <= MaxRegBinaryBytes)
        return true;
    LogError(TrShown(QStringLiteral("TIniRegistry.WriteValue: не удаётся сохранить ")) + section + '\\' + name);
    return false;
}
} // namespace

bool TIniRegistry::WriteValue(TRegRoot root, const QString& key, const QString& name, const TRegValue& value)
{
    try {
        const QString section = RegSectionName(root, key);
        if (!storable(section, name, value))
            return false;
        d->ini.WriteString(section, storedName(name), EncodeRegValue(value));
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.WriteValue: ") + whatText(e));
        return false;
    }
}

bool TIniRegistry::WriteValues(
    TRegRoot root, const QString& key, const std::vector<std::pair<QString, TRegValue>>& values, bool durable)
{
    // Every later write of the file waits for the disk again, whatever happens here.
    struct TSyncAgain {
        TIniFile& ini;
        ~TSyncAgain() { ini.SetSyncWrites(true); }
    } syncAgain{d->ini};
    try {
        const QString section = RegSectionName(root, key);
        bool all = true;
        // syncAgain lives outside the try block, so its destructor runs after the batch is gone,
        // on a normal return and after an exception alike. The commit therefore still uses the
        // setting chosen here.
        d->ini.SetSyncWrites(durable);
        TIniBatch batch(d->ini);
        for (const auto& [name, value] : values) {
            // One bad value does not stop the rest: the others are committed and the result is
            // false. A caller cannot tell from false alone whether some values or none were
            // stored.
            if (!storable(section, name, value)) {
                all = false;
                continue;
            }
            d->ini.WriteString(section, storedName(name), EncodeRegValue(value));
        }
        batch.Commit();
        return all;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.WriteValues: ") + whatText(e));
        return false;
    }
}

bool TIniRegistry::DeleteValue(TRegRoot root, const QString& key, const QString& name)
{
    try {
        const QString section = RegSectionName(root, key);
        // Deleting an absent value is reported as false, whereas DeleteKey() below does not check
        // and returns true unless the erase throws.
        if (!d->ini.ValueExists(section, storedName(name)))
            return false;
        d->ini.DeleteKey(section, storedName(name));
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.DeleteValue: ") + whatText(e));
        return false;
    }
}

QStringList TIniRegistry::ValueNames(TRegRoot root, const QString& key) const
{
    try {
        QStringList names = d->ini.ReadSection(RegSectionName(root, key));
        // The loop takes references, so the names are changed in place and keep their order.
        for (QString& n : names) {
            if (n == QStringLiteral("@"))
                n.clear();
        }
        return names;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.ValueNames: ") + whatText(e));
        return {};
    }
}

bool TIniRegistry::DeleteKey(TRegRoot root, const QString& key)
{
    try {
        d->ini.EraseSection(RegSectionName(root, key));
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.DeleteKey: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// ---- other programs' INI files

QString DefaultForeignIniFolder()
{
    return AppContext().WorkDir + QStringLiteral("windows/");
}

// Drops any folders in the given name so that the result stays inside folder: "C:\Windows\app.ini"
// with folder "/w/windows" gives "/w/windows/app.ini". With an empty folder the result is the base
// name alone.
QString ForeignIniFile(const QString& folder, const QString& bareName)
{
    QString base = bareName;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base = base.section(QLatin1Char('/'), -1).trimmed();
    // A name ending in a separator leaves an empty last part, and "." or ".." would name a folder
    // instead of a file.
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        return QString();
    QString dir = folder;
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir + base;
}
