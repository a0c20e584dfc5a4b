/*
 * Hands the URL to Qt's desktop services and returns their answer.
 */
#include "gui/platform/mn_DesktopUrlOpener.h"

#include <QDesktopServices>

bool TDesktopUrlOpener::OpenUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}
