/*
 * Keeps windows in activation order in a list of weak pointers. TopFormAdd and TopFormRemove reach
 * the current context's list through changeTopForms, which logs a failure and does not pass it on.
 * Both changes first drop the entries of destroyed windows, while Entries only skips them and so
 * can stay const.
 */
#include "model/mn_TopForms.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_ShellWindows.h"

#include <exception>

void TTopFormList::prune()
{
    list_.removeIf([](const QPointer<QObject>& p) { return p.isNull(); });
}

void TTopFormList::Add(QObject* window)
{
    prune();
    if (!window || (!list_.isEmpty() && list_.last() == window))
        return;
    // The old entry goes before the new one is appended, so a window is held at most once: A, B, C
    // with A activated again becomes B, C, A.
    list_.removeIf([window](const QPointer<QObject>& p) { return p == window; });
    list_.append(QPointer<QObject>(window));
}

void TTopFormList::Remove(QObject* window)
{
    prune();
    const auto it = std::find(list_.begin(), list_.end(), window);
    if (it != list_.end())
        list_.erase(it);
}

QList<QObject*> TTopFormList::Entries() const
{
    QList<QObject*> out;
    for (const QPointer<QObject>& p : list_) {
        if (p)
            out.append(p.data());
    }
    return out;
}

bool TTopFormList::Contains(QObject* window) const
{
    return window && Entries().contains(window);
}

namespace {
/// Runs change on the current context's list unless the program is closing.
template <typename Change> void changeTopForms(const char* routine, Change change)
{
    try {
        if (!HasAppContext() || AppContext().AppClosing)
            return;
        change(AppContext().Windows.TopFormList);
    } catch (const std::exception& e) {
        LogError(QString::fromLatin1(routine) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}
} // namespace

void TopFormAdd(QObject* window)
{
    changeTopForms("TopFormAdd", [window](TTopFormList& list) { list.Add(window); });
}

void TopFormRemove(QObject* window)
{
    changeTopForms("TopFormRemove", [window](TTopFormList& list) { list.Remove(window); });
}
