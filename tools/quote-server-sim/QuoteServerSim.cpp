/*
 * Accepts TCP clients, answers their login, data and news requests, and streams simulated quotes
 * to them. onReadyRead splits incoming bytes into frames and handleFrame passes each to its answer
 * method. A data request fills the connection's symbol list and turns streaming on; from then on
 * the timer's onTick decides how many quotes are due and StreamBatch sends them. Prices come from
 * one cached path per symbol name, shared by all clients. The public Send methods push single
 * frames to every live client, outside this flow.
 */
#include "QuoteServerSim.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <cmath>
#include <cstdio>

// State of one client. It owns the socket, and the simulator holds it by unique_ptr so that its
// address stays fixed for the signal handlers that capture it.
struct TQuoteServerSim::Connection : IZorizaOwner {
    Connection(TQuoteServerSim* owner, QTcpSocket* s)
        : sim(owner)
        , socket(s)
        , tul(this, nullptr)
    {
        tul.Net = std::make_unique<TSocketChannel>(socket);
        tul.Limit = 5000000;
        tul.Compress = owner->options_.Compress;
    }
    ~Connection() override
    {
        // The channel works on the socket, so it goes first. The argument-less disconnect() then
        // cuts the signal connections, whose handlers hold a pointer to this object, and
        // deleteLater covers the case where the socket is still inside one of its own signals.
        tul.Net.reset();
        socket->disconnect();
        socket->deleteLater();
    }
    void lg(const QString& s) override { sim->log(s); }
    void lgh(const QString& Comment, const uint8_t*, int Len) override
    {
        sim->log(Comment + QStringLiteral(" (%1 bytes)").arg(Len));
    }
    bool GetDebug() const override { return sim->options_.Verbose; }

    TQuoteServerSim* sim;
    QTcpSocket* socket;
    Zoriza tul;
    // Set when the client is gone but the object is not yet freed; loops over connections_ must
    // skip such entries.
    bool dead = false;
    // Turned on at the end of the answer to a data request; StreamBatch passes over clients
    // without it.
    bool streaming = false;
    /// The login was answered with code 0.
    bool loggedIn = false;
    /// The server minute (milliseconds since 1899 / one minute) of the last time sent; -1 none.
    int64_t timeMinute = -1;
    struct Sym {
        int id;
        QString name;
        int number; ///< what the quotes carry: the server's number, or the ID
    };
    // Replaced as a whole by each data request.
    std::vector<Sym> symbols;
};

