#pragma once
// The registry: a key/value store with the Windows key layout ("SOFTWARE\Microsoft\...").
// On Linux it is kept in an INI file in the work folder (pl_IniRegistry); tests use the fake
// held in memory below.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

enum class TRegRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

/// "HKEY_LOCAL_MACHINE" and the like.
QString RegRootName(TRegRoot root);
/// A stored binary value above this size is refused as damaged.
constexpr int MaxRegBinaryBytes = 1 << 20;

/// "HKEY_LOCAL_MACHINE\\<key>": the name under which a store keeps a key.
QString RegSectionName(TRegRoot root, const QString& key);
/// A key path with "/" turned into "\", doubled and outer backslashes removed.
QString NormalizeRegKey(const QString& key);

struct TRegValue {
    enum class Kind { None, String, DWord, Binary };
    Kind kind = Kind::None;
    QString text;
    uint32_t dword = 0;
    QByteArray bytes;

    static TRegValue String(const QString& s)
    {
        TRegValue v;
        v.kind = Kind::String;
        v.text = s;
        return v;
    }
    static TRegValue DWord(uint32_t d)
    {
        TRegValue v;
        v.kind = Kind::DWord;
        v.dword = d;
        return v;
    }
    static TRegValue Binary(const QByteArray& b)
    {
        TRegValue v;
        v.kind = Kind::Binary;
        v.bytes = b;
        return v;
    }
    bool operator==(const TRegValue& o) const
    {
        return kind == o.kind && text == o.text && dword == o.dword && bytes == o.bytes;
    }
};

/// Keys and value names match without regard to case. The empty value name is the key's default.
class IRegistry {
public:
    virtual ~IRegistry() = default;
    virtual bool KeyExists(TRegRoot root, const QString& key) const = 0;
    /// False when the key or value is missing (or stored in a form that cannot be read).
    virtual bool ReadValue(TRegRoot root, const QString& key, const QString& name, TRegValue& out) const = 0;
    /// Creates the key when needed. False when the store cannot be written.
    virtual bool WriteValue(TRegRoot root, const QString& key, const QString& name, const TRegValue& value) = 0;
    virtual bool DeleteValue(TRegRoot root, const QString& key, const QString& name) = 0;
    /// Value names of a key in stored order.
    virtual QStringList ValueNames(TRegRoot root, const QString& key) const = 0;
    /// Removes a key with its values (subkeys are separate keys). The base deletes the values
    /// one by one; a store that can drop the key itself overrides it.
    virtual bool DeleteKey(TRegRoot root, const QString& key);
    /// Writes several values of one key. The base writes them one by one (false when any
    /// failed); a store that can write them all at once overrides it. With durable false the
    /// values are ones the next write renews (quotes): the store need not wait for the disk.
    virtual bool WriteValues(TRegRoot root, const QString& key,
        const std::vector<std::pair<QString, TRegValue>>& values, bool durable = true);
};

/// A registry in memory for tests.
class TFakeRegistry : public IRegistry {
public:
    bool KeyExists(TRegRoot root, const QString& key) const override;
    bool ReadValue(TRegRoot root, const QString& key, const QString& name, TRegValue& out) const override;
    bool WriteValue(TRegRoot root, const QString& key, const QString& name, const TRegValue& value) override;
    bool DeleteValue(TRegRoot root, const QString& key, const QString& name) override;
    QStringList ValueNames(TRegRoot root, const QString& key) const override;
    bool DeleteKey(TRegRoot root, const QString& key) override;

private:
    struct TKey {
        std::map<QString, std::pair<QString, TRegValue>> values; // upper name -> (name, value)
        QStringList order;
    };
    TKey* findKey(TRegRoot root, const QString& key) const;
    std::map<QString, TKey> keys_; // upper section name -> key
};

/// Encodes a value the INI registry's way ("sz:", "dword:", "hex:").
QString EncodeRegValue(const TRegValue& value);
/// Decodes a stored value; false for a damaged text.
bool DecodeRegValue(const QString& text, TRegValue& out);
