#pragma once
// The program's application object: an exception that escapes an event handler or a slot is
// caught here (the last chance), handed to AppException, and the event loop goes on, so the run
// still ends through the main window's close sequence.
#include <QApplication>

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    /// Whether the program settings dialog is previewing a font (the handler is then silent).
    static bool FontPreviewActive();
};
