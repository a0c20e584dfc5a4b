#pragma once
// Progress reporting for long jobs, without windows: the record-driven progress
// (ProgressOpen / ProgressStep / ProgressClose on a TProgressData) and the plain progress window
// driven step by step. The logic (the 300 ms repaint throttle on the monotonic clock, elapsed
// and remaining time, the cancel flags) lives here; the windows (gui/shell/mn_ProgressForm)
// only show what they are told, through IProgressView.
#include "model/mn_DateTime.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

/// Where a progress window appears.
enum class TProgressPlace {
    /// The position the user left the plain window at (top 10, left 10 at first).
    User,
    /// The centre of the screen.
    ScreenCenter
};

/// One progress window as core code drives it. Implementations only show; they hold no logic.
class IProgressView {
public:
    virtual ~IProgressView() = default;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void SetText(const QString& text) = 0;
    virtual void SetRange(int min, int max) = 0;
    virtual void SetPosition(int position) = 0;
    virtual int Position() const = 0;
    virtual void SetCancelVisible(bool visible) = 0;
    virtual void SetCancelEnabled(bool enabled) = 0;
    /// Whether the user pressed the window's cancel button since it was opened.
    virtual bool CancelByUser() const = 0;
    /// Shows the window at the place.
    virtual void ShowAt(TProgressPlace place) = 0;
    /// Moves the window back inside the desktop when it has been pushed off it.
    virtual void KeepOnDesktop() = 0;
    /// Hides the window (the plain window is kept for its next use).
    virtual void Close() = 0;
};

/// Makes the progress windows; the windows install the real ones, tests a fake.
class IProgressWindows {
public:
    virtual ~IProgressWindows() = default;
    /// A new record-driven progress window, owned by the caller.
    virtual std::unique_ptr<IProgressView> CreateProgress() = 0;
    /// The one plain progress window (made on first use, kept afterwards). Its cancel button
    /// sets TShellWindows::ProgressCancelled and closes it.
    virtual IProgressView& PlainProgress() = 0;
};

/// Progress windows that show nothing and are never cancelled (no windows installed).
class TSilentProgressWindows : public IProgressWindows {
public:
    std::unique_ptr<IProgressView> CreateProgress() override;
    IProgressView& PlainProgress() override;

private:
    std::unique_ptr<IProgressView> plain_;
};

/// What a progress step shows.
struct TProgressShow {
    /// "elapsed / remaining", each as total hours, minutes and seconds ("h:nn:ss").
    QString Text;
    int Position = 0;
};

/// The timing of a record-driven progress: when to repaint and what to show.
class TProgressClock {
public:
    /// Minimum time between two repaints.
    static constexpr int64_t RepaintMs = 300;

    /// Starts the elapsed time and the throttle at nowMs (monotonic).
    void Start(int64_t nowMs);
    /// True when at least RepaintMs have passed since the last due step; then nowMs becomes the
    /// last step.
    bool Due(int64_t nowMs);
    int64_t ElapsedMs(int64_t nowMs) const { return nowMs - startMs_; }

    /// What to show after elapsedMs with partDone (0 .. 1) of the job done on a bar from min to
    /// max. Nothing while partDone is (nearly) 0. A remaining time not above 0 shows as
    /// "0:00:01"; a partDone that is not a number shows "0:00:00 / 0:00:00" at the middle of the
    /// bar. The position stays within min .. max.
    static std::optional<TProgressShow> Compute(int64_t elapsedMs, double partDone, int min, int max);

private:
    int64_t startMs_ = 0;
    int64_t lastMs_ = 0;
};

/// A duration as total hours, minutes and seconds: "0:00:00", "25:00:00" (hours never wrap).
/// Seconds are truncated; a negative duration is 0; hours stop at 99999.
QString FormatTotalHours(int64_t ms);

/// The progress record of a long job; it belongs to the caller.
struct TProgressData {
    /// The window while open; null before ProgressOpen and after ProgressClose.
    std::unique_ptr<IProgressView> Frm;
    QString FrmCaption;
    QString MesCaption;
    int ProgressMin = 0;
    int ProgressMax = 100;
    bool CancelVisible = false;
    /// Local wall-clock times of the opening and of the last repaint (for display by callers).
    TDateTime StartTime = 0;
    TDateTime CurrTime = 0;
    /// Fraction of the job done (0 .. 1), set by the caller before each step.
    float PartDone = 0;
    /// Elapsed time and repaint throttle on the monotonic clock.
    TProgressClock Clock;
};

/// Opens the progress window of d with the caption; its cancel button is shown when cancelAllowed.
/// Never throws.
void ProgressOpen(TProgressData& d, const QString& caption, bool cancelAllowed);
/// Reports d.PartDone; repaints at most every 300 ms. Returns true when the job must stop: the
/// window is gone, its cancel button was pressed, the session is ending or the program closing.
bool ProgressStep(TProgressData& d);
/// Closes and frees the window of d.
void ProgressClose(TProgressData& d);

/// The plain progress window of the installed windows.
IProgressView& PlainProgress();
/// The plain window's step: shows text and advances the bar by one.
void ProgressLg(IProgressView& view, const QString& text);
