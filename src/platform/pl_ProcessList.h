#pragma once
// The list of running programs: the executable path of every process the system shows us.
#include <QString>
#include <QStringList>

class IProcessList {
public:
    virtual ~IProcessList() = default;
    /// Executable paths (or, where the system gives no path, the program names) of the running
    /// processes.
    virtual QStringList Executables() const = 0;
};

/// Linux: /proc/<pid>/exe, and the first argument of the command line (programs run under a
/// Windows compatibility layer show their Windows path there).
class TLinuxProcessList : public IProcessList {
public:
    QStringList Executables() const override;
};

/// A fixed list for tests.
class TFakeProcessList : public IProcessList {
public:
    QStringList List;
    QStringList Executables() const override { return List; }
};

/// True when a running process's executable file name, upper-cased, equals upperName, or its
/// full path does. Both "/" and "\" separate folders.
bool IsProcessRunning(const IProcessList& list, const QString& upperName);
