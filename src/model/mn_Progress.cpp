/*
 * Runs the progress display of long jobs: a record is opened, stepped repeatedly by the job and
 * closed, while the view it owns just shows what it is given. A step first looks for reasons to
 * stop, then asks the record's clock whether a repaint is due, and only then computes the text and
 * bar position from the fraction done. Opening must come first, because a step on a record without
 * a window tells the job to stop. Silent views stand in where nothing is to be shown, and
 * exceptions from the display are swallowed so that the job goes on.
 */
#include "model/mn_Progress.h"

#include "model/mn_AppContext.h"
#include "model/mn_ShellWindows.h"
#include "model/mn_ShownText.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kNothingDone = 1e-7;
constexpr int64_t kMsPerHour = 3600000;
constexpr int64_t kMaxHours = 99999;
const char* const kZeroTimes = "0:00:00 / 0:00:00";

/// Remembers what it is told and shows nothing.
class TSilentView : public IProgressView {
public:
    void SetCaption(const QString&) override { }
    void SetText(const QString&) override { }
    void SetRange(int min, int max) override
    {
        min_ = min;
        max_ = max;
    }
    // The upper bound is raised to min_ when the range is reversed, because std::clamp requires
    // its low bound not to exceed the high one. The position is kept since ProgressLg reads it
    // back to advance by one.
    void SetPosition(int position) override { position_ = std::clamp(position, min_, std::max(min_, max_)); }
    int Position() const override { return position_; }
    void SetCancelVisible(bool) override { }
    void SetCancelEnabled(bool) override { }
    bool CancelByUser() const override { return false; }
    void ShowAt(TProgressPlace) override { }
    void KeepOnDesktop() override { }
    void Close() override { }

private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
};
} // namespace

std::unique_ptr<IProgressView> TSilentProgressWindows::CreateProgress()
{
    return std::make_unique<TSilentView>();
}

IProgressView& TSilentProgressWindows::PlainProgress()
{
    // Made once and not replaced, so the returned reference holds as long as this object lives.
    if (!plain_)
        plain_ = std::make_unique<TSilentView>();
    return *plain_;
}

QString FormatTotalHours(int64_t ms)
{
    if (ms < 0)
        ms = 0;
    // For 90061000 ms this gives 25 hours and a rest of 61000, hence 1 minute and 1 second:
    // "25:01:01".
    int64_t hours = ms / kMsPerHour;
    int64_t rest = ms % kMsPerHour;
    if (hours > kMaxHours) {
        hours = kMaxHours;
        // One millisecond short of an hour, so a capped duration shows as 99999:59:59.
        rest = kMsPerHour - 1;
    }
    const int64_t minutes = rest / 60000;
    const int64_t seconds = rest / 1000 % 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

void TProgressClock::Start(int64_t nowMs)
{
    startMs_ = nowMs;
    // The throttle starts here too, so the first repaint comes at least RepaintMs after opening.
    lastMs_ = nowMs;
}

bool TProgressClock::Due(int64_t nowMs)
{
    if (nowMs - lastMs_ < RepaintMs)
        return false;
    // A true result uses up the interval, so ask once per step.
    lastMs_ = nowMs;
    return true;
}

std::optional<TProgressShow> TProgressClock::Compute(int64_t elapsedMs, double partDone, int min, int max)
{
    const int hi = std::max(min, max);
    if (!std::isfinite(partDone))
        return TProgressShow{QString::fromLatin1(kZeroTimes), min + (hi - min) / 2};
    // Also keeps the division below away from zero.
    if (std::fabs(partDone) < kNothingDone)
        return std::nullopt;
    const double elapsed = static_cast<double>(std::max<int64_t>(elapsedMs, 0));
    // Assumes a steady pace: 60000 ms at 0.25 done means 240000 in total and 180000 left, shown as
    // "0:01:00 / 0:03:00" with the bar at 25 of 0..100.
    const double remaining = elapsed / partDone - elapsed;
    QString remainingText;
    // Covers a finished job (exactly 0 left) as well as fractions above 1 or below 0, which give a
    // negative remainder.
    if (!(remaining > 0))
        remainingText = QStringLiteral("0:00:01");
    else if (remaining >= static_cast<double>((kMaxHours + 1) * kMsPerHour))
        remainingText = FormatTotalHours((kMaxHours + 1) * kMsPerHour);
    else
        remainingText = FormatTotalHours(std::llround(remaining));
    // Subtracting as double avoids int overflow on a very wide range.
    const double span = static_cast<double>(hi) - min;
    const double position = std::clamp(static_cast<double>(min) + std::round(span * partDone), double(min), double(hi));
    return TProgressShow{
        FormatTotalHours(elapsedMs) + QStringLiteral(" / ") + remainingText, static_cast<int>(position)};
}

void ProgressOpen(TProgressData& d, const QString& caption, bool cancelAllowed)
{
    try {
        TAppContext& ctx = AppContext();
        d.FrmCaption = caption;
        d.CancelVisible = cancelAllowed;
        d.StartTime = ctx.Clock().NowLocal();
        d.CurrTime = d.StartTime;
        d.Clock.Start(ctx.Clock().MonotonicMs());
        d.MesCaption = TrShown(QStringLiteral("Прошло / осталось: "));
        d.ProgressMin = 0;
        d.ProgressMax = 100;
        d.PartDone = 0;
        d.Frm = ctx.Windows.ProgressWindows().CreateProgress();
        if (!d.Frm)
            return;
        d.Frm->SetCaption(caption);
        d.Frm->SetText(d.MesCaption + QString::fromLatin1(kZeroTimes));
        d.Frm->SetRange(d.ProgressMin, d.ProgressMax);
        d.Frm->SetPosition(d.ProgressMin);
        d.Frm->SetCancelVisible(cancelAllowed);
        d.Frm->ShowAt(TProgressPlace::User);
    } catch (...) {
        // A long job never stops for its display.
    }
}

bool ProgressStep(TProgressData& d)
{
    try {
        TAppContext& ctx = AppContext();
        // Tested before the throttle, so a stop request is noticed on every call and not just on
        // those that repaint.
        if (!d.Frm || d.Frm->CancelByUser() || ctx.WindowsLogoff || ctx.AppClosing)
            return true;
        const int64_t now = ctx.Clock().MonotonicMs();
        if (!d.Clock.Due(now))
            return false;
        d.CurrTime = ctx.Clock().NowLocal();
        const std::optional<TProgressShow> show
            = TProgressClock::Compute(d.Clock.ElapsedMs(now), d.PartDone, d.ProgressMin, d.ProgressMax);
        // The interval is already spent at this point, so a job that has barely begun is looked at
        // again only after another RepaintMs.
        if (!show)
            return false;
        d.Frm->KeepOnDesktop();
        d.Frm->SetPosition(show->Position);
        d.Frm->SetText(d.MesCaption + show->Text);
    } catch (...) {
        // A long job never stops for its display.
    }
    return false;
}

void ProgressClose(TProgressData& d)
{
    try {
        if (d.Frm)
            d.Frm->Close();
    } catch (...) {
    }
    // Outside the try block, so the window is freed even when Close throws.
    d.Frm.reset();
}

IProgressView& PlainProgress()
{
    return AppContext().Windows.ProgressWindows().PlainProgress();
}

void ProgressLg(IProgressView& view, const QString& text)
{
    try {
        view.SetText(text);
        view.SetPosition(view.Position() + 1);
    } catch (...) {
    }
}
