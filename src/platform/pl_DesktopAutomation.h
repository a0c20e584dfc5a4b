#pragma once
// Desktop automation: find another program's window by its title, bring it to the front,
// minimize it, press keys in it, and start a program whose window becomes the target.
//
// The desktop on Linux gives one program no such hold on another's windows: the null
// implementation finds no window, sends no key and starts nothing, and says "not available"
// once in the log. Tests use a scripted fake (tests/support/FakeDesktop.h).
#include <QString>
#include <QStringList>
#include <memory>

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
    /// Whether this system can drive other programs' windows at all, and why not (for a status
    /// text and the log; empty when it can).
    virtual bool Available() const { return true; }
    virtual QString Unavailable() const { return QString(); }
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

    bool Available() const override { return false; }
    QString Unavailable() const override;

private:
    void sayOnce();
    bool said_ = false;
};

/// The sender the history download service drives (the null one unless a test sets another).
/// Kept beside the interface: the download service has no context member of its own for it.
IDesktopAutomation& DesktopAutomation();
/// Replaces it; null restores the null sender.
void SetDesktopAutomation(std::unique_ptr<IDesktopAutomation> automation);
