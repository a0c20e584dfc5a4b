#pragma once
// A request to end the program from outside (SIGTERM and friends, see platform/mn_TermSignal.h)
// at any moment of the start: before the main window exists it closes the question that is open
// (the first-start language question, a start-up message) and the start ends without opening
// the main window; once the main window has taken over, the window closes the way it does when
// the desktop session ends; after the window, while this copy ends the others, it stops waiting
// for them.
//
// SIGTERM and SIGHUP come from another copy (its /EXT or its end at exit) or from the session:
// such a copy is ended from outside and asks nobody else to end. SIGINT is the user's own
// Ctrl+C in the terminal that started the copy: an end as if the user closed its window.
// Every request is answered at once (Answer), so that a copy that asked can tell a copy that
// closes from one that hangs.
#include <QString>
#include <functional>

class TEndRequest {
public:
    /// Closes the question that is open, if any (before the main window exists).
    std::function<void()> CloseQuestion;
    /// Ends the main window as at session end; set while the window runs, cleared before it goes.
    std::function<void()> EndWindow;

    /// Stops this copy's own end of the other copies; set while that runs.
    std::function<void()> StopEnding;
    /// Answers the request (starts renewing this copy's answer mark).
    std::function<void()> Answer;

    /// A request arrived (the signal's number: for the log, and SIGINT is the user's own).
    void Request(int signal);
    /// Whether a request arrived: the start does not go on to the main window.
    bool Requested() const { return requested_; }
    /// Whether a request came from outside (not the user's Ctrl+C): nobody else is asked to end.
    bool FromOutside() const { return fromOutside_; }

private:
    bool requested_ = false;
    bool fromOutside_ = false;
};
