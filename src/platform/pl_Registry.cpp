/*
 * Defines the key names and value texts shared by the registry implementations, and an in-memory
 * registry. Keys pass through NormalizeRegKey() and RegSectionName(), so different spellings of a
 * path lead to one section. EncodeRegValue() and DecodeRegValue() are a pair: a change to one
 * format has to be made in both, or stored values no longer read back. The IRegistry methods here
 * are defaults built from the single-value calls, which an implementation may override.
 */
#include "platform/pl_Registry.h"

namespace {
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}
} // namespace

QString RegRootName(TRegRoot root)
{
    switch (root) {
    case TRegRoot::ClassesRoot:
        return QStringLiteral("HKEY_CLASSES_ROOT");
    case TRegRoot::CurrentUser:
        return QStringLiteral("HKEY_CURRENT_USER");
    case TRegRoot::LocalMachine:
        return QStringLiteral("HKEY_LOCAL_MACHINE");
    case TRegRoot::Users:
        return QStringLiteral("HKEY_USERS");
    }
    return QString();
}

// For LocalMachine, "/SOFTWARE//App/" becomes "HKEY_LOCAL_MACHINE\SOFTWARE\App". An empty key
// stands for the root itself.
QString RegSectionName(TRegRoot root, const QString& key)
{
    const QString k = NormalizeRegKey(key);
    return k.isEmpty() ? RegRootName(root) : RegRootName(root) + '\\' + k;
}

QString NormalizeRegKey(const QString& key)
{
    QString k = key;
    k.replace('/', '\\');
    // One pass only halves a run of separators, so four become two and then one; hence the loop.
    while (k.contains(QStringLiteral("\\\\")))
        k.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    while (k.startsWith('\\'))
        k.remove(0, 1);
    while (k.endsWith('\\'))
        k.chop(1);
    return k;
}

QString EncodeRegValue(const TRegValue& value)
{
    switch (value.kind) {
    case TRegValue::Kind::String: {
        // Control characters, "%" and trailing blanks (which the INI file would trim) are escaped.
        QString out = QStringLiteral("sz:");
        // keep is the length without trailing blanks; characters from there on are escaped. "a% "
        // becomes "sz:a%25%20". Leading blanks need no escape because the prefix stands before
        // them.
        int keep = int(value.text.size());
        while (keep > 0 && (value.text[keep - 1] == ' ' || value.text[keep - 1] == '\t'))
            --keep;
        for (int i = 0; i < value.text.size(); ++i) {
            const QChar c = value.text[i];
            // Two hex digits are enough, since the characters escaped here are control characters,
            // "%", space and tab.
            if (c.unicode() < 0x20 || c == '%' || i >= keep)
                out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QChar('0'));
            else
                out += c;
        }
        return out;
    }
    case TRegValue::Kind::DWord:
        return QStringLiteral("dword:%1").arg(value.dword, 8, 16, QChar('0'));
    case TRegValue::Kind::Binary: {
        QString out = QStringLiteral("hex:");
        for (int i = 0; i < value.bytes.size(); ++i) {
            if (i)
                out += ',';
            // The cast keeps a byte above 0x7F from becoming a negative number: bytes 01 and FF
            // give "hex:01,ff".
            out += QStringLiteral("%1").arg(uint8_t(value.bytes[i]), 2, 16, QChar('0'));
        }
        return out;
    }
    case TRegValue::Kind::None:
        break;
    }
    return QString();
}

