/*
 * Turns an alert into a log line and window effects; cntAlert set without cntUp keeps the line but
 * drops the effects.
 */
#include "shell/mn_Alerts.h"

TAlertDecision DecideAlert(const TAlertInput& in)
{
    TAlertDecision d;
    if (!in.Text.isEmpty())
        d.ErrorLine = in.HasService ? in.Caption + QLatin1Char(' ') + in.Text : in.Text;
    if (!in.HasService || !in.cntAlert || in.cntUp) {
        d.Restore = in.LogAutoShow && in.Minimized && !in.Closing;
        d.Sound = in.LogSound;
        d.FitColumn = !in.Closing;
    }
    return d;
}
