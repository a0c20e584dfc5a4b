/*
 * Builds the preset client's settings and keeps them in the ini file. The constructor takes the
 * defaults, has the host list built, picks the next host from it and registers the object in
 * Services(); the destructor undoes that registration. The two clamps only correct a text, while
 * ApplyPreset enforces the same limits on the fields before storing them.
 */
#include "netclient/sr_NetClientDM.h"
#include "model/mn_FileOperations.h"

#include "model/mn_IniFiles.h"

#ifndef MARROWIND_MAKER_WEB_HOST
// Used only when the build defines no host of its own; a replacement must be a string literal,
// because QStringLiteral takes it directly.
#define MARROWIND_MAKER_WEB_HOST "host.example.net"
#endif
#ifndef MARROWIND_MAKER_QUOTE_SERVER1
#define MARROWIND_MAKER_QUOTE_SERVER1 "quotehost.example.net"
#endif
#ifndef MARROWIND_MAKER_QUOTE_SERVER2
#define MARROWIND_MAKER_QUOTE_SERVER2 "quotehost2.example.net"
#endif

namespace {

const QString SecServer = QStringLiteral("Server");
const QString SecMain = QStringLiteral("Main");

} // namespace

QString MakerWebHost()
{
    return QStringLiteral(MARROWIND_MAKER_WEB_HOST);
}

QString MakerQuoteServer1()
{
    return QStringLiteral(MARROWIND_MAKER_QUOTE_SERVER1);
}

QString MakerQuoteServer2()
{
    return QStringLiteral(MARROWIND_MAKER_QUOTE_SERVER2);
}

TsrNetClientDM::TsrNetClientDM()
{
    // An exception is logged and does not leave the constructor, so the object may exist without
    // being registered.
    try {
        Default(QStringLiteral("DUNMEADE"), QStringLiteral("DUNMEADE"));
        OnlyOne = true;
        if (Host == QStringLiteral("localhost"))
            Host = MakerWebHost();
        BuildHostList();
        const qsizetype at = HostList.indexOf(Host);
        // HostIndex points past the current host. With three entries, a Host at index 1 gives 2,
        // one at index 2 wraps to 0, and an unlisted one gives 0. The list holds at least two
        // entries here, so the modulo never divides by zero.
        HostIndex = at < 0 ? 0 : int((at + 1) % HostList.size());
        Services().srNetClientDM = this;
        NewsClient = true;
        cntCTime = std::max(cntCTime, MinWatchTime);
        cntDelta1 = std::max(cntDelta1, MinWatchTime);
        cntDelta2 = std::max(cntDelta2, MinWatchTime);
        IgnorWorkWeek = false;
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".#Create: ") + whatText(e));
    }
}

TsrNetClientDM::~TsrNetClientDM()
{
    try {
        Ini().WriteInteger(SecMain, QStringLiteral("NewsLive"), NewsLive);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Destroy: ") + whatText(e));
    }
    // The check keeps an object that never registered from clearing another one's pointer.
    if (Services().srNetClientDM == this)
        Services().srNetClientDM = nullptr;
}

void TsrNetClientDM::BuildHostList()
{
    TIniFile& ini = Ini();
    TIniBatch batch(ini);
    const QString s1 = ini.ReadString(SecServer, QStringLiteral("Server1"), MakerQuoteServer1());
    const QString s2 = ini.ReadString(SecServer, QStringLiteral("Server2"), MakerQuoteServer2());
    // written back so that they appear in the file
    ini.WriteString(SecServer, QStringLiteral("Server1"), s1);
    ini.WriteString(SecServer, QStringLiteral("Server2"), s2);
    HostList.clear();
    HostList << s1 << s2;
    for (const char* key : {"ip1", "ip2"}) {
        // A missing key reads as an empty text, which is no dotted address and adds nothing.
        const QString ip = ini.ReadString(Sini, QLatin1String(key), QString()).trimmed();
        if (WSocketIsDottedIP(ip))
            HostList << ip;
    }
}

void TsrNetClientDM::ApplyPreset(const QString& host, const QString& port)
{
    try {
        Host = host.trimmed();
        Port = port.trimmed();
        // Limits come before the writes, so fields and file agree: a NewsHist of 8 is stored as 5,
        // a cntCTime of 3 as 10.
        NewsHist = std::min(NewsHist, MaxNewsHist);
        cntCTime = std::max(cntCTime, MinWatchTime);
        cntDelta1 = std::max(cntDelta1, MinWatchTime);
        cntDelta2 = std::max(cntDelta2, MinWatchTime);
        TIniFile& ini = Ini();
        TIniBatch batch(ini);
        ini.WriteString(Sini, QStringLiteral("Host"), Host);
        ini.WriteString(Sini, QStringLiteral("Port"), Port);
        ini.WriteInteger(Sini, QStringLiteral("NewsHist"), NewsHist);
        ini.WriteInteger(Sini, QStringLiteral("cntCTime"), cntCTime);
        ini.WriteInteger(Sini, QStringLiteral("cntDelta1"), cntDelta1);
        ini.WriteInteger(Sini, QStringLiteral("cntDelta2"), cntDelta2);
        ini.WriteInteger(SecMain, QStringLiteral("NewsLive"), NewsLive);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".cmdApplyClick: ") + whatText(e));
    }
}

QString TsrNetClientDM::ClampNewsHistText(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    // Text that is no number fails the conversion and comes back untouched, as does a number
    // within the limit.
    return ok && v > MaxNewsHist ? QString::number(MaxNewsHist) : text;
}

QString TsrNetClientDM::ClampWatchTimeText(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok && v < MinWatchTime ? QString::number(MinWatchTime) : text;
}

void TsrNetClientDM::WriteNewsLive()
{
    try {
        Ini().WriteInteger(SecMain, QStringLiteral("NewsLive"), NewsLive);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".cmdApplyClick: ") + whatText(e));
    }
}
