#pragma once
// Opens documents with the desktop's handler (the XDG default application on Linux).
#include "platform/mn_UrlOpener.h"

class TDesktopUrlOpener : public IUrlOpener {
public:
    bool OpenUrl(const QUrl& url) override;
};
