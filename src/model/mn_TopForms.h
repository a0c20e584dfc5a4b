#pragma once
// The windows kept above the main window (dialogs, progress windows, tool windows), in the
// order they were last activated. Entries are QPointer: a window that is destroyed drops out by
// itself, and each dialog also removes itself when it closes. Restoring them (showing and
// raising each in order) is the main window's.
#include <QList>
#include <QObject>
#include <QPointer>

class TTopFormList {
public:
    /// Moves the window to the end of the list (appends it when absent).
    void Add(QObject* window);
    /// Removes the window's entry.
    void Remove(QObject* window);
    /// The live windows, oldest activation first.
    QList<QObject*> Entries() const;
    bool Contains(QObject* window) const;

private:
    void prune();
    QList<QPointer<QObject>> list_;
};

/// Adds the window to the current context's list; nothing while the program is closing.
void TopFormAdd(QObject* window);
/// Removes the window from the current context's list; nothing while the program is closing.
void TopFormRemove(QObject* window);
