#pragma once
// Records the addresses handed to the desktop instead of opening them.
#include "platform/mn_UrlOpener.h"

#include <QList>

class FakeUrlOpener : public IUrlOpener {
public:
    bool OpenUrl(const QUrl& url) override
    {
        Opened.append(url);
        return Accepts;
    }
    QList<QUrl> Opened;
    /// What OpenUrl answers (false: as if the desktop had no handler).
    bool Accepts = true;
};
