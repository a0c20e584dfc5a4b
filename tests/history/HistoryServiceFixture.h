#pragma once
// A History Database fixture with the quote-server client the download service needs and a
// download service made on request: its settings section written first, working (Status 1)
// without its start downloads, its log lines collected.
#include "history/sr_HistoryServer.h"
#include "model/mn_IniFiles.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseLinks.h"
#include "services/sr_RND.h"

#include <QDir>
#include <utility>
#include <vector>

class HistoryServiceFixture : public HistoryFixture {
protected:
    static constexpr int HistID = 8;

    HistoryServiceFixture()
    {
        InstallQBaseHistoryLinks();
        Services().NewServiceID = 3;
        auto* rnd = new TSrRND;
        Services().Add(rnd);
        Services().srNetClientDM = rnd;
    }

    TsrHistoryServer* makeHistory(const std::vector<std::pair<const char*, QString>>& settings = {})
    {
        const QString sec = QStringLiteral("Service_%1").arg(HistID);
        for (const auto& [key, value] : settings)
            Services().Ini().WriteString(sec, QString::fromLatin1(key), value);
        Services().NewServiceID = HistID;
        auto* h = new TsrHistoryServer;
        Services().Add(h);
        QObject::connect(h, &TService::LogLine, [this](const QString& l) { log << l; });
        h->Status = 1;
        h->DDelta = 30.0 / 86400;
        for (const QString& sub : {QStringLiteral("Download/"), QStringLiteral("Import/Tmp/")})
            QDir().mkpath(TsrHistoryServer::HistoryDir(sub));
        return h;
    }
    bool logged(const QString& part) const
    {
        for (const QString& l : log)
            if (l.contains(part))
                return true;
        return false;
    }
    /// The download service's log lines (debug lines only while the log mode allows them).
    QStringList log;
};
