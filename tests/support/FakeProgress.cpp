/*
 * Records what the code under test does to its progress windows. Each view writes into a state
 * shared with the test, so the record can be read after the view is gone, and the test can set
 * Cancelled there for the view to report. Install must run before the code under test asks the
 * context for a window.
 */
#include "support/FakeProgress.h"

#include "model/mn_AppContext.h"

#include <algorithm>

namespace {
class FakeView : public IProgressView {
public:
    explicit FakeView(std::shared_ptr<FakeProgressState> s)
        : s_(std::move(s))
    {
    }
    // The state outlives the view because Made or Plain also holds it.
    ~FakeView() override { s_->Freed = true; }
    void SetCaption(const QString& caption) override { s_->Caption = caption; }
    void SetText(const QString& text) override { s_->Texts.append(text); }
    void SetRange(int min, int max) override
    {
        s_->Min = min;
        s_->Max = max;
    }
    // Keeps the value a real bar would show: with the range 0 to 100, 150 is recorded as 100. Min
    // must not exceed Max, as std::clamp requires.
    void SetPosition(int position) override { s_->Positions.append(std::clamp(position, s_->Min, s_->Max)); }
    int Position() const override { return s_->Positions.isEmpty() ? s_->Min : s_->Positions.last(); }
    void SetCancelVisible(bool visible) override { s_->CancelVisible = visible; }
    void SetCancelEnabled(bool enabled) override { s_->CancelEnabled = enabled; }
    bool CancelByUser() const override { return s_->Cancelled; }
    void ShowAt(TProgressPlace place) override
    {
        s_->Place = place;
        s_->Shown = true;
        s_->Closed = false;
    }
    void KeepOnDesktop() override { ++s_->KeepOnDesktopCalls; }
    void Close() override { s_->Closed = true; }

private:
    std::shared_ptr<FakeProgressState> s_;
};
} // namespace

FakeProgressWindows& FakeProgressWindows::Install(TAppContext& context)
{
    auto fake = std::make_unique<FakeProgressWindows>();
    // Taken before the move, which leaves fake empty.
    FakeProgressWindows& ref = *fake;
    context.Windows.SetProgressWindows(std::move(fake));
    return ref;
}

std::unique_ptr<IProgressView> FakeProgressWindows::CreateProgress()
{
    Made.push_back(std::make_shared<FakeProgressState>());
    return std::make_unique<FakeView>(Made.back());
}

IProgressView& FakeProgressWindows::PlainProgress()
{
    // Made on first use and then reused, so later calls add to the same record.
    if (!plain_)
        plain_ = std::make_unique<FakeView>(Plain);
    return *plain_;
}
