#include "platform/pl_IniRegistry.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"

#include <exception>

namespace {
QString storedName(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("@") : name;
}

// Names the INI file cannot hold as a key or section.
bool storableName(const QString& s)
{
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
    return AppContext().WorkDir + QStringLiteral("Registry.ini");
}

bool TIniRegistry::KeyExists(TRegRoot root, const QString& key) const
{
    try {
        return d->ini.SectionExists(RegSectionName(root, key));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.KeyExists: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TIniRegistry::ReadValue(TRegRoot root, const QString& key, const QString& name, TRegValue& out) const
{
    out = TRegValue();
    try {
        const QString section = RegSectionName(root, key);
        if (!d->ini.ValueExists(section, storedName(name)))
            return false;
        const QString text = d->ini.ReadString(section, storedName(name), QString());
        if (DecodeRegValue(text, out))
            return true;
        LogError(QStringLiteral("TIniRegistry.ReadValue: ") + d->ini.FileName() + QStringLiteral(" [") + section
            + QStringLiteral("] ") + storedName(name) + QStringLiteral(": unreadable value"));
        return false;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.ReadValue: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TIniRegistry::WriteValue(TRegRoot root, const QString& key, const QString& name, const TRegValue& value)
{
    try {
        const QString section = RegSectionName(root, key);
        if (!storableName(section) || !storableName(storedName(name)) || value.kind == TRegValue::Kind::None
            || value.bytes.size() > MaxRegBinaryBytes) {
            LogError(QStringLiteral("TIniRegistry.WriteValue: cannot store ") + section + '\\' + name);
            return false;
        }
        d->ini.WriteString(section, storedName(name), EncodeRegValue(value));
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.WriteValue: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool TIniRegistry::DeleteValue(TRegRoot root, const QString& key, const QString& name)
{
    try {
        const QString section = RegSectionName(root, key);
        if (!d->ini.ValueExists(section, storedName(name)))
            return false;
        d->ini.DeleteKey(section, storedName(name));
        return true;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.DeleteValue: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

QStringList TIniRegistry::ValueNames(TRegRoot root, const QString& key) const
{
    try {
        QStringList names = d->ini.ReadSection(RegSectionName(root, key));
        for (QString& n : names) {
            if (n == QStringLiteral("@"))
                n.clear();
        }
        return names;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TIniRegistry.ValueNames: ") + QString::fromUtf8(e.what()));
        return {};
    }
}
