#include "feeds/sr_PortalSetup.h"

#include "feeds/sr_GlobalServer.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ShownText.h"
#include "platform/pl_IniRegistry.h"
#include "services/sr_Object.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>
#include <vector>

using namespace GlobalServerRef;

namespace {

const QString SecWinRos = QStringLiteral("WinRos");
constexpr int SetupHelpContext = 702000000;

struct TIniRow {
    const QString* File;
    const char* Section;
    const char* Key;
    QString Value;
};

std::vector<TIniRow> iniRows()
{
    return {
        {&WinRosIni, "winros", "startpath", AppContext().WorkDir},
        {&WinRosIni, "winros", "TimeSync", QStringLiteral("1")},
        {&WinRosIni, "winros", "freeze", QStringLiteral("1")},
        {&WinRosIni, "winros", "InternetConnection", QStringLiteral("0")},
        {&WinRosIni, "winros", "InternetUserName", QStringLiteral("Zoduz")},
        {&WinRosIni, "winros", "InternetPassword", QStringLiteral("Zoduz")},
        {&WinRosIni, "winros", "ProductCode", QStringLiteral("Signal")},
        {&WinRosIni, "winros", "LocalServer", QStringLiteral("1")},
        {&WinRosIni, "winros", "InternetAddress", QStringLiteral("127.0.0.1")},
        {&WinRosIni, "TickApp", "Start", QStringLiteral("0")},
        {&WinRosIni, "TickApp", "Days", QStringLiteral("1")},
        {&WinRosIni, "TickApp", "Visible", QStringLiteral("0")},
        {&WinRosIni, "NewsApp", "Start", QStringLiteral("0")},
        {&WinRosIni, "NewsApp", "Days", QStringLiteral("5")},
        {&WinRosIni, "NewsApp", "Visible", QStringLiteral("0")},
        {&ReaderIni, "NewsApp", "Days", QStringLiteral("5")},
        {&ReaderIni, "NewsApp", "Visible", QStringLiteral("0")},
        {&ReaderIni, "LAYOUTFRAME", "HostIPAddress", QStringLiteral("127.0.0.1")},
    };
}

QString iniPath(const QString& bare)
{
    return ForeignIniFile(Feeds().IniFolder, bare);
}

/// Throws when the file exists but cannot be rewritten (the file or its folder is read-only).
void checkWritable(const QString& path)
{
    const QFileInfo fi(path);
    if (!fi.exists())
        return;
    if (!fi.isFile() || !fi.isReadable() || !fi.isWritable() || !QFileInfo(fi.absolutePath()).isWritable())
        throw std::runtime_error(FeedsTr(QStringLiteral("Файл %1 нельзя перезаписать")).arg(path).toStdString());
}

void writeReg(TRegRoot root, const QString& key, const QString& name, const QString& value)
{
    if (!Feeds().Registry().WriteValue(root, key, name, TRegValue::String(value)))
        throw std::runtime_error(FeedsTr(QStringLiteral("Не удалось записать значение реестра %1"))
                                     .arg(RegRootName(root) + QStringLiteral("\\") + key + QStringLiteral(" ") + name)
                                     .toStdString());
}

/// Saves the registry value to [WinRos] iniKey (a missing value leaves no key there), unless it
/// already holds the new value and an original is saved, then writes the new value.
void saveAndWriteReg(
    TIniFile& main, TRegRoot root, const QString& key, const QString& name, const QString& value, const QString& iniKey)
{
    TRegValue cur;
    const bool has = Feeds().Registry().ReadValue(root, key, name, cur) && cur.kind == TRegValue::Kind::String;
    if (has) {
        if (!(cur.text == value && main.ValueExists(SecWinRos, iniKey)))
            main.WriteString(SecWinRos, iniKey, cur.text);
    } else {
        main.DeleteKey(SecWinRos, iniKey);
    }
    writeReg(root, key, name, value);
}

void restoreReg(TIniFile& main, TRegRoot root, const QString& key, const QString& name, const QString& iniKey)
{
    if (main.ValueExists(SecWinRos, iniKey))
        writeReg(root, key, name, main.ReadString(SecWinRos, iniKey, QString()));
    else
        Feeds().Registry().DeleteValue(root, key, name);
}

/// One DBC key: HOST_ADDRESS and CONNECTION_TYPE saved to hostKey / connKey and replaced.
void setupSubServer(TIniFile& main, const QString& key, bool firstLocalHost, const QString& type, const QString& addr,
    const QString& hostKey, const QString& connKey)
{
    IRegistry& reg = Feeds().Registry();
    if (!reg.KeyExists(TRegRoot::CurrentUser, key)) {
        main.WriteString(SecWinRos, hostKey, QString());
        main.DeleteKey(SecWinRos, connKey);
        return;
    }
    const QString oldHost = RegString(TRegRoot::CurrentUser, key, HostAddressValue);
    const QString oldConn = RegString(TRegRoot::CurrentUser, key, ConnectionTypeValue);
    const bool alreadyOurs
        = oldHost == addr && oldConn == type && !main.ReadString(SecWinRos, hostKey, QString()).isEmpty();
    if (!alreadyOurs) {
        main.WriteString(SecWinRos, hostKey, oldHost);
        main.WriteString(SecWinRos, connKey, oldConn);
    }
    if (firstLocalHost)
        writeReg(TRegRoot::CurrentUser, key, HostAddressValue, QStringLiteral("127.0.0.1"));
    writeReg(TRegRoot::CurrentUser, key, ConnectionTypeValue, type);
    writeReg(TRegRoot::CurrentUser, key, HostAddressValue, addr);
}

void restoreSubServer(TIniFile& main, const QString& key, const QString& hostKey, const QString& connKey)
{
    const QString host = main.ReadString(SecWinRos, hostKey, QString());
    if (host.isEmpty())
        return;
    writeReg(TRegRoot::CurrentUser, key, HostAddressValue, host);
    QString conn = main.ReadString(SecWinRos, connKey, QString());
    if (conn.isEmpty())
        conn = QStringLiteral("LOCAL");
    writeReg(TRegRoot::CurrentUser, key, ConnectionTypeValue, conn);
}

void reportFailure(const char* routine, const std::exception& e)
{
    const QString text = PortalSetupErrorText();
    LogError(text + QStringLiteral("\r\n") + QLatin1String(routine) + QStringLiteral(": ") + whatText(e));
    FeedsMessage(text, mtError, QString(), SetupHelpContext);
    // The dialog has only its OK button: the topic that explains the set-up opens beside it.
    if (Feeds().OpenHelp)
        Feeds().OpenHelp(SetupHelpContext);
}

} // namespace

