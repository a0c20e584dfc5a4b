#pragma once
// Opening a document (a help page) with the desktop's handler for its type. The windows install
// the implementation on the desktop services (gui/platform/mn_DesktopUrlOpener); tests a fake.
#include <QUrl>

class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    /// Hands the address to the desktop's handler; false when none took it.
    virtual bool OpenUrl(const QUrl& url) = 0;
};
