// history-server-sim [--port N] [--seed N] [--symbols A,B,...] [--weekend] [--spikes SECONDS]:
// serves the history web server's files on 127.0.0.1 until ended. Its control file lists two
// recent corrected blocks (the last closed weekday's and today's); with --spikes the files show
// the uncorrected bars of those blocks for that many seconds after the start. --weekend serves
// bars on Saturdays and Sundays too, like the quote-server simulator's quotes.
#include "HistoryServerSim.h"

#include <QCoreApplication>
#include <QTextStream>
#include <algorithm>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quint16 port = 8089;
    quint32 seed = 1;
    int spikeSeconds = 0;
    bool weekend = false;
    QStringList symbols;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QLatin1String("--weekend"))
            weekend = true;
        else if (args[i] == QLatin1String("--port") && hasValue)
            port = quint16(args[++i].toUInt());
        else if (args[i] == QLatin1String("--seed") && hasValue)
            seed = args[++i].toUInt();
        else if (args[i] == QLatin1String("--symbols") && hasValue)
            symbols = args[++i].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else if (args[i] == QLatin1String("--spikes") && hasValue)
            spikeSeconds = std::clamp(args[++i].toInt(), 0, 86400);
        else {
            QTextStream(stderr) << "history-server-sim: unknown argument " << args[i] << "\n";
            return 2;
        }
    }
    THistoryServerSim sim(seed);
    if (!symbols.isEmpty())
        sim.Symbols = symbols;
    sim.WeekendBars = weekend;
    sim.AddRecentCorrections(spikeSeconds > 0 ? sim.ServerNow() + spikeSeconds / 86400.0 : 0);
    if (!sim.Listen(port)) {
        QTextStream(stderr) << "history-server-sim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    QTextStream(stdout) << "history-server-sim: 127.0.0.1:" << sim.Port() << " seed " << seed << "\n";
    return app.exec();
}
