/*
 * Forwards calls to whatever implementation is installed in one shared set of pointers, and
 * answers at once or does nothing when there is none.
 */
#include "services/sr_QBaseHooks.h"

TQBaseHooks& QBaseHooks()
{
    static TQBaseHooks hooks;
    return hooks;
}

void SelectSymbol(std::function<void(std::optional<int>)> done)
{
    if (ISymbolPicker* p = QBaseHooks().SymbolPicker)
        p->SelectSymbol(std::move(done));
    else if (done)
        done(std::nullopt);
}

void SelectNames(const QString& caption, const QStringList& names, bool mustChecked,
    std::function<void(std::optional<QStringList>)> done)
{
    if (ISymbolPicker* p = QBaseHooks().SymbolPicker)
        p->SelectNames(caption, names, mustChecked, std::move(done));
    else if (done)
        done(std::nullopt);
}

void AsciiExport2text(bool AllTask, TDateTime dt1, TDateTime dt2)
{
    if (IAsciiExport* e = QBaseHooks().AsciiExport; e && e->Working())
        e->Export2text(AllTask, dt1, dt2);
}

void QBaseWindowRefresh()
{
    if (IQBaseWindow* w = QBaseHooks().QBaseWindow) {
        w->BaseRefresh();
        // BaseRefresh may lead to the window being removed, so the hook is read again before w is
        // used a second time.
        if (QBaseHooks().QBaseWindow == w)
            w->RefreshSymList();
    }
}
