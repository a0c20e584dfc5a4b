// quote-server-sim: a quote server on 127.0.0.1 for development and the demo.
//   quote-server-sim [--port N] [--rate QUOTES_PER_SECOND] [--compress] [--ping SECONDS]
//                    [--holiday TEXT] [--no-numbering] [--verbose]
#include "QuoteServerSim.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

// Turns the command line into simulator options, opens the port, then hands the thread to the
// event loop that the server needs to answer clients. A bad argument exits with 2, a failed listen
// with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TQuoteServerSimOptions options;
    // Set before parsing so that --port can replace it; the struct's own 0 would pick a free port.
    options.Port = 2597;
    QString error;
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.contains(QStringLiteral("--help"))) {
        std::printf("usage: quote-server-sim [--port N] [--rate QUOTES_PER_SECOND] [--compress] [--ping SECONDS]\n"
                    "                        [--holiday TEXT] [--no-numbering] [--verbose]\n");
        return 0;
    }
    if (!ParseQuoteServerSimArgs(args, options, error)) {
        std::fprintf(stderr, "quote-server-sim: %s\n", error.toUtf8().constData());
        return 2;
    }
    TQuoteServerSim sim(options);
    if (!sim.Listen()) {
        std::fprintf(stderr, "quote-server-sim: cannot listen on 127.0.0.1:%u: %s\n", unsigned(options.Port),
            sim.ErrorString().toUtf8().constData());
        return 1;
    }
    std::printf("quote-server-sim listening on 127.0.0.1:%u\n", unsigned(sim.Port()));
    // Piped output is block-buffered and exec() blocks, so without this a waiting script would not
    // see the port.
    std::fflush(stdout);
    return app.exec();
}
