/*
 * Makes the second mouse move after a hint, not the first, dismiss it.
 */
#include "shell/mn_HintStep.h"

bool THintStep::MouseMoved()
{
    if (step_ == 1) {
        step_ = 2;
        return false;
    }
    if (step_ == 2) {
        step_ = 0;
        return true;
    }
    return false;
}

THintStep& HintStep()
{
    static THintStep step;
    return step;
}
