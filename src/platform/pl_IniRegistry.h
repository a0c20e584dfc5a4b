#pragma once
// The Linux registry: one INI section per key, named by its root and path
// ("HKEY_LOCAL_MACHINE\SOFTWARE\..."), one line per value with its kind.
#include "platform/pl_Registry.h"

/// The Linux registry: an INI file. Each value is stored as "sz:<text>", "dword:<8 hex digits>"
/// or "hex:<bytes as hex, comma-separated>"; the default value is stored under "@".
class TIniRegistry : public IRegistry {
public:
    explicit TIniRegistry(const QString& fileName);
    ~TIniRegistry() override;
    /// "Registry.ini" in the work folder of the current application context.
    static QString DefaultFileName();

    bool KeyExists(TRegRoot root, const QString& key) const override;
    bool ReadValue(TRegRoot root, const QString& key, const QString& name, TRegValue& out) const override;
    bool WriteValue(TRegRoot root, const QString& key, const QString& name, const TRegValue& value) override;
    bool DeleteValue(TRegRoot root, const QString& key, const QString& name) override;
    QStringList ValueNames(TRegRoot root, const QString& key) const override;
    bool DeleteKey(TRegRoot root, const QString& key) override;
    /// All values in one atomic write of the file (not waiting for the disk unless durable); a
    /// value that cannot be stored is left out (logged), and a failed write changes none.
    bool WriteValues(TRegRoot root, const QString& key, const std::vector<std::pair<QString, TRegValue>>& values,
        bool durable = true) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

/// The folder where other programs' INI files opened by bare file name are looked for (the
/// Windows folder on Windows): "windows/" in the work folder of the current application context.
QString DefaultForeignIniFolder();
/// The path of another program's INI file opened by bare name: the name reduced to its base
/// name inside folder (a trailing "/" is optional). Empty for a name that reduces to nothing.
QString ForeignIniFile(const QString& folder, const QString& bareName);
