#pragma once
// Builds quote database files for tests of the check: day records with a few bars, the index
// (sound unless the test changes entries), the .s1 names and a .c1 file that records the sizes.
#include "qbase/sr_QBaseRecords.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <memory>
#include <vector>

struct QBaseDbBuilder {
    struct Record {
        RdbDay Day;
        float Price = 1.0f; ///< one-minute slot 600 holds this price
    };
    std::vector<Record> Records;
    std::vector<RdbIndexEntry> Index; ///< filled by MakeIndex, then changed by the test
    QMap<int, QString> Names{{1, QStringLiteral("EURUSD")}, {2, QStringLiteral("GBPUSD")}};

    /// count records of base IDs 1 and 2 on days from 45000 on.
    static QBaseDbBuilder Sound(int count)
    {
        QBaseDbBuilder b;
        for (int i = 0; i < count; ++i)
            b.Add(45000 + i / 2, 1 + i % 2, 1.0f + float(i) * 0.001f);
        b.MakeIndex();
        return b;
    }
    void Add(int day, int baseID, float price)
    {
        Record r;
        r.Day.Day = day;
        r.Day.BaseID = baseID;
        r.Day.O = r.Day.H = r.Day.L = r.Day.C = price;
        r.Price = price;
        Records.push_back(r);
    }
    void MakeIndex()
    {
        Index.clear();
        for (size_t k = 0; k < Records.size(); ++k)
            Index.push_back(RdbIndexEntry{int64_t(k) * QBaseRecordSize, Records[k].Day});
    }
    static QByteArray RecordBytes(const Record& r)
    {
        auto data = std::make_unique<RdbData>();
        ClearDayData(*data);
        data->m1[600] = RdbBar{r.Price, r.Price, r.Price, r.Price};
        QByteArray bytes(int(QBaseRecordSize), '\0');
        EncodeRecord(r.Day, *data, reinterpret_cast<uint8_t*>(bytes.data()));
        return bytes;
    }
    QByteArray DataBytes() const
    {
        QByteArray all;
        for (const Record& r : Records)
            all += RecordBytes(r);
        return all;
    }
    QByteArray IndexBytes() const
    {
        QByteArray all(int(Index.size() * QBaseIndexEntrySize), '\0');
        for (size_t k = 0; k < Index.size(); ++k)
            EncodeIndexEntry(Index[k], reinterpret_cast<uint8_t*>(all.data()) + k * QBaseIndexEntrySize);
        return all;
    }
    QByteArray NamesBytes() const
    {
        QByteArray s = "[Main]\r\n";
        for (auto it = Names.cbegin(); it != Names.cend(); ++it)
            s += QByteArray::number(it.key()) + '=' + it.value().toUtf8() + "\r\n";
        return s + "[Start]\r\nCheck=1\r\n";
    }
    static QByteArray CorrectedBytes(int64_t dataSize, int64_t indexSize)
    {
        TCorrectedHeader h;
        h.BaseFileSize = dataSize;
        h.IndexFileSize = indexSize;
        const std::vector<uint8_t> b = EncodeCorrectedFile(h, TBlockList());
        return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
    }
    static void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    /// Writes the four files of base (the .q1 path); extra bytes go after the data records.
    void Write(const QString& base, const QByteArray& dataTail = QByteArray()) const
    {
        const QString stem = base.left(base.size() - 3);
        const QByteArray data = DataBytes() + dataTail;
        const QByteArray index = IndexBytes();
        WriteFile(base, data);
        WriteFile(stem + ".i1", index);
        WriteFile(stem + ".s1", NamesBytes());
        WriteFile(stem + ".c1", CorrectedBytes(data.size(), index.size()));
    }
};
