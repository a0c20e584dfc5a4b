#pragma once
// Driving another program's windows: find a top-level window by its title, bring it to the
// front, send it keystrokes (in the "{ENTER}" notation), start a program and minimise a window.
// Linux has no such facility for foreign programs: its implementation says so and does nothing.
// Tests install a scripted fake.
#include <QString>
#include <memory>

class IDesktopAutomation {
public:
    virtual ~IDesktopAutomation() = default;
    /// Whether this system can drive other programs' windows at all.
    virtual bool Available() const = 0;
    virtual bool WindowExists(const QString& title) = 0;
    /// Brings the window to the front; true when it was found.
    virtual bool Activate(const QString& title) = 0;
    /// Sends keys to the active window ("{ESC}", "{F10}", "{DOWN}", "{ENTER}", "{TAB}").
    virtual bool SendKeys(const QString& keys) = 0;
    virtual bool StartProgram(const QString& path) = 0;
    virtual void Minimize(const QString& title) = 0;
    /// Why it cannot work, for the status text and the log (empty when available).
    virtual QString Unavailable() const = 0;
};

/// The process's automation layer (the Linux one unless replaced).
IDesktopAutomation& DesktopAutomation();
/// Replaces it (tests); null restores the Linux one.
void SetDesktopAutomation(std::unique_ptr<IDesktopAutomation> automation);
