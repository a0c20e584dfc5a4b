#pragma once
// A GlobalServer import on a temporary work folder: the host callbacks with a manual clock and the
// log lines collected, and helpers that make and count XPO files below History/.
#include "history/mn_GlobalImport.h"
#include "support/TestWorkDir.h"

#include <QDir>
#include <QStringList>

struct TImportRun {
    TestWorkDir wd;
    QStringList lines;
    TDateTime now = 45000;
    TGlobalImport::THost host()
    {
        TGlobalImport::THost h;
        h.lgd = [this](const QString& t) { lines << t; };
        h.lgc = [this](const QString& t) { lines << t; };
        h.SetTimerInterval = [](int) {};
        h.Now = [this] { return now; };
        h.HistoryDir = wd.File("History/");
        return h;
    }
    void files(const QString& sub, int n, int from = 0)
    {
        for (int i = from; i < from + n; ++i)
            wd.Write(QStringLiteral("History/%1f%2.xpo").arg(sub).arg(i, 4, 10, QLatin1Char('0')), "x");
    }
    int count(const QString& sub) const
    {
        return int(QDir(wd.File("History/" + sub)).entryList({QStringLiteral("*.xpo")}, QDir::Files).size());
    }
    int linesWith(const QString& part) const
    {
        int n = 0;
        for (const QString& l : lines)
            n += l.contains(part) ? 1 : 0;
        return n;
    }
};
