#pragma once
// The alert entry point of the service watchdog as a decision: what a given alert writes, and
// whether it restores the window, sounds and refits the services grid. The main window carries
// the decision out.
#include <QString>

struct TAlertInput {
    /// The service's caption; empty when the alert has no service.
    QString Caption;
    bool HasService = false;
    /// The service's watchdog settings.
    bool cntAlert = true;
    bool cntUp = true;
    /// The text of the alert.
    QString Text;
    /// The log page's "Автопоказ протокола" and "Звуковое уведомление" buttons.
    bool LogAutoShow = false;
    bool LogSound = false;
    bool Minimized = false;
    bool Closing = false;
};

struct TAlertDecision {
    /// The error-log line (empty: none).
    QString ErrorLine;
    /// Bring a minimized window back.
    bool Restore = false;
    /// Play the alert sound (3).
    bool Sound = false;
    /// Refit the services grid's last column.
    bool FitColumn = false;
};

/// Decides an alert.
TAlertDecision DecideAlert(const TAlertInput& in);

/// The alert sound's number.
constexpr int AlertSound = 3;
