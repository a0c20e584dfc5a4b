// Rules of the history download road: what a history request carries (no cache-suppression
// header), and the new server day's timer pass, which queues the previous day and leaves a
// running GlobalServer import for the next pass.
#include "history/mn_GlobalImport.h"
#include "history/sr_HistoryServer.h"
#include "model/mn_IniFiles.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseLinks.h"
#include "services/sr_RND.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

constexpr int HistID = 8;

/// An HTTP server on 127.0.0.1 that keeps the head of every request and answers 404.
class HeadRecorder : public QObject {
public:
    HeadRecorder()
    {
        server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    QByteArray& buffer = buffers_[s];
                    buffer += s->readAll();
                    const qsizetype end = buffer.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    Heads << buffer.left(end);
                    buffers_.remove(s);
                    s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }
    /// The value of a header of a request head ("" when it is not there).
    static QByteArray Header(const QByteArray& head, const QByteArray& name)
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    QList<QByteArray> Heads;

private:
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

class HistoryRoadRules : public HistoryFixture {
protected:
    HistoryRoadRules()
    {
        InstallQBaseHistoryLinks();
        Services().NewServiceID = 3;
        auto* rnd = new TSrRND;
        Services().Add(rnd);
        Services().srNetClientDM = rnd; // the preset client the download service needs
    }

    TsrHistoryServer* makeHistory(const QString& host, bool inet)
    {
        const QString sec = QStringLiteral("Service_%1").arg(HistID);
        TIniFile& ini = Services().Ini();
        ini.WriteBool(sec, "HistText", true);
        ini.WriteBool(sec, "HistInet", inet);
        ini.WriteString(sec, "HistHost", host);
        ini.WriteDateTime(sec, "HistTextDT", At(2024, 3, 13, 9));
        Services().NewServiceID = HistID;
        auto* h = new TsrHistoryServer;
        Services().Add(h);
        QObject::connect(h, &TService::LogLine, [this](const QString& l) { log << l; });
        return h;
    }
    QStringList log;
};

} // namespace

TEST_F(HistoryRoadRules, AHistoryRequestCarriesNoCacheSuppressionHeader)
{
    startService();
    HeadRecorder server;
    TsrHistoryServer* h = makeHistory(server.HostPort(), true);
    h->Start();
    ASSERT_TRUE(waitFor([&] { return !server.Heads.isEmpty() && !h->Downloading; }));
    const QByteArray head = server.Heads.first();
    EXPECT_TRUE(head.startsWith("GET /free_forex_quotes/")) << head.constData();
    struct Case {
        const char* header;
        QByteArray value; ///< empty: the header must not be there
    };
    const Case cases[] = {
        {"Cache-Control", {}},
        {"Pragma", {}},
        {"User-Agent", "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.8.1.21) Gecko/20100312 Firefox/50"},
        {"Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeadRecorder::Header(head, c.header), c.value) << c.header << "\n" << head.constData();
}

TEST_F(HistoryRoadRules, TheNewServerDaysPassLeavesARunningGlobalServerImportForTheNextPass)
{
    startService();
    // server time 23:58 (local = GMT, server one hour ahead)
    wd.Clock().SetLocal(At(2024, 3, 13, 22, 58), 0);
    TsrHistoryServer* h = makeHistory(QStringLiteral("hist.test"), false);
    h->Start();
    // an import at its first step; with no XPO file waiting that step ends it
    TGlobalImport& gs = h->GlobalImport();
    struct Pass {
        TDateTime local;
        bool newDay; ///< the pass that queues the previous day again
        int comAfter;
    };
    const Pass passes[] = {
        {At(2024, 3, 13, 23, 7), true, 1}, // 00:07 of the new server day
        {At(2024, 3, 13, 23, 8), false, 0},
    };
    for (const Pass& p : passes) {
        gs.com = 1;
        log.clear();
        wd.Clock().SetLocal(p.local, 0);
        h->Timer();
        EXPECT_EQ(log.contains(QStringLiteral("Перезагрузка истории за весь предыдущий день")), p.newDay)
            << FormatDateTime("HH:mm", p.local).toStdString();
        EXPECT_EQ(gs.com, p.comAfter) << FormatDateTime("HH:mm", p.local).toStdString();
        // the pass always ends with the service timer running again
        EXPECT_TRUE(h->gTimer.isActive());
    }
}
