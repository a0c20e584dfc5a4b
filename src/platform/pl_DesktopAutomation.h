#pragma once
// Desktop automation: find another program's window by its title, bring it to the front,
// minimize it, press keys in it, and start a program whose window becomes the target.
//
// The desktop on Linux gives one program no such hold on another's windows: the null
// implementation finds no window, sends no key and starts nothing, and says "not available"
// once in the log. Tests use a scripted fake (tests/support/FakeDesktop.h).
#include <QString>
#include <QStringList>

class IDesktopAutomation {
public:
    virtual ~IDesktopAutomation() = default;
    /// Starts a program by path and takes its window as the target of the keys; an empty path
    /// only clears the target. False when nothing was started.
    virtual bool Shell(const QString& path) = 0;
    /// Brings the window with this title to the front and makes it the target; true when found.
    virtual bool AppActivate(const QString& title) = 0;
    /// Presses keys in the target window ("{ESC}", "{F10}", "{DOWN}", "{ENTER}").
    virtual void SendKeys(const QString& keys) = 0;
    /// Minimizes the window with this title; true when found.
    virtual bool Minimize(const QString& title) = 0;
    /// Whether a window with this title exists.
    virtual bool WindowExists(const QString& title) = 0;
    /// Whether a program this sender started from that path still runs.
    virtual bool Running(const QString& path) = 0;
};

/// The Linux implementation: nothing is found, nothing is sent.
class TNullDesktopAutomation : public IDesktopAutomation {
public:
    bool Shell(const QString& path) override;
    bool AppActivate(const QString& title) override;
    void SendKeys(const QString& keys) override;
    bool Minimize(const QString& title) override;
    bool WindowExists(const QString& title) override;
    bool Running(const QString& path) override;

private:
    void sayOnce();
    bool said_ = false;
};
