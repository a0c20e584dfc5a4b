// history-server-sim [--port N] [--seed N] [--symbols A,B,...]: serves the history web server's
// files on 127.0.0.1 until ended.
#include "HistoryServerSim.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quint16 port = 8089;
    quint32 seed = 1;
    QStringList symbols;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--port"))
            port = quint16(args[++i].toUInt());
        else if (args[i] == QLatin1String("--seed"))
            seed = args[++i].toUInt();
        else if (args[i] == QLatin1String("--symbols"))
            symbols = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    THistoryServerSim sim(seed);
    if (!symbols.isEmpty())
        sim.Symbols = symbols;
    if (!sim.Listen(port)) {
        QTextStream(stderr) << "history-server-sim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    QTextStream(stdout) << "history-server-sim: 127.0.0.1:" << sim.Port() << " seed " << seed << "\n";
    return app.exec();
}
