#pragma once
// Starting the program when the user logs in. On Linux this is an XDG autostart entry: a desktop
// entry file in $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset).
#include <QString>
#include <QStringList>

class IAutostart {
public:
    virtual ~IAutostart() = default;
    /// Registers program with its arguments. False with error set when it could not be done.
    virtual bool Enable(const QString& program, const QStringList& args, QString& error) = 0;
    /// Removes the registration (nothing to do when there is none). False with error set on
    /// failure.
    virtual bool Disable(QString& error) = 0;
    /// Whether a registration exists.
    virtual bool IsEnabled() const = 0;
};

class TXdgAutostart : public IAutostart {
public:
    /// dir: the autostart folder; empty for the user's own.
    explicit TXdgAutostart(const QString& dir = QString());
    bool Enable(const QString& program, const QStringList& args, QString& error) override;
    bool Disable(QString& error) override;
    bool IsEnabled() const override;

    /// The entry's file name.
    QString FileName() const;
    /// The user's autostart folder.
    static QString DefaultDir();
    /// One argument of an Exec line: quoted when it holds a reserved character, with "%"
    /// doubled, and with the string escapes of a desktop entry applied.
    static QString ExecArgument(const QString& arg);
    /// The whole Exec value for program and args.
    static QString ExecLine(const QString& program, const QStringList& args);
    /// The text of the entry file.
    static QString EntryText(const QString& program, const QStringList& args);

private:
    QString dir_;
};
