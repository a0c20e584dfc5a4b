#pragma once
// A request to end the program from outside (SIGTERM and friends, see platform/mn_TermSignal.h)
// at any moment of the start: before the main window exists it closes the question that is open
// (the first-start language question, a start-up message) and the start ends without opening
// the main window; once the main window has taken over, the window closes the way it does when
// the desktop session ends.
#include <QString>
#include <functional>

class TEndRequest {
public:
    /// Closes the question that is open, if any (before the main window exists).
    std::function<void()> CloseQuestion;
    /// Ends the main window as at session end; set while the window runs, cleared before it goes.
    std::function<void()> EndWindow;

    /// A request arrived (the signal's number, for the log).
    void Request(int signal);
    /// Whether a request arrived: the start does not go on to the main window.
    bool Requested() const { return requested_; }

private:
    bool requested_ = false;
};