QString PortalSetupErrorText()
{
    return FeedsTr(QStringLiteral("Ошибка Portal Server.")) + QStringLiteral("\r\n")
        + FeedsTr(QStringLiteral("Для правильной работы сервиса сделайте настройки,")) + QStringLiteral("\r\n")
        + FeedsTr(QStringLiteral("описанные в разделе помощи")) + QStringLiteral("\r\n  \"")
        + FeedsTr(QStringLiteral("Установка Marrowind в Windows Vista")) + QStringLiteral("\" -\r\n    \"")
        + FeedsTr(QStringLiteral("Настройки для Portal Server")) + QStringLiteral("\".");
}

bool PortalStartSetup(bool network, const QString& host)
{
    try {
        TIniFile& main = Services().Ini();
        if (main.ReadBool(SecWinRos, QStringLiteral("Change"), false)) {
            main.WriteBool(SecWinRos, QStringLiteral("Change"), true);
            return true;
        }
        IRegistry& reg = Feeds().Registry();
        const bool appPaths = reg.KeyExists(TRegRoot::LocalMachine, WinSigAppPathsKey);
        const bool sub = reg.KeyExists(TRegRoot::CurrentUser, SubServerKey);
        const bool online = reg.KeyExists(TRegRoot::CurrentUser, OnlineSubServerKey);
        const QString winros = iniPath(WinRosIni);
        const QString reader = iniPath(ReaderIni);
        const bool haveWinros = QFileInfo(winros).isFile();
        const bool haveReader = QFileInfo(reader).isFile();
        if (!appPaths && !sub && !online && !haveWinros && !haveReader) {
            if (!Feeds().NothingToChangeSaid) {
                Feeds().NothingToChangeSaid = true;
                LogInfo(QStringLiteral("PortalStartSetup: ")
                    + FeedsTr(QStringLiteral(
                        "на этом компьютере не установлены ни GlobalServer, ни программа Signal; менять нечего")));
            }
            return true;
        }
        // Every precondition before the first write.
        if (network && host.trimmed().isEmpty())
            throw std::runtime_error(
                FeedsTr(QStringLiteral("для сетевой настройки нужен адрес Portal Server")).toStdString());
        checkWritable(winros);
        checkWritable(reader);
        const QString type = network ? QStringLiteral("NETWORK") : QStringLiteral("LOCAL");
        const QString addr = network ? host.trimmed() : QStringLiteral("127.0.0.1");
        const QString work = AppContext().WorkDir;

        {
            TIniBatch batch(main);
            saveAndWriteReg(main, TRegRoot::LocalMachine, WinSigAppPathsKey, QStringLiteral("Path"), work,
                QStringLiteral("RegWinSig"));
            saveAndWriteReg(main, TRegRoot::LocalMachine, WinSigAppPathsKey, QString(),
                work + QStringLiteral("winros.exe"), QStringLiteral("RegWinSig1"));
            setupSubServer(main, SubServerKey, false, type, addr, QStringLiteral("PSHost"), QStringLiteral("PSConn"));
            setupSubServer(
                main, OnlineSubServerKey, true, type, addr, QStringLiteral("PSHost1"), QStringLiteral("PSConn1"));
        }
        for (const QString& path : {winros, reader}) {
            if (!QFileInfo(path).isFile())
                continue;
            TIniFile ini(path);
            TIniBatch batch(ini);
            for (const TIniRow& row : iniRows()) {
                if (iniPath(*row.File) != path)
                    continue;
                const QString sec = QLatin1String(row.Section);
                const QString key = QLatin1String(row.Key);
                const QString swap = QStringLiteral("Swap_") + sec;
                if (ini.ValueExists(sec, key)) {
                    const QString cur = ini.ReadString(sec, key, QString());
                    if (!(cur == row.Value && ini.ValueExists(swap, key)))
                        ini.WriteString(swap, key, cur);
                } else {
                    ini.DeleteKey(swap, key);
                }
                ini.WriteString(sec, key, row.Value);
            }
        }
        main.WriteBool(SecWinRos, QStringLiteral("Change"), true);
        return true;
    } catch (const std::exception& e) {
        reportFailure("PortalStartSetup", e);
        return false;
    }
}

