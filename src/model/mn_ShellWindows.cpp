#include "model/mn_ShellWindows.h"

TShellWindows::TShellWindows() = default;

TShellWindows::~TShellWindows()
{
    Clear();
}

void TShellWindows::Clear()
{
    // Windows first: they may still report to the help viewer or the lists while closing.
    progress_.reset();
    Prompt.reset();
    Help.reset();
    UrlOpener.reset();
}
