// Connects to a Signal-protocol data server as a charting program would (logon, entitlement,
// status requests) and prints every quote it receives.
//   portal-test-client [--host 127.0.0.1] [--port 2189] [--name "Test Chart"] [--count N]
//                      [--seconds S] [--metastock]
#include "PortalTestClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <cstdio>

// Handlers are wired up before ConnectTo starts the connection, so no signal is missed. The exit
// code is 0 if quotes arrived or --count was reached, 1 if the run ended without one, and 2 for an
// error while not connected.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({"host", "Server address.", "host", "127.0.0.1"});
    p.addOption({"port", "Server port.", "port", "2189"});
    p.addOption({"name", "Program name sent at logon.", "name", "Test Chart"});
    p.addOption({"count", "Stop after this many quotes (0: never).", "count", "0"});
    p.addOption({"seconds", "Stop after this many seconds (0: never).", "seconds", "0"});
    p.addOption({"metastock", "Log on as MetaStock's data server (entitlement request, delayed start)."});
    p.process(app);
    const int count = p.value("count").toInt();
    const int seconds = p.value("seconds").toInt();

    TPortalTestClient client;
    QObject::connect(&client.Socket(), &QTcpSocket::connected, [&] {
        std::printf("connected to %s:%s\n", qPrintable(p.value("host")), qPrintable(p.value("port")));
        // In MetaStock mode the logon name is fixed, so --name has no effect.
        if (p.isSet("metastock"))
            client.LogOn(QStringLiteral("EQDBCVND"), 1, true);
        else
            client.LogOn(p.value("name"), 2, false);
        // Output sent to a pipe or file is buffered, so each handler flushes to show its line at
        // once.
        std::fflush(stdout);
    });
    QObject::connect(&client, &TPortalTestClient::LogonReplied, [&] {
        std::printf("logon reply: %d bytes, block %u\n", client.LogonReplySize, client.LogonReplyNumber);
        std::fflush(stdout);
    });
    QObject::connect(&client, &TPortalTestClient::StatusReceived, [&] {
        std::printf("status reply, block %u\n", client.StatusNumbers.back());
        std::fflush(stdout);
    });
    QObject::connect(&client, &TPortalTestClient::QuoteReceived, [&](const TPortalTestQuote& q) {
        // Ask is a whole number scaled by Decimals: 10752 with 4 decimals prints as 1.0752. The
        // same Decimals value sets the printed precision.
        std::printf("%s %-12s bid %.*f ask %.*f (block %u, %d bytes)\n", q.BType == 10 ? "QSB" : "QST",
            qPrintable(q.Name), q.Decimals, q.BidValue(), q.Decimals, q.Ask / std::pow(10.0, q.Decimals), q.Number,
            q.Size);
        std::fflush(stdout);
        if (count > 0 && client.QuoteCount >= count)
            app.quit();
    });
    QObject::connect(&client.Socket(), &QTcpSocket::disconnected, [&] {
        std::printf("disconnected\n");
        app.exit(client.QuoteCount > 0 ? 0 : 1);
    });
    QObject::connect(&client.Socket(), &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError) {
        std::fprintf(stderr, "error: %s\n", qPrintable(client.Socket().errorString()));
        // A failed connection attempt gives no disconnected signal, so the run must end here. An
        // error on a live connection is only printed, and the other handlers or the timer end the
        // run.
        if (client.Socket().state() != QAbstractSocket::ConnectedState)
            app.exit(2);
    });
    // The timer starts before the connection does, so time spent connecting counts towards the
    // limit.
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, [&] { app.exit(client.QuoteCount > 0 ? 0 : 1); });
    client.ConnectTo(p.value("host"), quint16(p.value("port").toUInt()));
    const int rc = app.exec();
    std::printf("quotes received: %lld\n", static_cast<long long>(client.QuoteCount));
    return rc;
}
