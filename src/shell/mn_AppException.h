#pragma once
// The program's last-chance rule for an exception that escaped an event handler: it is logged and
// the program goes on. The application object (gui/shell/mn_Application) catches it and calls
// AppException.
#include <QString>

/// Logs "Application: " + message through LogError, except when the message holds "Code: 1400"
/// (a window handle that is already gone) or while the settings dialog previews a font
/// (fontPreviewActive). Returns whether the line was written.
bool AppException(const QString& message, bool fontPreviewActive);
