#pragma once
// The DDE transport: a DDE server under a service name with conversations (topics) and their
// items, whose texts the program sets. It exists only on Windows; on Linux the null transport
// says so and creates nothing.
#include <QString>

class IDdeTransport {
public:
    virtual ~IDdeTransport() = default;
    /// Whether a DDE server can run here; otherwise why not.
    virtual bool Available(QString& why) const = 0;
    /// Opens a conversation (topic) of the server named serverName. False with the reason.
    virtual bool CreateTopic(const QString& serverName, const QString& topic, QString& error) = 0;
    /// Creates an item of an open topic with an empty text. False with the reason.
    virtual bool CreateItem(const QString& topic, const QString& item, QString& error) = 0;
    /// Sets an item's text (clients advised of it are told).
    virtual void SetItemText(const QString& topic, const QString& item, const QString& text) = 0;
    /// Frees every topic and item.
    virtual void Clear() = 0;
};

/// Linux: no DDE.
class TNullDdeTransport : public IDdeTransport {
public:
    /// Russian, as every shown text of the program (the windows translate it).
    static QString NotAvailableText() { return QStringLiteral("Сервис DDE на этой системе недоступен"); }
    bool Available(QString& why) const override
    {
        why = NotAvailableText();
        return false;
    }
    bool CreateTopic(const QString&, const QString&, QString& error) override
    {
        error = NotAvailableText();
        return false;
    }
    bool CreateItem(const QString&, const QString&, QString& error) override
    {
        error = NotAvailableText();
        return false;
    }
    void SetItemText(const QString&, const QString&, const QString&) override { }
    void Clear() override { }
};
