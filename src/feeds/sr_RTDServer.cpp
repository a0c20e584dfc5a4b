#include "feeds/sr_RTDServer.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"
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
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(FlushIntervalMs);
    connect(&flushTimer_, &QTimer::timeout, this, [this] {
        try {
            Flush();
        } catch (const std::exception& e) {
            Eo(Caption + QStringLiteral(".Flush: ") + whatText(e));
        }
    });
    NeedData = 1;
    OnlyOne = true;
    Default(QStringLiteral("DUNMEADE"), QString());
    // Said in the grid from the start, not only after a start.
    if (!AvailableHere())
        SetComment(NotAvailableText());
}

TSrRTDServer::~TSrRTDServer()
{
    // Values that arrived after the last write are not lost when the service goes away running.
    try {
        if (KeyOpen)
            Flush();
    } catch (...) {
    }
}

QString TSrRTDServer::SymbolsText()
{
    QStringList names;
    for (const auto& s : AppContext().Symbols().SymbolList()) {
        if (s->Deleted() || s->DMName.isEmpty())
            continue;
        if (s->DMName.contains(QLatin1Char(',')))
            lg(Caption
                + TrShown(QStringLiteral(": имя %1 содержит \",\"; Excel не отличит его от следующего имени"))
                      .arg(s->DMName));
        names << s->DMName;
    }
    return names.join(QLatin1Char(','));
}

TSrRTDServer::TValue TSrRTDServer::Capture(const TQuote& q, const TSymbolBasic& sym)
{
    return TValue{sym.Decimals(), q.Value1, q.Value2, sym.DayO, sym.DayH, sym.DayL, sym.DayDT};
}

QString TSrRTDServer::ValueText(const TValue& v)
{
    const int dec = v.Decimals;
    return QStringList{f2s(dec, v.Bid), f2s(dec, v.Ask), FormatDateTime(QStringLiteral("dd.MM.yyyy"), v.DayDT),
        FormatDateTime(QStringLiteral("HH:mm:ss"), v.DayDT), f2s(dec, v.DayO), f2s(dec, v.DayH), f2s(dec, v.DayL)}
        .join(QLatin1Char(' '));
}

bool TSrRTDServer::Flush()
{
    flushTimer_.stop();
    if (pending_.isEmpty())
        return true;
    std::vector<std::pair<QString, TRegValue>> values;
    values.reserve(size_t(pending_.size()));
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
        QString text = ValueText(it.value());
        const auto was = written_.constFind(it.key());
        if (was != written_.cend() && was.value() == text)
            continue;
        values.emplace_back(it.key(), TRegValue::String(text));
    }
    pending_.clear();
    if (values.empty())
        return true;
    // Quote values are renewed by the next write: the write does not wait for the disk.
    if (!Reg->WriteValues(TRegRoot::CurrentUser, KeyName(), values, false)) {
        // As with a single value: the next quote of a symbol writes its value again.
        written_.clear();
        storeFailed(values.size() == 1 ? values.front().first : QStringLiteral("%1 values").arg(values.size()));
        return false;
    }
    for (const auto& [name, value] : values)
        written_.insert(name, value.text);
    return true;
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
        pending_.clear();
        written_.clear();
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
        lg(TrShown(QStringLiteral("regsvr32 недоступна в этой системе: RTDServer.dll и RTDServer_x64.dll не "
                                  "зарегистрированы")));
        lg(NotAvailableText());
        SetComment(NotAvailableText());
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
    try {
        if (KeyOpen)
            Flush();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".Stop: ") + whatText(e));
    }
    flushTimer_.stop();
    pending_.clear();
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
        pending_.insert(sym.DMName, Capture(*PQuote, sym));
        if (!flushTimer_.isActive())
            flushTimer_.start();
    } catch (const std::exception& e) {
        Eo(Caption + QStringLiteral(".QouteProcess: ") + whatText(e));
    }
}