bool PortalStopSetup(std::optional<bool> restoreDef)
{
    try {
        TIniFile& main = Services().Ini();
        if (!main.ReadBool(SecWinRos, QStringLiteral("Change"), false))
            return true;
        if (!restoreDef)
            throw std::runtime_error(
                FeedsTr(QStringLiteral(
                            "нет сервиса Portal Server, чья настройка RestoreDef решает, восстанавливать ли настройки"))
                    .toStdString());
        if (!*restoreDef)
            return true;
        {
            TIniBatch batch(main);
            restoreReg(
                main, TRegRoot::LocalMachine, WinSigAppPathsKey, QStringLiteral("Path"), QStringLiteral("RegWinSig"));
            restoreReg(main, TRegRoot::LocalMachine, WinSigAppPathsKey, QString(), QStringLiteral("RegWinSig1"));
            // An entry the set-up created goes again.
            IRegistry& reg = Feeds().Registry();
            if (reg.KeyExists(TRegRoot::LocalMachine, WinSigAppPathsKey)
                && reg.ValueNames(TRegRoot::LocalMachine, WinSigAppPathsKey).isEmpty())
                reg.DeleteKey(TRegRoot::LocalMachine, WinSigAppPathsKey);
            restoreSubServer(main, SubServerKey, QStringLiteral("PSHost"), QStringLiteral("PSConn"));
            restoreSubServer(main, OnlineSubServerKey, QStringLiteral("PSHost1"), QStringLiteral("PSConn1"));
        }
        for (const QString& bare : {WinRosIni, ReaderIni}) {
            const QString path = iniPath(bare);
            if (!QFileInfo(path).isFile())
                continue;
            TIniFile ini(path);
            TIniBatch batch(ini);
            QStringList swaps;
            for (const TIniRow& row : iniRows()) {
                if (*row.File != bare)
                    continue;
                const QString sec = QLatin1String(row.Section);
                const QString key = QLatin1String(row.Key);
                const QString swap = QStringLiteral("Swap_") + sec;
                if (ini.ValueExists(swap, key)) {
                    ini.WriteString(sec, key, ini.ReadString(swap, key, QString()));
                    ini.DeleteKey(swap, key);
                } else {
                    // The key was not there before the set-up.
                    ini.DeleteKey(sec, key);
                }
                if (!swaps.contains(swap))
                    swaps << swap << sec;
            }
            // Sections the set-up made (the Swap_ copies, and a section of keys it added) go.
            for (const QString& section : swaps)
                if (ini.SectionExists(section) && ini.ReadSection(section).isEmpty())
                    ini.EraseSection(section);
        }
        main.WriteBool(SecWinRos, QStringLiteral("Change"), false);
        return true;
    } catch (const std::exception& e) {
        reportFailure("PortalStopSetup", e);
        return false;
    }
}

