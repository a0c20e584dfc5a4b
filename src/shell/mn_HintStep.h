#pragma once
// The hint step shared by the main and floating windows. The application's show-hint sets it to
// 1; in the floating window the first mouse move after that makes it 2 and the second hides the
// hint (0); activating the floating window sets it to 0. One per process, as the two windows are.

class THintStep {
public:
    /// The application is about to show a hint: the step becomes 1. The hint may show only
    /// while hints are switched on (ConfHint).
    bool HintShowing(bool hintsOn)
    {
        step_ = 1;
        return hintsOn;
    }
    /// A mouse move over the floating window: true when the shown hint must go now.
    bool MouseMoved();
    /// The floating window was activated.
    void Reset() { step_ = 0; }
    int Step() const { return step_; }

private:
    int step_ = 0;
};

THintStep& HintStep();