bool DecodeRegValue(const QString& text, TRegValue& out)
{
    // Cleared first, so that a false result leaves no old or partial value in out.
    out = TRegValue();
    if (text.startsWith(QStringLiteral("sz:"))) {
        QString s;
        for (int i = 3; i < text.size(); ++i) {
            if (text[i] != '%') {
                s += text[i];
                continue;
            }
            // An escape cut off at the end of the text makes the whole value unreadable instead of
            // being taken literally.
            if (i + 2 >= text.size())
                return false;
            const int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            s += QChar(ushort(hi * 16 + lo));
            // Skips the two digits; the loop's own step passes the "%".
            i += 2;
        }
        out = TRegValue::String(s);
        return true;
    }
    if (text.startsWith(QStringLiteral("dword:"))) {
        const QString digits = text.mid(6);
        // At most eight digits fit into 32 bits, so v cannot overflow. Fewer are accepted:
        // "dword:1f" gives 31.
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        uint32_t v = 0;
        for (const QChar c : digits) {
            const int h = hexDigit(c);
            if (h < 0)
                return false;
            v = v * 16 + uint32_t(h);
        }
        out = TRegValue::DWord(v);
        return true;
    }
    if (text.startsWith(QStringLiteral("hex:"))) {
        const QString body = text.mid(4);
        // n bytes are written as 3n - 1 characters, so this bounds the work before the text is
        // split.
        if (body.size() > MaxRegBinaryBytes * 3)
            return false;
        QByteArray bytes;
        // Splitting an empty text yields one empty part, which would be refused below; "hex:"
        // alone is a valid value of zero bytes.
        if (!body.isEmpty()) {
            const QStringList parts = body.split(',');
            for (const QString& p : parts) {
                const QString b = p.trimmed();
                if (b.size() != 2 || hexDigit(b[0]) < 0 || hexDigit(b[1]) < 0)
                    return false;
                bytes.append(char(hexDigit(b[0]) * 16 + hexDigit(b[1])));
            }
        }
        out = TRegValue::Binary(bytes);
        return true;
    }
    return false;
}

// ---- fake registry

TFakeRegistry::TKey* TFakeRegistry::findKey(TRegRoot root, const QString& key) const
{
    // Upper-casing makes key lookup ignore case, as WriteValue() and DeleteKey() also do when they
    // address keys_.
    const auto k = keys_.find(RegSectionName(root, key).toUpper());
    return k == keys_.end() ? nullptr : const_cast<TKey*>(&k->second);
}

bool TFakeRegistry::KeyExists(TRegRoot root, const QString& key) const
{
    return findKey(root, key) != nullptr;
}

bool TFakeRegistry::ReadValue(TRegRoot root, const QString& key, const QString& name, TRegValue& out) const
{
    out = TRegValue();
    const TKey* k = findKey(root, key);
    if (!k)
        return false;
    const auto v = k->values.find(name.toUpper());
    if (v == k->values.end())
        return false;
    out = v->second.second;
    return true;
}

bool TFakeRegistry::WriteValue(TRegRoot root, const QString& key, const QString& name, const TRegValue& value)
{
    // Checked before keys_ is indexed, because indexing would create the key even for a refused
    // value.
    if (value.kind == TRegValue::Kind::None)
        return false;
    TKey& k = keys_[RegSectionName(root, key).toUpper()];
    // insert() leaves an existing entry alone, so a rewrite changes the value but keeps the first
    // spelling and position. After writing "Path" and then "PATH", ValueNames() lists "Path" once.
    auto [it, fresh] = k.values.insert({name.toUpper(), {name, value}});
    if (fresh)
        k.order.append(name);
    else
        it->second.second = value;
    return true;
}

bool TFakeRegistry::DeleteValue(TRegRoot root, const QString& key, const QString& name)
{
    TKey* k = findKey(root, key);
    if (!k || !k->values.count(name.toUpper()))
        return false;
    // order holds the name as first written, which may differ in case from the caller's, so it is
    // looked up before the entry is erased.
    k->order.removeAll(k->values[name.toUpper()].first);
    k->values.erase(name.toUpper());
    return true;
}

QStringList TFakeRegistry::ValueNames(TRegRoot root, const QString& key) const
{
    const TKey* k = findKey(root, key);
    return k ? k->order : QStringList();
}

bool IRegistry::DeleteKey(TRegRoot root, const QString& key)
{
    bool ok = true;
    // ValueNames() returns its own list, so deleting while looping is fine. The call stands before
    // "&& ok" so that one failure does not skip the remaining values.
    for (const QString& name : ValueNames(root, key))
        ok = DeleteValue(root, key, name) && ok;
    return ok;
}

bool IRegistry::WriteValues(
    TRegRoot root, const QString& key, const std::vector<std::pair<QString, TRegValue>>& values, bool)
{
    bool ok = true;
    // Values are written one by one, so those that succeed stay written when another fails. The
    // durable flag has no effect here.
    for (const auto& [name, value] : values)
        ok = WriteValue(root, key, name, value) && ok;
    return ok;
}

bool TFakeRegistry::DeleteKey(TRegRoot root, const QString& key)
{
    // Erasing an absent key does nothing and still counts as success.
    keys_.erase(RegSectionName(root, key).toUpper());
    return true;
}
