#include "model/mn_FileOperations.h"

#include "shell/mn_AppContext.h"

#include <QDir>
#include <QFile>
#include <cstdio>

// First, plain implementation of the log writers; see the header.
namespace {
bool g_sharedKeep = false;

void appendLine(const QString& fileName, const QString& line)
{
    if (!HasAppContext())
        return;
    const QString dir = AppContext().WorkDir + "Log/";
    QDir().mkpath(dir);
    QFile f(dir + fileName);
    if (f.open(QIODevice::Append)) {
        f.write(line.toUtf8());
        f.write("\r\n");
    }
}

QString stamp()
{
    if (!HasAppContext())
        return QString();
    return FormatDateTime("dd.MM.yyyy HH:mm:ss.zzz", AppContext().Clock().NowLocal());
}
} // namespace

void WriteLogFile(const QString& text, const QString& fileName, const QString& /*header*/, bool separator, bool& keep)
{
    keep = false;
    appendLine(fileName, separator ? QString(76, '=') : text);
}

void WriteLog(const QString& text, const QString& fileName, const QString& header)
{
    WriteLogFile(text, fileName, header, false, g_sharedKeep);
}

void AddMainLog(const QString& text, bool toFile, bool /*showPanel*/)
{
    const QString line = stamp() + ' ' + text;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    if (toFile)
        appendLine("Marrowind.log", line);
}

void LogDebug(const QString& text)
{
    AddMainLog(text, true, false);
}

void LogInfo(const QString& text)
{
    AddMainLog(text, false, true);
}

void AddErrorLog(const QString& text)
{
    AddMainLog("ERROR: " + text, true, true);
}

void LogError(const QString& text)
{
    AddErrorLog(text);
}
