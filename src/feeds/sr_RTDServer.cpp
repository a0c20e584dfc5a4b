#include "feeds/sr_RTDServer.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_Symbols.h"
#include "model/mn_Tools.h"
#include "platform/mn_ProcessControl.h"
#include "platform/pl_IniRegistry.h"

#include <QFileInfo>
#include <QPointer>

namespace {
QPointer<TSrRTDServer>& current()
{
    static QPointer<TSrRTDServer> p;
    return p;
}
} // namespace

TSrRTDServer* SrRTDServer()
{
    return current().data();
}

TSrRTDServer::TSrRTDServer()
    : Reg(std::make_unique<TIniRegistry>(TIniRegistry::DefaultFileName()))
{
    current() = this;
    NeedData = 1;
    OnlyOne = true;
    Default(QStringLiteral("DUNMEADE"), QString());
}

TSrRTDServer::~TSrRTDServer() = default;

QString TSrRTDServer::SymbolsText()
{
    QStringList names;
    for (const auto& s : AppContext().Symbols().SymbolList()) {
        if (s->Deleted() || s->DMName.isEmpty())
            continue;
        if (s->DMName.contains(QLatin1Char(',')))
            lg(Caption + QStringLiteral(": the name ") + s->DMName
                + QStringLiteral(" holds a \",\"; Excel cannot tell it from the next name"));
        names << s->DMName;
    }
    return names.join(QLatin1Char(','));
}

QString TSrRTDServer::ValueText(const TQuote& q, const TSymbolBasic& sym)
{
    const int dec = sym.Decimals();
    return QStringList{f2s(dec, q.Value1), f2s(dec, q.Value2), FormatDateTime(QStringLiteral("dd.MM.yyyy"), sym.DayDT),
        FormatDateTime(QStringLiteral("HH:mm:ss"), sym.DayDT), f2s(dec, sym.DayO), f2s(dec, sym.DayH),
        f2s(dec, sym.DayL)}
        .join(QLatin1Char(' '));
}

void TSrRTDServer::storeFailed(const QString& what)
{
    if (failReported_)
        return;
    failReported_ = true;
    Eo(Caption + QStringLiteral(": cannot write ") + what + QStringLiteral(" to the registry"));
}

void TSrRTDServer::Start()
{
    TService::Start();
    try {
        failReported_ = false;
        const QString text = SymbolsText();
        KeyOpen = true;
        if (!Reg->WriteValue(TRegRoot::CurrentUser, KeyName(), QStringLiteral("Symbols"), TRegValue::String(text)))
            storeFailed(QStringLiteral("Symbols"));
        registerLibraries();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral("Start: ") + whatText(e));
    }
}

void TSrRTDServer::registerLibraries()
{
    const QString wd = AppContext().WorkDir;
    if (SystemFolder.isEmpty()) {
        lg(QStringLiteral("regsvr32 is not available on this system: RTDServer.dll and RTDServer_x64.dll are not "
                          "registered"));
        return;
    }
    QString error;
    qint64 pid = 0;
    try {
        if (!AppContext().Processes().Start(SystemFolder + QStringLiteral("/regsvr32.exe"),
                {wd + QStringLiteral("RTDServer.dll"), QStringLiteral("/s")}, wd, error, pid))
            Eo(Caption + QStringLiteral(".reg1: ") + error);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".reg1: ") + whatText(e));
    }
    try {
        // The Windows folder is the system folder's parent.
        const QString upper = SystemFolder.toUpper();
        const qsizetype at
            = std::max(upper.lastIndexOf(QLatin1String("/SYSTEM")), upper.lastIndexOf(QLatin1String("\\SYSTEM")));
        if (at < 0)
            return;
        const QString wow = SystemFolder.left(at + 1) + QStringLiteral("SysWOW64/regsvr32.exe");
        if (QFileInfo::exists(wow)
            && !AppContext().Processes().Start(
                wow, {wd + QStringLiteral("RTDServer_x64.dll"), QStringLiteral("/s")}, wd, error, pid))
            Eo(Caption + QStringLiteral(".reg2: ") + error);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".reg2: ") + whatText(e));
    }
}

void TSrRTDServer::Stop()
{
    KeyOpen = false;
    TService::Stop();
}

void TSrRTDServer::QuoteProcess(std::unique_ptr<TQuote>& PQuote)
{
    try {
        if (!KeyOpen || !PQuote || !PQuote->Symbol)
            return;
        const TSymbolBasic& sym = *PQuote->Symbol;
        // An empty name would write the key's default value.
        if (sym.DMName.isEmpty())
            return;
        if (!Reg->WriteValue(TRegRoot::CurrentUser, KeyName(), sym.DMName, TRegValue::String(ValueText(*PQuote, sym))))
            storeFailed(sym.DMName);
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + whatText(e));
    }
}