TQuoteServerSim::TQuoteServerSim(TQuoteServerSimOptions options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , server_(std::make_unique<QTcpServer>())
    , random_(options_.Seed)
{
    // Only wiring happens here; nothing is accepted or sent until Listen is called.
    connect(server_.get(), &QTcpServer::newConnection, this, &TQuoteServerSim::onNewConnection);
    connect(&tick_, &QTimer::timeout, this, &TQuoteServerSim::onTick);
}

TQuoteServerSim::~TQuoteServerSim()
{
    // Ticks stop first so none can run over a list being cleared, and connections go while the
    // members they refer to still exist.
    tick_.stop();
    connections_.clear();
    server_->close();
}

bool TQuoteServerSim::Listen()
{
    if (!server_->listen(options_.Address, options_.Port))
        return false;
    // With a rate of 0 the timer never starts, so quotes go out only when StreamBatch or a Send
    // method is called. A rate of 4 gives a 250 ms interval.
    if (options_.Rate > 0) {
        // a batch every 10 ms at high rates, else about one quote per tick
        const int interval = options_.Rate >= 100 ? 10 : std::max(10, int(1000.0 / options_.Rate));
        tick_.start(interval);
    }
    log(QStringLiteral("listening on %1:%2").arg(server_->serverAddress().toString()).arg(server_->serverPort()));
    return true;
}

quint16 TQuoteServerSim::Port() const
{
    // The port really bound, which matters when port 0 was asked for and the system picked one.
    return server_->serverPort();
}

QString TQuoteServerSim::ErrorString() const
{
    return server_->errorString();
}

int TQuoteServerSim::ConnectionCount() const
{
    int n = 0;
    for (const auto& c : connections_)
        n += c->dead ? 0 : 1;
    return n;
}

int TQuoteServerSim::StreamingCount() const
{
    int n = 0;
    for (const auto& c : connections_)
        n += (!c->dead && c->streaming) ? 1 : 0;
    return n;
}

TDateTime TQuoteServerSim::now() const
{
    // A supplied clock replaces the system's for prices and time frames. The pacing in onTick
    // still follows real time.
    if (options_.NowUtc)
        return options_.NowUtc();
    return QDateTimeToDateTime(QDateTime::currentDateTimeUtc());
}

void TQuoteServerSim::log(const QString& text) const
{
    if (options_.Verbose)
        std::fprintf(stderr, "quote-server-sim: %s\n", text.toUtf8().constData());
}

void TQuoteServerSim::onNewConnection()
{
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        // The server is the parent of sockets it hands out; clearing that leaves Connection as the
        // sole owner.
        s->setParent(nullptr);
        auto c = std::make_unique<Connection>(this, s);
        Connection* raw = c.get();
        connections_.push_back(std::move(c));
        connect(s, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(s, &QTcpSocket::disconnected, this, [this, raw] { removeConnection(raw); });
        log(QStringLiteral("client %1:%2").arg(s->peerAddress().toString()).arg(s->peerPort()));
    }
}

void TQuoteServerSim::removeConnection(Connection* c)
{
    // Removal can be asked for twice: abort() after a bad frame may emit disconnected, which calls
    // this, before onReadyRead calls it again. The flag lets only the first call through.
    if (c->dead)
        return;
    c->dead = true;
    // freed out of the socket's own signal
    QTimer::singleShot(0, this,
        [this, c] { std::erase_if(connections_, [c](const std::unique_ptr<Connection>& p) { return p.get() == c; }); });
    // At this point the object still exists, but ConnectionCount no longer includes it.
    Q_EMIT ClientDisconnected();
}

void TQuoteServerSim::onReadyRead(Connection* c)
{
    if (c->dead)
        return;
    try {
        // One readyRead can cover several frames, so reading goes on until LoadData returns false.
        // A handler may also mark the client dead in between, hence the check on each round.
        while (!c->dead && c->tul.LoadData()) {
            const uint16_t command = c->tul.GetWord();
            handleFrame(*c, command);
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("bad frame from client: %1").arg(QString::fromUtf8(e.what())));
        // An exception from parsing or from an answer ends up here and costs only this client its
        // connection.
        c->socket->abort();
        removeConnection(c);
    }
}

void TQuoteServerSim::handleFrame(Connection& c, uint16_t command)
{
    switch (command) {
    case NetCommand::Login: {
        // Fields have no tags and are read strictly in order, so the values not used here must
        // still be read to reach the address.
        c.tul.GetWord();
        c.tul.GetLong();
        c.tul.GetLong();
        c.tul.GetLong();
        lastLoginAddress_ = c.tul.GetStr();
        lastLoginVersion_ = c.tul.GetStr();
        ++logins_;
        // The answer goes out before the signal, so a listener sees a client that is already
        // logged in or refused.
        answerLogin(c);
        Q_EMIT LoginReceived();
        break;
    }
    case NetCommand::DataRequest: {
        TSimRequest r;
        r.ServiceW = c.tul.GetLong();
        // The two dates are read only to reach the synonym behind them.
        c.tul.GetDate();
        c.tul.GetDate();
        r.Synonym = c.tul.GetStr();
        for (;;) {
            // The symbol list has no count; an ID of 0 ends it and has no name after it.
            const int32_t id = c.tul.GetLong();
            if (id == 0)
                break;
            r.Symbols.emplace_back(id, c.tul.GetStr());
        }
        // Kept as received, including symbols that the numbering below leaves out.
        lastRequest_ = r;
        c.symbols.clear();
        int number = 0;
        for (const auto& [id, name] : r.Symbols) {
            // With numbering, the first 100 symbols get 1 to 100. Later ones keep their own ID,
            // but only above 100, since a smaller one would clash with an assigned number: as
            // 101st symbol, ID 57 is left out and ID 257 is quoted as 257.
            if (options_.Numbering) {
                if (number < 100)
                    c.symbols.push_back({id, name, ++number});
                else if (id > 100)
                    c.symbols.push_back({id, name, id});
            } else {
                c.symbols.push_back({id, name, id});
            }
        }
        answerDataRequest(c);
        Q_EMIT DataRequested();
        break;
    }
    case NetCommand::NewsRequest:
        lastNewsStart_ = c.tul.GetDate();
        lastNewsDays_ = c.tul.GetWord();
        answerNews(c);
        Q_EMIT NewsRequested();
        break;
    case NetCommand::Ping:
        ++pings_;
        Q_EMIT PingReceived();
        break;
    default:
        log(QStringLiteral("command %1 ignored").arg(command));
        break;
    }
}

// Runs build to fill a frame for each live client, then sends it. Build must not call SendData
// itself. A failure is logged and the remaining clients are still served. Login and streaming
// state are not checked.
template <class Build> void TQuoteServerSim::broadcast(Build&& build)
{
    for (auto& c : connections_) {
        if (c->dead)
            continue;
        try {
            build(*c);
            c->tul.SendData();
        } catch (const std::exception& e) {
            log(QStringLiteral("send failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

void TQuoteServerSim::answerLogin(Connection& c)
{
    ZorizaCustom& t = c.tul;
    t.PutCom(options_.LoginCommand);
    t.PutByte(options_.LoginCode);
    // The body depends on the code: 0 is followed by the port mode, while a refusal text follows
    // only for code 1 or the second answer command.
    if (options_.LoginCode == 0) {
        t.PutByte(options_.PortMode);
        // a frame of only the command and a byte is above the empty size: sent
    } else if (options_.LoginCode == 1 || options_.LoginCommand == NetCommand::LoginAnswer2) {
        t.PutStr(options_.RefuseReason);
    }
    t.SendData();
    // A refused client stays connected, but without loggedIn it gets no time frames.
    if (options_.LoginCode != 0)
        return;
    // Must come before sendTime, which does nothing for a client not logged in.
    c.loggedIn = true;
    if (options_.PingInterval > 0) {
        t.PutCom(NetCommand::PingInterval);
        t.PutWord(uint16_t(options_.PingInterval));
        t.SendData();
    }
    sendTime(c, now());
    t.PutCom(NetCommand::SourceList);
    for (const auto& [id, name] : options_.Sources) {
        t.PutLong(id);
        // Only positive IDs are followed by a name; the 0 after the loop closes the list.
        if (id > 0)
            t.PutStr(name);
    }
    t.PutLong(0);
    t.SendData();
}

void TQuoteServerSim::sendTime(Connection& c, TDateTime gmt)
{
    if (!options_.SendTime || c.dead || !c.loggedIn)
        return;
    // Noted before sending, so a failed send is not tried again within the same minute.
    c.timeMinute = DateTimeToMs(gmt) / MSecsPerMinute;
    c.tul.PutCom(NetCommand::ServerTime);
    c.tul.PutDate(gmt);
    c.tul.SendData();
    ++timesSent_;
}

void TQuoteServerSim::KeepTime()
{
    if (!options_.SendTime)
        return;
    const TDateTime dt = now();
    const int64_t minute = DateTimeToMs(dt) / MSecsPerMinute;
    for (auto& c : connections_) {
        // Compares for equality rather than order, so a clock that is set back also triggers a new
        // time frame.
        if (c->dead || !c->loggedIn || c->timeMinute == minute)
            continue;
        try {
            sendTime(*c, dt);
        } catch (const std::exception& e) {
            log(QStringLiteral("send failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

void TQuoteServerSim::answerDataRequest(Connection& c)
{
    ZorizaCustom& t = c.tul;
    if (options_.Numbering && !c.symbols.empty()) {
        t.PutCom(NetCommand::Numbering);
        std::vector<std::pair<int, int>> pairs;
        for (const auto& s : c.symbols)
            if (s.number <= 100)
                pairs.emplace_back(s.number, s.id);
        t.PutWord(uint16_t(pairs.size()));
        for (const auto& [n, id] : pairs) {
            t.PutWord(uint16_t(n));
            t.PutWord(uint16_t(id));
        }
        t.SendData();
    }
    if (options_.DayValues && !c.symbols.empty()) {
        t.PutCom(NetCommand::DayValues);
        const TDateTime dt = now();
        for (const auto& s : c.symbols) {
            // Numbers travel as 16-bit words here, so a larger ID cannot be represented and is
            // left out.
            if (s.number > 0xFFFF)
                continue;
            Walk& w = walkOf(s.name);
            // the day so far (GMT day): its first tick, and the extremes of its minutes and of now
            const int64_t nowMs = DateTimeToMs(dt);
            const int64_t dayMs = nowMs / MSecsPerDay * MSecsPerDay;
            const double bid = w.Path.PriceAt(nowMs);
            // A slot includes its end but not its start, so midnight itself belongs to the
            // previous day's last slot. One millisecond later falls in the first slot of today.
            const double open = w.Path.PriceAt(dayMs + 1);
            double high = std::max(bid, open), low = std::min(bid, open);
            std::vector<TPathBar> bars;
            // The first bar ends at 00:01 and only finished minutes count: at 00:03:20 that is 3
            // bars. The running minute is represented by the current bid.
            w.Path.MinuteBars(dayMs + MSecsPerMinute, int((nowMs - dayMs) / MSecsPerMinute), bars);
            for (const TPathBar& b : bars) {
                high = std::max(high, b.H);
                low = std::min(low, b.L);
            }
            t.PutWord(uint16_t(s.number));
            t.PutDate(dt);
            t.PutSingle(float(bid));
            // The spread is two points, so 0.0002 for a symbol with 4 decimals.
            t.PutSingle(float(bid + 2 * w.Point));
            t.PutSingle(float(open));
            t.PutSingle(float(high));
            t.PutSingle(float(low));
        }
        t.PutWord(0);
        t.SendData();
    }
    if (!options_.Holiday.isEmpty()) {
        t.PutCom(NetCommand::Holiday);
        t.PutStr(options_.Holiday);
        t.SendData();
    }
    // Set last, so that numbering and day values are sent before the first streamed quote that
    // relies on them.
    c.streaming = true;
}

void TQuoteServerSim::answerNews(Connection& c)
{
    ZorizaCustom& t = c.tul;
    const TDateTime dt = now();
    for (int i = 0; i < options_.NewsCount; ++i) {
        t.PutCom(NetCommand::NewsItem);
        t.PutLong(1);
        // Items run from oldest to newest, one minute apart: with three items they are dated 3, 2
        // and 1 minutes ago.
        t.PutDate(dt - (options_.NewsCount - i) * OneMinute);
        t.PutStr(i % 2 ? QStringLiteral("Forex") : QString());
        t.PutStr(QStringLiteral("Simulated news %1").arg(i + 1));
        // Must equal the number of text lines written after it.
        t.PutLong(2);
        t.PutStr(QStringLiteral("First line of news %1").arg(i + 1));
        t.PutStr(QStringLiteral("Second line"));
        t.SendData();
    }
    t.PutCom(NetCommand::NewsItem);
    // A 0 where an item would have 1 marks the end of the news.
    t.PutLong(0);
    t.SendData();
}

TQuoteServerSim::Walk& TQuoteServerSim::walkOf(const QString& name)
{
    // A path depends only on seed and name, so the cache saves setup work without affecting
    // prices, and two clients asking for one symbol see the same price at the same time.
    auto it = walks_.find(name);
    if (it == walks_.end()) {
        Walk w;
        w.Path = TPricePath(options_.Seed, name);
        w.Point = std::pow(10.0, -w.Path.Decimals());
        it = walks_.insert(name, w);
    }
    return *it;
}

void TQuoteServerSim::onTick()
{
    KeepTime();
    const int64_t ms = QDateTime::currentMSecsSinceEpoch();
    // The first tick has no predecessor, so one interval is assumed to have passed.
    if (lastTickMs_ == 0)
        lastTickMs_ = ms - tick_.interval();
    // Fractions carry over between ticks: at 150 quotes a second and 10 ms ticks, 1.5 are due, 1
    // is sent, and the 0.5 left makes 2 on the next tick.
    due_ += options_.Rate * double(ms - lastTickMs_) / 1000.0;
    lastTickMs_ = ms;
    // a stalled loop does not turn into one huge burst
    due_ = std::min(due_, std::max(1.0, options_.Rate));
    // The cap above is one second's worth but at least 1; otherwise a rate below 1 could never add
    // up to a whole quote.
    const int n = int(due_);
    if (n <= 0)
        return;
    due_ -= n;
    StreamBatch(n);
}

void TQuoteServerSim::StreamBatch(int count)
{
    // Short quotes carry no time of their own, so a client must have the current minute before the
    // batch. For the same reason the short form is used only when SendTime is on.
    KeepTime();
    const TDateTime dt = now();
    const bool shortForm = options_.ShortQuotes && options_.SendTime && shortTurn_;
    // Flips on every batch, so with short quotes enabled the two forms alternate.
    shortTurn_ = !shortTurn_;
    for (auto& c : connections_) {
        if (c->dead || !c->streaming || c->symbols.empty())
            continue;
        std::vector<TNetQuote> quotes;
        quotes.reserve(size_t(std::max(count, 0)));
        // Each client gets its own count quotes, so the rate applies per client. Symbols are drawn
        // at random and may repeat; all quotes of a batch share one time, so a repeated symbol has
        // the same price.
        for (int i = 0; i < count; ++i) {
            const auto& s = c->symbols[random_.bounded(quint32(c->symbols.size()))];
            const double bid = QuotePrice(s.name, dt);
            const Walk& w = walkOf(s.name);
            TNetQuote q;
            q.Number = s.number;
            q.DT = dt;
            q.Bid = float(bid);
            q.Ask = float(bid + 2 * w.Point);
            quotes.push_back(q);
        }
        try {
            if (shortForm)
                PutShortQuotes(c->tul, quotes);
            else
                PutQuotes(c->tul, quotes);
            c->tul.SendData();
            quotesSent_ += int64_t(quotes.size());
        } catch (const std::exception& e) {
            log(QStringLiteral("send failed: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

// Streamed quotes use this, and the day values read the same cached path, so the two agree for the
// same moment.
double TQuoteServerSim::QuotePrice(const QString& name, TDateTime gmt)
{
    return walkOf(name).Path.PriceAt(DateTimeToMs(gmt));
}

void TQuoteServerSim::PutQuotes(ZorizaCustom& t, const std::vector<TNetQuote>& quotes)
{
    t.PutCom(NetCommand::Quotes);
    for (const auto& q : quotes) {
        t.PutLong(q.Number);
        t.PutByte(q.Type);
        t.PutDate(q.DT);
        t.PutSingle(q.Bid);
        t.PutSingle(q.Ask);
        // The flag in Type tells the reader whether a stream name follows, so flag and text must
        // go together.
        if (q.Type & NetQuoteHasStream)
            t.PutStr(q.Stream);
    }
    // A number of 0 ends the list, so no quote passed in may carry it.
    t.PutLong(0);
}

void TQuoteServerSim::PutShortQuotes(ZorizaCustom& t, const std::vector<TNetQuote>& quotes)
{
    t.PutCom(NetCommand::ShortQuotes);
    for (const auto& q : quotes) {
        // The number is sent as a word: 70000 would be cut to 4464 and name another symbol, and 0
        // would end the list early.
        if (q.Number <= 0 || q.Number > 0xFFFF)
            continue;
        t.PutWord(uint16_t(q.Number));
        t.PutSingle(q.Bid);
        t.PutSingle(q.Ask);
    }
    t.PutWord(0);
}

void TQuoteServerSim::SendQuotes(const std::vector<TNetQuote>& quotes)
{
    // Goes to every live client, even one that has requested no data; the counter rises once per
    // client.
    broadcast([&](Connection& c) {
        PutQuotes(c.tul, quotes);
        quotesSent_ += int64_t(quotes.size());
    });
}

void TQuoteServerSim::SendShortQuotes(const std::vector<TNetQuote>& quotes)
{
    broadcast([&](Connection& c) {
        PutShortQuotes(c.tul, quotes);
        quotesSent_ += int64_t(quotes.size());
    });
}

// Works even with SendTime off, and leaves each client's noted minute alone, so KeepTime goes on
// with its own schedule.
void TQuoteServerSim::SendServerTime(TDateTime gmt)
{
    broadcast([&](Connection& c) {
        c.tul.PutCom(NetCommand::ServerTime);
        c.tul.PutDate(gmt);
    });
}

void TQuoteServerSim::SendNumbering(const std::vector<std::pair<int, int>>& numberToId)
{
    // Changes only what clients are told; the numbers StreamBatch uses stay as the last data
    // request set them.
    broadcast([&](Connection& c) {
        c.tul.PutCom(NetCommand::Numbering);
        c.tul.PutWord(uint16_t(numberToId.size()));
        for (const auto& [n, id] : numberToId) {
            c.tul.PutWord(uint16_t(n));
            c.tul.PutWord(uint16_t(id));
        }
    });
}

void TQuoteServerSim::SendDayValues(const std::vector<TNetDayValue>& values)
{
    broadcast([&](Connection& c) {
        ZorizaCustom& t = c.tul;
        t.PutCom(NetCommand::DayValues);
        for (const auto& v : values) {
            // Field order must match the frame built in answerDataRequest, as both use the same
            // command.
            t.PutWord(uint16_t(v.Number));
            t.PutDate(v.DT);
            t.PutSingle(v.Bid);
            t.PutSingle(v.Ask);
            t.PutSingle(v.Open);
            t.PutSingle(v.High);
            t.PutSingle(v.Low);
        }
        t.PutWord(0);
    });
}

void TQuoteServerSim::SendNews(const TNetNews& news)
{
    broadcast([&](Connection& c) {
        ZorizaCustom& t = c.tul;
        t.PutCom(NetCommand::NewsItem);
        t.PutLong(1);
        t.PutDate(news.DT);
        t.PutStr(news.Group);
        t.PutStr(news.Headline);
        // The line count goes ahead of the lines so the reader knows how many strings to take.
        t.PutLong(int32_t(news.Lines.size()));
        for (const auto& l : news.Lines)
            t.PutStr(l);
    });
}

// The end mark is separate from SendNews, so several items can be sent before closing the list.
void TQuoteServerSim::SendNewsEnd()
{
    broadcast([&](Connection& c) {
        c.tul.PutCom(NetCommand::NewsItem);
        c.tul.PutLong(0);
    });
}

void TQuoteServerSim::SendText(const QString& text)
{
    broadcast([&](Connection& c) {
        c.tul.PutCom(NetCommand::Message);
        c.tul.PutStr(text);
    });
}

void TQuoteServerSim::SendHoliday(const QString& text)
{
    broadcast([&](Connection& c) {
        c.tul.PutCom(NetCommand::Holiday);
        c.tul.PutStr(text);
    });
}

void TQuoteServerSim::SendPingInterval(int seconds)
{
    // Leaves the options unchanged, so later logins still get the configured interval.
    broadcast([&](Connection& c) {
        c.tul.PutCom(NetCommand::PingInterval);
        c.tul.PutWord(uint16_t(seconds));
    });
}

void TQuoteServerSim::SendSymbolCounters(int32_t ins, int32_t ins1)
{
    broadcast([&](Connection& c) {
        c.tul.PutCom(NetCommand::SymbolCounters);
        c.tul.PutLong(ins);
        c.tul.PutLong(ins1);
    });
}

void TQuoteServerSim::SendSources(const std::vector<std::pair<int, QString>>& sources)
{
    broadcast([&](Connection& c) {
        c.tul.PutCom(NetCommand::SourceList);
        for (const auto& [id, name] : sources) {
            c.tul.PutLong(id);
            // Same layout as the list sent at login: a name only after a positive ID, then a
            // closing 0.
            if (id > 0)
                c.tul.PutStr(name);
        }
        c.tul.PutLong(0);
    });
}

// Writes straight to the socket, past the framing and compression of the channel object, so the
// client receives exactly these bytes.
void TQuoteServerSim::SendRaw(const QByteArray& bytes)
{
    for (auto& c : connections_)
        if (!c->dead)
            c->socket->write(bytes);
}

void TQuoteServerSim::DropAll()
{
    // disconnected may be emitted during this loop; removeConnection then only marks the entry and
    // erases it later, which keeps the iteration valid.
    for (auto& c : connections_)
        if (!c->dead)
            c->socket->disconnectFromHost();
}

// Expects the arguments without the program name, which would be rejected as unknown. Options are
// written as they are parsed, so after a failure the earlier ones remain set.
bool ParseQuoteServerSimArgs(const QStringList& args, TQuoteServerSimOptions& options, QString& error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& out) {
            if (i + 1 >= args.size()) {
                error = a + ": value missing";
                return false;
            }
            // Advancing i consumes the value, so the main loop does not take it for an option.
            // Whatever follows is accepted, even text starting with dashes.
            out = args[++i];
            return true;
        };
        QString v;
        bool ok = true;
        if (a == "--port") {
            if (!value(v))
                return false;
            const uint p = v.toUInt(&ok);
            if (!ok || p > 65535) {
                error = "--port: not a port: " + v;
                return false;
            }
            options.Port = quint16(p);
        } else if (a == "--rate") {
            if (!value(v))
                return false;
            const double r = v.toDouble(&ok);
            if (!ok || !std::isfinite(r) || r < 0 || r > 1e6) {
                error = "--rate: not a rate 0..1000000: " + v;
                return false;
            }
            options.Rate = r;
        } else if (a == "--compress") {
            options.Compress = true;
        } else if (a == "--ping") {
            if (!value(v))
                return false;
            const int s = v.toInt(&ok);
            // The interval is sent as a 16-bit word, which sets the upper limit; 0 means no
            // interval frame is sent at login.
            if (!ok || s < 0 || s > 65535) {
                error = "--ping: not a number of seconds: " + v;
                return false;
            }
            options.PingInterval = s;
        } else if (a == "--holiday") {
            if (!value(v))
                return false;
            options.Holiday = v;
        } else if (a == "--no-numbering") {
            options.Numbering = false;
        } else if (a == "--verbose") {
            options.Verbose = true;
        } else {
            error = "unknown argument: " + a;
            return false;
        }
    }
    return true;
}