TGsChoice LoadGsChoice()
{
    TGsChoice c;
    try {
        IRegistry& reg = Feeds().Registry();
        if (reg.KeyExists(TRegRoot::CurrentUser, GsConfigKey))
            c.Host = RegString(TRegRoot::CurrentUser, GsConfigKey, HostAddressValue).toLower();
        const QString now = RegString(TRegRoot::CurrentUser, SubServerKey, HostAddressValue).toLower();
        if (now == QLatin1String("localhost") || now == QLatin1String("127.0.0.1")) {
            c.Remote = false;
        } else {
            c.Remote = true;
            c.Host = now;
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("frmGS.FormCreate: ") + whatText(e));
    }
    return c;
}

bool IsComputerName(const QString& text)
{
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]{0,252})$"));
    return hostName.match(text).hasMatch();
}

bool SaveGsChoice(const TGsChoice& choice, QString& error)
{
    QString host = choice.Host.trimmed();
    if (choice.Remote) {
        if (!IsComputerName(host)) {
            error
                = TrShown(QStringLiteral("\"%1\" не является адресом или именем компьютера")).arg(choice.Host.left(64));
            return false;
        }
    }
    try {
        writeReg(TRegRoot::CurrentUser, GsConfigKey, HostAddressValue, host);
        if (!choice.Remote)
            host = QStringLiteral("127.0.0.1");
        const QString type = choice.Remote ? QStringLiteral("NETWORK") : QStringLiteral("LOCAL");
        for (const QString& key : {SubServerKey, OnlineSubServerKey}) {
            writeReg(TRegRoot::CurrentUser, key, HostAddressValue, host);
            writeReg(TRegRoot::CurrentUser, key, ConnectionTypeValue, type);
        }
        return true;
    } catch (const std::exception& e) {
        error = whatText(e);
        LogError(QStringLiteral("frmGS.cmdOkClick: ") + error);
        return false;
    }
}
