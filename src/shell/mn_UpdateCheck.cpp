/*
 * Asks a web host whether a newer program version exists and turns the answer into signals for the
 * user interface. Start sends the request, its readyRead handler gathers the bytes in body_,
 * onFinished reduces the transfer to an error, a status and a length, and HandleReply judges these
 * before the body is parsed and checked. The free functions before the class build texts, write
 * the log and validate the reply without touching the object. reply_ marks the current request,
 * and the handlers ignore any other. A failed transfer swaps the host for the next request, and
 * the times of the last try and success gate automatic checks.
 */
#include "shell/mn_UpdateCheck.h"
#include "shell/mn_Config.h"

#include "model/mn_AppContext.h"
#include "model/mn_Const.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniDocument.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Tools.h"
#include "shell/mn_Lang.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>

#ifndef MARROWIND_MAKER_WEB_HOST
// Used only when the build defines no host of its own. SetHosts also falls back to it when it is
// given an empty list.
#define MARROWIND_MAKER_WEB_HOST "host.example.net"
#endif
#ifndef MARROWIND_MAKER_WEB_HOST2
#define MARROWIND_MAKER_WEB_HOST2 "host2.example.net"
#endif

namespace {
// The ini section that holds both the time of the last success and the marks of versions already
// shown.
const QString Main = QStringLiteral("Main");

// One numbered text in UTF-8. A number that has its own case in UpdateText is answered there, so
// an entry added here under such a number would not be found through UpdateText.
struct TText {
    int N;
    const char* Text;
};

// The texts as the program shows them; composite texts are built in UpdateText.
const TText Texts[] = {
    {1, "Проверка обновлений Marrowind"},
    {2, "Да"},
    {3, "Нет "},
    {4, "OK"},
    {5, "Отмена"},
    {8, "Проверка обновлений вручную"},
    {9, "Автоматическая проверка обновлений"},
    {10, "Окно уже отображается"},
    {11, "адрес %s недоступен, код: %d"},
    {12, "адрес: %s, код: %d, описание: %s"},
    {13, "неверный размер файла: RcvdCount: %d, ContentLength: %d, ContentType: %s, FileSize: %d"},
    {50, "Ошибка проверки обновлений"},
    {54, "Ошибка подключения к сайту, проверьте интернет соединение"},
    {57, "Версия: %s"},
    {58, "Имя файла: %s"},
    {59, "Размер файла: %s"},
    {64, "Вы пользуетесь последней версией Marrowind %s"},
    {67, "Доступна новая версия %s"},
    {100, "Обновить с автоперезапуском Marrowind?"},
    {201, "Загружено: %.2f Мб из %.2f Мб"},
    {203, "Загрузка прервана"},
    {209, "Ошибка загрузки инсталляции"},
    {215, "Инсталляция сохранена: %s, размер: %d байт"},
    {216, "Ошибка сохранения инсталляции"},
    {217, "Ошибка: файл инсталляции не подписан или имеет неверную цифровую подпись"},
    {219, "Загрузка завершена: адрес: %s, получено: %d байт"},
    {300, "Запуск инсталляции"},
    {302, "Параметры запуска инсталляции: %s"},
    {303, "Ошибка запуска инсталляции: %s, %d"},
    {304, "Ошибка обновления. Перейти на страницу загрузки для самостоятельного скачивания?"},
    {308, "Закрытие программы после запуска инсталляции"},
};

// Searches the table from the start and translates the hit on each call. An unlisted number gives
// a null string, which joins into composite texts as nothing.
QString plain(int n)
{
    for (const TText& t : Texts) {
        if (t.N == n) {
            const QString s = QString::fromUtf8(t.Text);
            return n == 4 ? s : IvTranslateString(s);
        }
    }
    return QString();
}

// Serves the pieces that have no number of their own. The literal itself is what goes to the
// translation, so editing one here also changes what is looked up.
QString tr(const char* s)
{
    return IvTranslateString(QString::fromUtf8(s));
}

// Built on the first call and shared afterwards. 200 is not in the table, so it would give an
// empty phrase; callers ask for a phrase only once they have ruled 200 out.
const QHash<int, const char*>& statusTexts()
{
    static const QHash<int, const char*> t
        = {{100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {301, "Moved Permanently"},
            {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"}, {306, "Switch Proxy"},
            {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
            {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
            {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
            {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
            {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
            {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {421, "Misdirected Request"},
            {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"}, {425, "Unordered Collection"},
            {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
            {431, "Request Header Fields Too Large"}, {434, "Requested host unavailable"}, {440, "Login Timeout"},
            {444, "No Response"}, {449, "Retry With"}, {450, "Blocked by Windows Parental Controls"},
            {451, "Unavailable For Legal Reasons"}, {495, "SSL Certificate Error"}, {496, "SSL Certificate Required"},
            {497, "HTTP Request Sent to HTTPS Port"}, {498, "Invalid Token"}, {500, "Internal Server Error"},
            {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
            {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
            {508, "Loop Detected"}, {509, "Bandwidth Limit Exceeded"}, {510, "Not Extended"},
            {511, "Network Authentication Required"}, {520, "Unknown Error"}, {521, "Web Server Is Down"},
            {522, "Connection Timed Out"}, {523, "Origin Is Unreachable"}, {524, "A Timeout Occurred"},
            {525, "SSL Handshake Failed"}, {526, "Invalid SSL Certificate"}, {530, "Site is frozen"}};
    return t;
}

// Tests form and range only; CheckUpdateReply limits the total length first. Dots and commas may
// be mixed, so 10.20,30.400 passes.
bool versionForm(const QString& v)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,5})[.,](\\d{1,5})[.,](\\d{1,5})[.,](\\d{1,5})$"));
    const QRegularExpressionMatch m = re.match(v);
    if (!m.hasMatch())
        return false;
    // Five digits can still reach 99999, so each part is compared with the 16-bit maximum: 65535
    // passes, 65536 fails. Four such parts fit into the 64 bits of Version64.
    for (int i = 1; i <= 4; ++i) {
        if (m.captured(i).toInt() > 65535)
            return false;
    }
    return true;
}

// Refuses separators, drive colons and parent steps, because the name is later appended to a
// folder path and to a download address. The .exe ending is not tested here but by the caller.
bool bareExeName(const QString& name)
{
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(u':') && !name.contains(QLatin1String(".."))
        && IsStorableName(name);
}
} // namespace

// Makes one pass over the format and appends the values to a separate string, so a percent sign
// inside an argument, such as an encoded address, is not taken for a mark. Surplus arguments are
// ignored.
QString FormatUpdateText(const QString& format, const QVariantList& args)
{
    // The texts carry C format marks (%s, %d, %x, %.2f); each takes the next argument.
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        qsizetype j = i + 1;
        int precision = -1;
        // Accepts a single precision digit. For %.2f the index j moves from the dot to the f and
        // precision becomes 2; with two digits the mark is not recognised and stays in the text.
        if (format[j] == u'.' && j + 2 < format.size() && format[j + 1].isDigit()) {
            precision = format[j + 1].digitValue();
            j += 2;
        }
        const QChar kind = format[j];
        // An unknown mark is copied as it stands and uses up no argument: only the percent sign is
        // added here, and the loop then copies what follows it.
        if (kind != u's' && kind != u'd' && kind != u'x' && kind != u'f') {
            out += format[i];
            continue;
        }
        // With too few arguments an invalid variant stands in, which prints as nothing for %s and
        // %d and as zero for %x and %f.
        const QVariant a = next < args.size() ? args[next] : QVariant();
        ++next;
        if (kind == u'f')
            out += QString::number(a.toDouble(), 'f', precision < 0 ? 6 : precision);
        else if (kind == u'x')
            out += QString::number(a.toLongLong(), 16).toUpper();
        else
            out += a.toString();
        i = j;
    }
    return out;
}

// Joins pieces that are translated separately, so the dictionary needs the pieces and not the
// whole sentence. The result can still hold format marks, which the caller fills through
// FormatUpdateText. Several numbers share one text, such as 101, 221 and 305.
QString UpdateText(int n)
{
    const QString e50 = plain(50) + QStringLiteral(": ");
    const QString e209 = plain(209);
    switch (n) {
    case 52:
        return e50 + plain(12);
    case 53:
        return e50 + plain(13);
    case 60:
        return e50 + tr("неверная длина строки %s: %s");
    case 61:
        return e50 + tr("неверное расширение файла: %s");
    case 62:
        return e50 + tr("неверный размер файла: %d");
    case 63:
        return e50 + tr("неверный формат числа: %s");
    case 101:
    case 221:
    case 305:
        return plain(2);
    case 102:
    case 222:
    case 306:
        return plain(3);
    case 202:
        return plain(5);
    case 204:
        return plain(203) + QStringLiteral(". ") + tr("Причина: смена режима");
    case 205:
        return plain(203) + QStringLiteral(". ") + tr("Причина: завершение работы ОС");
    case 206:
        return plain(203) + QStringLiteral(". ") + tr("Причина: выход из программы");
    case 207:
        return plain(203) + QStringLiteral(". ") + tr("Причина: превышен лимит на размер файла, загружено: %.2f Мб");
    case 211:
        return e209 + QStringLiteral(": ") + plain(12);
    case 212:
        return e209 + QStringLiteral(": ") + tr("неверный размер файла: загружено: %d, должно быть: %d");
    case 213:
        return e209 + QStringLiteral(": ") + tr("размер файла вышел за допустимые пределы: %d байт");
    case 214:
        return e209 + QStringLiteral(": ") + tr("неверный формат файла: %x%x");
    case 218:
        return plain(217);
    case 220:
        return e209 + QStringLiteral(". ") + tr("Повторить попытку?");
    case 301:
        return plain(4);
    default:
        return plain(n);
    }
}

QString HttpStatusText(int code)
{
    if (code == 0)
        return QStringLiteral("OK");
    const char* t = statusTexts().value(code, nullptr);
    return t ? QString::fromLatin1(t) : QString();
}

// The code alone picks the wording. With n 50, code 11001 gives text 50, a colon and text 11 with
// address and code, and the reason is dropped; code 2 gives text 12 and keeps the reason.
QString UpdateErrorText(int n, int code, const QString& address, const QString& reason, const QString& extra)
{
    static const int unreachable[] = {3, 10022, 10050, 10060, 10061, 10065, 11001, 11004};
    for (int c : unreachable) {
        if (c == code)
            return UpdateText(n) + QStringLiteral(": ") + FormatUpdateText(UpdateText(11), {address, code});
    }
    // extra goes before the reason on a line of its own; without it no empty line is left behind.
    const QString described = (extra.isEmpty() ? QString() : extra + QStringLiteral("\r\n")) + reason;
    return UpdateText(n) + QStringLiteral(": ") + FormatUpdateText(UpdateText(12), {address, code, described});
}

// Translates only the failures listed, because UpdateErrorText recognises an unreachable address
// by these numbers. A new case needs a result that is also in the list there to get the short
// text.
int UpdateNetworkCode(int qtError, bool timedOut)
{
    switch (QNetworkReply::NetworkError(qtError)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
        return 10061;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return 11001;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return 10060;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return 10050;
    // Qt reports a transfer time-out as a cancel, so the error value cannot tell it from a
    // deliberate abort; the caller has to know which it was.
    case QNetworkReply::OperationCanceledError:
        return timedOut ? 10060 : qtError;
    default:
        return qtError;
    }
}

// Also called from exception handlers, so nothing may escape from it. Without an application
// context there is no clock or language to use, and the text is dropped.
void UpdateLog(const QString& text, bool toMainLog)
{
    try {
        if (!HasAppContext())
            return;
        TAppContext& ctx = AppContext();
        // The main log is written only when it was asked for and a sink is set; the update log
        // gets the line in either case.
        if (toMainLog && ctx.MainLogSink)
            LogInfo(text);
        const QDateTime t = DateTimeToQDateTime(ctx.Clock().NowLocal());
        const QString line = t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + QStringLiteral(" ")
            + t.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  Marrowind: ") + text;
        WriteLog(line, QStringLiteral("Update.log"),
            ctx.ProgramLang == 1 ? QStringLiteral("Update log file.") : QStringLiteral("Log файл обновления."));
    } catch (...) {
        // The update log never stops the check.
    }
}

// ---- the reply

TUpdateReply TUpdateReply::Parse(const QByteArray& bytes)
{
    TUpdateReply r;
    // Cutting before decoding bounds the work whatever size is passed in. A multi-byte character
    // at the cut may be split.
    const QString text = DecodeIniBytes(bytes.left(ReplyLimit));
    const QStringList lines = text.split(u'\n');
    for (const QString& raw : lines) {
        const qsizetype eq = raw.indexOf(u'=');
        // Skips lines without an equals sign and lines that begin with one. Only the first sign
        // splits, so LineEN1=a=b keeps the value a=b.
        if (eq <= 0)
            continue;
        const QString name = raw.left(eq).trimmed().toUpper();
        // Names are stored in upper case to match the lookups in Has and Value. A first entry with
        // an empty value still counts and blocks a later one of the same name.
        if (name.isEmpty() || r.values_.contains(name))
            continue;
        r.values_.insert(name, raw.mid(eq + 1).trimmed());
    }
    return r;
}

// Stops at the first failed check and leaves Usable false. Version and FileName are filled before
// they are checked, so a refused verdict still carries the raw values; callers must look at Usable
// first.
TUpdateVerdict CheckUpdateReply(const TUpdateReply& reply)
{
    TUpdateVerdict v;
    v.Version = reply.Value(QStringLiteral("Version"));
    v.FileName = reply.Value(QStringLiteral("FileName"));
    const QString size = reply.Value(QStringLiteral("FileSize"));
    v.Log << FormatUpdateText(UpdateText(57), {v.Version}) << FormatUpdateText(UpdateText(58), {v.FileName})
          << FormatUpdateText(UpdateText(59), {size});
    if (v.Version.size() < 12 || v.Version.size() > 16) {
        v.Log << FormatUpdateText(UpdateText(60), {QStringLiteral("Version"), v.Version});
        return v;
    }
    if (!versionForm(v.Version)) {
        v.Log << FormatUpdateText(UpdateText(63), {v.Version});
        return v;
    }
    if (v.FileName.size() < 5 || v.FileName.size() > 240 || !bareExeName(v.FileName)) {
        v.Log << FormatUpdateText(UpdateText(60), {QStringLiteral("FileName"), v.FileName});
        return v;
    }
    if (!v.FileName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive)) {
        v.Log << FormatUpdateText(UpdateText(61), {v.FileName});
        return v;
    }
    // Nine characters at most keep the number far below the 64-bit limit. A text such as -1234 has
    // a valid length and is caught by the sign test after the conversion.
    if (size.size() < 5 || size.size() > 9) {
        v.Log << FormatUpdateText(UpdateText(60), {QStringLiteral("FileSize"), size});
        return v;
    }
    bool ok = false;
    const qlonglong n = size.toLongLong(&ok);
    if (!ok || n < 0) {
        v.Log << FormatUpdateText(UpdateText(63), {size});
        return v;
    }
    // There is no return here, so the offer is still made. CheckInstallerFile applies the same
    // range to the downloaded bytes and refuses them there with 213.
    if (n < InstallerMinSize || n > InstallerMaxSize)
        v.Log << FormatUpdateText(UpdateText(62), {n});
    v.FileSize = n;
    v.Version64 = StrToVersion64(v.Version);
    v.Usable = true;
    return v;
}

// Presence counts, not content, so a blank value stays in as an empty line. With LineEN0, LineEN1
// and LineEN3 in the reply the result has two entries, because the gap at 2 ends the loop.
QStringList UpdateDescription(const TUpdateReply& reply, bool english)
{
    const QString prefix = QStringLiteral("Line") + (english ? QStringLiteral("EN") : QStringLiteral("RU"));
    QStringList out;
    if (!reply.Has(prefix + QStringLiteral("0")))
        return out;
    out << reply.Value(prefix + QStringLiteral("0"));
    for (int i = 1; i <= 99 && reply.Has(prefix + QString::number(i)); ++i)
        out << reply.Value(prefix + QString::number(i));
    return out;
}

// Non-finite times are refused before they are converted to whole milliseconds. Both gates must be
// open, and a gap of exactly one day or one hour is still too short.
bool AutoCheckDue(bool enabled, TDateTime now, TDateTime lastTry, TDateTime lastSuccess)
{
    if (!enabled || !std::isfinite(now) || !std::isfinite(lastTry) || !std::isfinite(lastSuccess))
        return false;
    const int64_t nowMs = DateTimeToMs(now);
    // The absolute value matters when the clock was set back: a last success three days in the
    // future counts as three days away, where a negative difference would block the check until
    // that date had passed.
    const int64_t sinceSuccess = std::llabs(nowMs - DateTimeToMs(lastSuccess));
    const int64_t sinceTry = std::llabs(nowMs - DateTimeToMs(lastTry));
    return sinceSuccess > MSecsPerDay && sinceTry > 60 * MSecsPerMinute;
}

// ---- the check

TUpdateCheck::TUpdateCheck(TIniFile& ini, QStringList hosts, QObject* parent)
    : QObject(parent)
    , ini_(ini)
    , net_(new QNetworkAccessManager(this))
{
    SetHosts(std::move(hosts));
    const TDateTime now = AppContext().Clock().NowLocal();
    // Leaves five minutes of the one-hour gate, so an automatic check can become due just over
    // five minutes after construction.
    tryDT_ = MsToDateTime(DateTimeToMs(now) - 55 * MSecsPerMinute);
    const double stored = ini_.ReadFloat(Main, QStringLiteral("dtCheckUpdatesSuccess"), 0);
    // A missing or non-finite stored time becomes 0, which is far enough from any present date to
    // open the one-day gate.
    successDT_ = std::isfinite(stored) ? stored : 0;
}

// Disconnects before aborting, because abort() emits finished and would otherwise call onFinished
// on an object that is being destroyed.
TUpdateCheck::~TUpdateCheck()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

// Guarantees the two entries that the address methods index without a check. An empty list becomes
// the default host twice, and one host is doubled; entries after the second are kept but not used.
void TUpdateCheck::SetHosts(QStringList hosts)
{
    hosts_ = std::move(hosts);
    while (hosts_.size() < 2)
        hosts_ << (hosts_.isEmpty() ? QString::fromLatin1(MARROWIND_MAKER_WEB_HOST) : hosts_.front());
}

QStringList TUpdateCheck::MakerHosts()
{
    return {QString::fromLatin1(MARROWIND_MAKER_WEB_HOST), QString::fromLatin1(MARROWIND_MAKER_WEB_HOST2)};
}

// onFinished clears reply_ before it handles the result, so this is already false when slots for
// the resulting Message, Offer or Finished signals run.
bool TUpdateCheck::Busy() const
{
    return !reply_.isNull();
}

QUrl TUpdateCheck::UpdateAddress() const
{
    return QUrl(QStringLiteral("http://") + hosts_[hostIndex_ == 12 ? 0 : 1] + QStringLiteral("/marrowind/update"));
}

// The trailing slash is needed: the installer stage resolves the file name against this address,
// and without the slash the name would replace the last path segment.
QUrl TUpdateCheck::DownloadBase() const
{
    return QUrl(QStringLiteral("http://") + hosts_[hostIndex_ == 12 ? 0 : 1] + QStringLiteral("/marrowind/"));
}

// Takes effect with the next address that is built; a request already under way keeps its own.
void TUpdateCheck::otherHost()
{
    hostIndex_ = hostIndex_ == 12 ? 13 : 12;
}

// A manual start skips the time gates and replaces a running request, while an automatic one gives
// way to it. Returning early, because a gate is closed or the window exists, emits no Finished.
void TUpdateCheck::Start(bool manual)
{
    try {
        TAppContext& ctx = AppContext();
        const TDateTime now = ctx.Clock().NowLocal();
        if (manual) {
            UpdateLog(UpdateText(8));
        } else {
            if (reply_ || !AutoCheckDue(ctx.Config().ConfAutoCheckUpdates, now, tryDT_, successDT_))
                return;
            UpdateLog(UpdateText(9));
        }
        if (WindowExists && WindowExists()) {
            UpdateLog(UpdateText(10));
            Q_EMIT ShowWindow();
            return;
        }
        // Message boxes of an earlier check go before a new one starts.
        if (DeleteDialogs) {
            DeleteDialogs(UpdateText(1));
            DeleteDialogs(QStringLiteral("Check Marrowind updates"));
        }
        if (reply_) {
            QNetworkReply* old = reply_;
            // Cleared before the abort, so that a late signal from the old request no longer
            // matches the current one.
            reply_ = nullptr;
            old->disconnect(this);
            old->abort();
            old->deleteLater();
        }
        manual_ = manual;
        body_.clear();
        overflow_ = false;
        QNetworkRequest request(UpdateAddress());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(3);
        request.setTransferTimeout(60000);
        // Set before the request is sent, so a failed try also holds back automatic checks for an
        // hour.
        tryDT_ = now;
        QNetworkReply* reply = net_->get(request);
        reply_ = reply;
        connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
            if (reply != reply_)
                return;
            // Asks for one byte more than the limit so that an overrun shows. With 102000 bytes
            // held it reads up to 401, and a total of 102401 proves the reply too long.
            body_ += reply->read(ReplyLimit + 1 - body_.size());
            if (body_.size() > ReplyLimit) {
                // Past the limit the transfer is dropped; the reply fails its size check.
                overflow_ = true;
                // overflow_ has to be set before this call, since abort() can run onFinished
                // before it returns, and the flag is what tells this cancel from a time-out.
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::finished, this, &TUpdateCheck::onFinished);
    } catch (const std::exception& e) {
        otherHost();
        UpdateLog(UpdateErrorText(50, -1, UpdateAddress().toString(), QString(), whatText(e)));
        LogError(QStringLiteral("TfrmMain.mnuCheckUpdatesClick: ") + whatText(e));
    }
}

// Finds its reply through sender(), so it works only as a slot; a direct call finds no reply and
// returns.
void TUpdateCheck::onFinished()
{
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || reply != reply_)
        return;
    reply_ = nullptr;
    reply->deleteLater();
    // Collects bytes that arrived without a further readyRead. After an overrun the body is
    // already past the limit and needs no more.
    if (!overflow_ && reply->bytesAvailable() > 0)
        body_ += reply->read(ReplyLimit + 1 - body_.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // Our own aborts (a newer check, the size limit) never reach here unnoticed: a cancel that
    // is not the size limit is the transfer's time-out.
    int error = reply->error() == QNetworkReply::NoError ? 0 : UpdateNetworkCode(int(reply->error()), !overflow_);
    // Qt also reports a 404 as an error, but with the error cleared it is logged with its status.
    // A connection lost after the headers is caught by the length comparison instead.
    if (overflow_ || status > 0)
        error = 0; // the server answered: judged by its status and size below
    // A missing length becomes -1, which no body size equals, so a reply without Content-Length is
    // counted as failed.
    const qint64 contentLength = length.isValid() ? length.toLongLong() : -1;
    // An overrun is passed on as status 200 to make it reach the size test, where its 102401 bytes
    // fail even if the header announced that length.
    HandleReply(error, reply->errorString(), overflow_ ? 200 : status, contentLength, type, body_);
    body_.clear();
}

// Each outcome ends with Finished, and Message is emitted only for manual checks, so an automatic
// check fails silently except for the log.
void TUpdateCheck::HandleReply(int transferError, const QString& errorText, int status, qint64 contentLength,
    const QString& contentType, const QByteArray& body)
{
    try {
        TAppContext& ctx = AppContext();
        // Taken before otherHost can run, so the log names the host that failed.
        const QString address = UpdateAddress().toString();
        bool failed = true;
        if (transferError != 0) {
            UpdateLog(UpdateErrorText(50, transferError, address, errorText, QString()));
        } else if (status != 200) {
            UpdateLog(FormatUpdateText(UpdateText(52), {address, status, HttpStatusText(status)}));
        } else if (body.size() != contentLength || body.size() < ReplyMinSize || body.size() > ReplyLimit) {
            UpdateLog(FormatUpdateText(UpdateText(53), {body.size(), contentLength, contentType, 0}));
        } else {
            failed = false;
        }
        if (failed) {
            otherHost();
            if (manual_)
                Q_EMIT Message(1, UpdateText(54));
            Q_EMIT Finished();
            return;
        }
        const TUpdateReply reply = TUpdateReply::Parse(body);
        const TUpdateVerdict v = CheckUpdateReply(reply);
        for (const QString& line : v.Log)
            UpdateLog(line);
        // The host answered, so it is kept. The success time is not updated either, which leaves
        // the one-day gate as it was.
        if (!v.Usable) {
            if (manual_)
                Q_EMIT Message(2, UpdateText(50));
            Q_EMIT Finished();
            return;
        }
        // Recorded before the versions are compared, so a reply saying that nothing is newer also
        // starts the one-day wait.
        successDT_ = ctx.Clock().NowLocal();
        ini_.WriteFloat(Main, QStringLiteral("dtCheckUpdatesSuccess"), successDT_);
        if (v.Version64 <= ctx.Version64) {
            const QString text = FormatUpdateText(UpdateText(64), {ctx.FileVersionText});
            UpdateLog(text);
            if (manual_)
                Q_EMIT Message(0, text);
            Q_EMIT Finished();
            return;
        }
        // One mark per version text lets an automatic check offer each version once. A manual
        // check passes the mark and offers it again.
        const QString key = QStringLiteral("CheckUpdatesVersionShown") + v.Version;
        if (!ini_.ValueExists(Main, key)) {
            ini_.WriteBool(Main, key, true);
        } else if (!manual_) {
            Q_EMIT Finished();
            return;
        }
        UpdateLog(FormatUpdateText(UpdateText(67), {v.Version}));
        TUpdateOffer offer;
        offer.Version = v.Version;
        offer.FileName = v.FileName;
        offer.FileSize = v.FileSize;
        offer.Description = UpdateDescription(reply, ctx.ProgramLang == 1);
        offer.DownloadBase = DownloadBase();
        // The offer goes out before Finished, so a listener that tidies up on Finished has already
        // received it.
        Q_EMIT Offer(offer);
        Q_EMIT Finished();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.httpCheckUpdatesRequestDone: ") + whatText(e));
        Q_EMIT Finished();
    }
}
