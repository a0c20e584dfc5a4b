/*
 * Wraps event delivery in two try blocks: the first turns an exception into a text, the second
 * passes that text to AppException when a context exists.
 */
#include "gui/shell/mn_Application.h"

#include "gui/shell/mn_Config.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "shell/mn_AppException.h"

#include <exception>

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TApplication::FontPreviewActive()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* config = qobject_cast<TfrmConfig*>(w); config && config->FontPreviewActive())
            return true;
    return false;
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        message = whatText(e);
    } catch (...) {
        message = QStringLiteral("unknown exception");
    }
    // Qt does not support exceptions passing through its event loop, so a failure while reporting
    // is dropped here instead of leaving notify.
    try {
        // Without a context (before the program's is made, after it is gone) there is no log.
        if (HasAppContext())
            AppException(message, FontPreviewActive());
    } catch (...) {
    }
    return false;
}
