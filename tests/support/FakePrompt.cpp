/*
 * Stands in for the message dialog: modal questions take answers queued beforehand, while the
 * others keep their callback until the test answers, oldest first.
 */
#include "support/FakePrompt.h"

#include "model/mn_AppContext.h"

FakePrompt& FakePrompt::Install(TAppContext& context)
{
    auto fake = std::make_unique<FakePrompt>();
    FakePrompt& ref = *fake;
    context.Windows.Prompt = std::move(fake);
    return ref;
}

int FakePrompt::Ask(const TPromptRequest& request)
{
    Requests.append(request);
    if (answers_.empty()) {
        ++Unanswered;
        return mrNone;
    }
    const int r = answers_.front();
    answers_.pop_front();
    return r;
}

void FakePrompt::Show(const TPromptRequest& request, std::function<void(int)> onAnswer)
{
    Requests.append(request);
    shown_.push_back(std::move(onAnswer));
}

bool FakePrompt::AnswerShown(int modalResult)
{
    if (shown_.empty())
        return false;
    // Taken off the queue before it runs, so a callback that shows another dialog finds the queue
    // in order.
    std::function<void(int)> f = std::move(shown_.front());
    shown_.pop_front();
    if (f)
        f(modalResult);
    return true;
}
