#pragma once
// A browser stand-in for the web terminal's model: it records what the model asks of it.
#include "shell/mn_WebTerminal.h"

#include <QStringList>
#include <QUrl>
#include <functional>

class FakeTerminalHost : public ITerminalHost {
public:
    void Load(const QUrl& url) override
    {
        Loads << url.toString();
        if (OnLoad)
            OnLoad(url);
    }
    void Reload(bool ignoreCache) override { ignoreCache ? ++HardReloads : ++Reloads; }
    void Stop() override { ++Stops; }
    bool CanGoBack() const override { return CanBack; }
    bool CanGoForward() const override { return CanForward; }
    void Back() override { ++Backs; }
    void Forward() override { ++Forwards; }
    void SetZoomFactor(double factor) override { Zoom = factor; }

    QStringList Loads;
    int Reloads = 0, HardReloads = 0, Stops = 0, Backs = 0, Forwards = 0;
    bool CanBack = false, CanForward = false;
    double Zoom = 0;
    /// Called at every load (after it was recorded).
    std::function<void(const QUrl&)> OnLoad;
};
