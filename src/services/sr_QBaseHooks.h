#pragma once
// The meeting points of the quote database's parts that live in different folders and layers:
// the history imports, the ASCII export, the database window and the symbol pickers. Each side
// installs its implementation while it exists and removes it before it goes; a caller that finds
// nothing installed gets the documented "not available" answer. Every call runs on the main
// thread. The pointers are not owned here.
#include "model/mn_DateTime.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

/// The history file imports as the database window sees them.
class IHistoryImport {
public:
    virtual ~IHistoryImport() = default;
    /// The import formats in the order of the window's list (index = ImportIndex).
    virtual QStringList ImportFormats() const = 0;
    /// The folder the open dialog starts in for a format (the one last used, else the default).
    virtual QString ImportFolder(int formatIndex) const = 0;
    /// Remembers the folder of a chosen file for the format.
    virtual void RememberImportFolder(int formatIndex, const QString& chosenFile) = 0;
    /// Whether an import is running (a second one is refused).
    virtual bool Importing() const = 0;
    /// Makes sure the History Database works before any file is asked for: starts it when it is
    /// stopped and calls ready once it works (perhaps later, when its database check has ended).
    /// When it cannot be started, the error dialog says so and ready is never called.
    virtual void StartForImport(std::function<void()> ready) { ready(); }
    /// Imports the files in the given format; progress: show the progress window. Runs or
    /// schedules the work and returns; errors are logged by the import itself.
    virtual void Import(int formatIndex, const QStringList& files, bool progress) = 0;
};

/// The ASCII export as the imports see it.
class IAsciiExport {
public:
    virtual ~IAsciiExport() = default;
    /// One export run: AllTask runs every enabled task whether due or not; dt1 (server time, 0
    /// none) is the earliest bar time that changed, so TradeStation files are rewritten from
    /// there; dt2 has no effect. A call made while a run is in progress returns at once.
    virtual void Export2text(bool AllTask, TDateTime dt1, TDateTime dt2) = 0;
    /// Whether the export service is working; a stopped export writes nothing on its own.
    virtual bool Working() const { return true; }
};

/// The database window as the imports see it.
class IQBaseWindow {
public:
    virtual ~IQBaseWindow() = default;
    /// Reloads the editor's grid and chart for the selected symbol and day.
    virtual void BaseRefresh() = 0;
    /// Refills the editor's symbol list (first and last stored day of each symbol).
    virtual void RefreshSymList() = 0;
};

/// The symbol pickers (installed by the window part; tests install a script). Each opens its
/// dialog and returns at once; the answer goes to done when the user confirms, cancels or the
/// dialog goes away (nullopt for all but a confirmation). done is called exactly once, perhaps
/// before the call returns (no picker, or the dialog could not be shown); a caller that may be
/// gone by then guards its state (a QPointer or a shared token).
class ISymbolPicker {
public:
    virtual ~ISymbolPicker() = default;
    /// The one-symbol picker: the chosen symbol's ID when the user confirmed a row.
    virtual void SelectSymbol(std::function<void(std::optional<int>)> done) = 0;
    /// The check-list dialog over the program's symbols (not deleted, in list order) with the
    /// preset popup (noSymbols: only "select all" and "deselect all"). ids: ticked on entry; the
    /// answer is the ticked IDs on OK. mustChecked: OK needs at least one tick.
    virtual void SelectSymbols(const QString& caption, const std::vector<int>& ids, bool mustChecked, bool noSymbols,
        std::function<void(std::optional<std::vector<int>>)> done)
        = 0;
    /// The check-list dialog over the given names, all ticked at first, with the two-item preset
    /// popup; the answer is the ticked names on OK. mustChecked: OK needs at least one tick.
    virtual void SelectNames(const QString& caption, const QStringList& names, bool mustChecked,
        std::function<void(std::optional<QStringList>)> done)
        = 0;
};

/// The installed implementations (null when none).
struct TQBaseHooks {
    IHistoryImport* HistoryImport = nullptr;
    IAsciiExport* AsciiExport = nullptr;
    IQBaseWindow* QBaseWindow = nullptr;
    ISymbolPicker* SymbolPicker = nullptr;
};
TQBaseHooks& QBaseHooks();

/// The picker's SelectSymbol; without a picker done gets nullopt at once.
void SelectSymbol(std::function<void(std::optional<int>)> done);
/// The picker's SelectNames; without a picker done gets nullopt at once.
void SelectNames(const QString& caption, const QStringList& names, bool mustChecked,
    std::function<void(std::optional<QStringList>)> done);
/// Export2text of the ASCII export when it exists and is working; nothing otherwise.
void AsciiExport2text(bool AllTask, TDateTime dt1, TDateTime dt2);
/// BaseRefresh and RefreshSymList of the database window when it is open; nothing otherwise.
void QBaseWindowRefresh();
