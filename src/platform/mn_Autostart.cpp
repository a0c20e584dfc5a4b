/*
 * Registers a program for login by writing a desktop entry, whose mere existence counts as being
 * enabled. Enable checks the arguments, makes the folder and stores the text from EntryText, which
 * relies on ExecLine and ExecArgument for the escaping. Disable and IsEnabled go by the file name
 * alone, so an entry edited by hand is still found and removed.
 */
#include "platform/mn_Autostart.h"

#include "platform/mn_AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
const char* const EntryName = "Marrowind.desktop";

// Characters that make an argument need double quotes in an Exec line.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}
} // namespace

TXdgAutostart::TXdgAutostart(const QString& dir)
    : dir_(dir.isEmpty() ? DefaultDir() : dir)
{
}

QString TXdgAutostart::DefaultDir()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules say a relative path is to be ignored, so it counts as unset.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

QString TXdgAutostart::FileName() const
{
    return QDir(dir_).filePath(QString::fromLatin1(EntryName));
}

QString TXdgAutostart::ExecArgument(const QString& arg)
{
    // An empty argument needs its quotes, or it would vanish from the command line.
    bool quote = arg.isEmpty();
    for (const QChar c : arg)
        quote |= isReserved(c);
    // Inside double quotes ", `, $ and \ take a backslash; a literal % is always written %%.
    QString a;
    for (const QChar c : arg) {
        // These four characters are all in the reserved set, so their presence always turns
        // quoting on.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            a += '\\';
        // A single % starts a field code in an Exec line. It needs no quotes of its own: 50%
        // becomes 50%%.
        if (c == '%')
            a += '%';
        a += c;
    }
    if (quote)
        a = '"' + a + '"';
    // The value is a desktop-entry string: its own escapes come on top of the quoting.
    QString out;
    // This pass must come after the quoting, because a reader undoes the string escapes first. One
    // backslash in an argument becomes two by quoting and four here.
    for (const QChar c : a) {
        if (c == '\\')
            out += QStringLiteral("\\\\");
        else
            out += c;
    }
    return out;
}

QString TXdgAutostart::ExecLine(const QString& program, const QStringList& args)
{
    QStringList parts{ExecArgument(program)};
    for (const QString& a : args)
        parts << ExecArgument(a);
    // A plain space is enough as a separator, since arguments that contain spaces are quoted.
    return parts.join(' ');
}

QString TXdgAutostart::EntryText(const QString& program, const QStringList& args)
{
    // There is a single arg call, so percent signs in the inserted command are not taken for place
    // markers.
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Marrowind\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(ExecLine(program, args));
}

bool TXdgAutostart::Enable(const QString& program, const QStringList& args, QString& error)
{
    // A line break or other control character cannot stand in an Exec line.
    QStringList all = args;
    // The program path passes the same test as its arguments; the order in this list does not
    // matter.
    all << program;
    for (const QString& s : all) {
        for (const QChar c : s) {
            // A newline would end the Exec value and turn the rest into another line of the entry.
            // Refusing here, before mkpath, leaves the disk untouched.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
                error = QStringLiteral("a control character in \"%1\" cannot be written to an autostart entry").arg(s);
                return false;
            }
        }
    }
    if (!QDir().mkpath(dir_)) {
        error = QStringLiteral("cannot create the folder %1").arg(dir_);
        return false;
    }
    return WriteFileAtomic(FileName(), EntryText(program, args).toUtf8(), &error);
}

bool TXdgAutostart::Disable(QString& error)
{
    QFile f(FileName());
    // Having nothing to remove is a success, so Disable can be called repeatedly.
    if (!f.exists())
        return true;
    if (!f.remove()) {
        error = FileName() + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

bool TXdgAutostart::IsEnabled() const
{
    return QFile::exists(FileName());
}
