/*
 * Implements the two interfaces a store is constructed with. One fake keeps each kind of message
 * in its own string list and answers time queries from public fields; the other answers symbol
 * lookups from an in-memory map. A test changes the fields or the map to steer the store, then
 * reads the lists back.
 */
#pragma once
// A scripted owner and symbol list for the quote database store, and a store opened on a
// temporary work folder.
#include "qbase/sr_QBaseObject.h"

#include <QMap>
#include <QStringList>
#include <memory>

class TFakeQBaseHost : public IQBaseHost {
public:
    void lg(const QString& text) override { Lines << text; }
    void lgd(const QString& text) override { Debug << text; }
    void lgcd(const QString& text) override { Status << text; }
    void Eo(const QString& text) override { Errors << text; }
    int TickCounter() const override { return Tick; }
    TDateTime NowLocal() const override { return Now; }

    /// Lines of any kind that contain text.
    int Count(const QString& text) const
    {
        int n = 0;
        // Status is not searched, so text sent through lgcd is not counted. A line that holds the
        // text twice still adds one.
        for (const QStringList* list : {&Lines, &Debug, &Errors})
            for (const QString& l : *list)
                n += l.contains(text) ? 1 : 0;
        return n;
    }

    int Tick = 100;
    TDateTime Now = 45364.5; // 2024-03-13 12:00
    QStringList Lines, Debug, Status, Errors;
};

class TFakeQBaseSymbols : public IQBaseSymbols {
public:
    TFakeQBaseSymbols()
    {
        Names[1] = QStringLiteral("EURUSD");
        Names[2] = QStringLiteral("GBPUSD");
        Names[3] = QStringLiteral("USDJPY");
    }
    bool SymbolExists(int id) const override { return Names.contains(id); }
    // An unknown id gives an empty string, the default of QMap::value.
    QString UpperName(int id) const override { return Names.value(id).toUpper(); }
    QString Name(int id) const override { return Names.value(id); }
    QString DMName(int id) const override { return Names.value(id); }
    int FRound(int) const override { return 4; }
    // The argument must already be upper case, as only the stored name is converted. 0 means not
    // found, so 0 must not be used as a key in Names.
    int FindSymbol(const QString& upperName) const override
    {
        for (auto it = Names.cbegin(); it != Names.cend(); ++it)
            if (it.value().toUpper() == upperName)
                return it.key();
        return 0;
    }
    QMap<int, QString> Names;
};

/// The default database file of the store.
inline const QString DefaultBaseFile = QStringLiteral("DataBase\\Database.q1");
