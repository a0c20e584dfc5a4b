/*
 * Notes a request to end, then runs whichever callbacks are set at that moment. The flags are set
 * before the callbacks, so one that throws still leaves the request noted.
 */
#include "shell/mn_EndRequest.h"

#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"

#include <csignal>

void TEndRequest::Request(int signal)
{
    try {
        AddMainLog(TrShown(QStringLiteral("Сигнал %1: программа закрывается")).arg(signal));
        requested_ = true;
        if (signal != SIGINT)
            fromOutside_ = true;
        if (Answer)
            Answer();
        if (StopEnding)
            StopEnding();
        if (EndWindow)
            EndWindow();
        else if (CloseQuestion)
            CloseQuestion();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("EndRequest: ") + whatText(e));
    }
}
