#pragma once
// Progress windows for tests: each view records what it was told; the test can press cancel.
// Install it with Install(); the context owns it afterwards.
#include "model/mn_Progress.h"

#include <QList>
#include <QStringList>
#include <memory>
#include <vector>

class TAppContext;

/// What a fake progress window shows, kept after the window is freed.
struct FakeProgressState {
    QString Caption;
    QStringList Texts; ///< every text shown, in order
    QList<int> Positions; ///< every position set, in order
    int Min = 0;
    int Max = 100;
    bool CancelVisible = true;
    bool CancelEnabled = true;
    bool Cancelled = false;
    bool Shown = false;
    bool Closed = false;
    bool Freed = false;
    int KeepOnDesktopCalls = 0;
    TProgressPlace Place = TProgressPlace::User;
};

class FakeProgressWindows : public IProgressWindows {
public:
    static FakeProgressWindows& Install(TAppContext& context);

    std::unique_ptr<IProgressView> CreateProgress() override;
    IProgressView& PlainProgress() override;

    /// The states of the record-driven windows made so far, oldest first.
    std::vector<std::shared_ptr<FakeProgressState>> Made;
    /// The plain window's state.
    std::shared_ptr<FakeProgressState> Plain = std::make_shared<FakeProgressState>();

private:
    std::unique_ptr<IProgressView> plain_;
};
