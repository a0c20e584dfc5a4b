#include "shell/mn_EndRequest.h"

#include "model/mn_FileOperations.h"

#include <csignal>

void TEndRequest::Request(int signal)
{
    try {
        AddMainLog(QStringLiteral("Signal %1: the program closes").arg(signal));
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
