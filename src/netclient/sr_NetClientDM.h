#pragma once
// The quote-server client preset for the maker's own quote servers ("Dunmeade Internet Server"):
// the program's main quote source. At most one exists; Services().srNetClientDM points to it while
// it does, and new services subscribe to it by default. It names its quotes "DUNMEADE", knows the
// two quote-server hosts ([Server] Server1 and Server2) and the addresses last seen for them
// (ip1, ip2), cycles through them, settles the port from the login answer, and keeps the
// watchdog's times at 10 minutes or more.
#include "netclient/sr_NetClient.h"

/// The host names of the maker's servers, fixed when the program is built.
QString MakerWebHost();
QString MakerQuoteServer1();
QString MakerQuoteServer2();

class TsrNetClientDM : public TSrNetClient {
    Q_OBJECT
public:
    TsrNetClientDM();
    ~TsrNetClientDM() override;

    bool IsPreset() const override { return true; }
    /// Fills HostList: Server1, Server2, then ip1 and ip2 when each is a dotted IPv4 address.
    void BuildHostList();
    /// The window's Apply: Host and Port as entered, NewsHist at most 5, the watchdog times at
    /// least 10, then the settings are stored and NewsLive copied to [Main].
    void ApplyPreset(const QString& host, const QString& port);

    /// The window's edits: a news day count above 5 becomes "5", a watchdog time below 10
    /// becomes "10"; other texts stay as they are.
    static QString ClampNewsHistText(const QString& text);
    static QString ClampWatchTimeText(const QString& text);
    /// Copies NewsLive to [Main].
    void WriteNewsLive();

    /// The lowest watchdog times and the most news days the preset allows.
    static constexpr int MinWatchTime = 10;
    static constexpr int MaxNewsHist = 5;
};
