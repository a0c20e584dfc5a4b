/*
 * Filters first and logs second, so a message holding the 1400 code leaves no line.
 */
#include "shell/mn_AppException.h"

#include "model/mn_FileOperations.h"

bool AppException(const QString& message, bool fontPreviewActive)
{
    if (fontPreviewActive || message.contains(QLatin1String("Code: 1400")))
        return false;
    LogError(QStringLiteral("Application: ") + message);
    return true;
}
