#include "services/sr_QBaseHooks.h"

TQBaseHooks& QBaseHooks()
{
    static TQBaseHooks hooks;
    return hooks;
}

bool SelectSymbol(int& SymbolID)
{
    ISymbolPicker* p = QBaseHooks().SymbolPicker;
    return p && p->SelectSymbol(SymbolID);
}

void AsciiExport2text(bool AllTask, TDateTime dt1, TDateTime dt2)
{
    if (IAsciiExport* e = QBaseHooks().AsciiExport)
        e->Export2text(AllTask, dt1, dt2);
}

void QBaseWindowRefresh()
{
    if (IQBaseWindow* w = QBaseHooks().QBaseWindow) {
        w->BaseRefresh();
        if (QBaseHooks().QBaseWindow == w)
            w->RefreshSymList();
    }
}
