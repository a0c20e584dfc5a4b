#pragma once
// A scripted message dialog for tests: answers questions from a queue the test fills, and keeps
// every request it was shown. Install it with Install(); the context owns it afterwards.
#include "model/mn_Prompt.h"

#include <QList>
#include <deque>
#include <functional>

class TAppContext;

class FakePrompt : public IPrompt {
public:
    /// Installs a new fake prompt in the context and returns it (owned by the context).
    static FakePrompt& Install(TAppContext& context);

    /// Queues the answer to the next modal question.
    void Answer(int modalResult) { answers_.push_back(modalResult); }

    /// Modal: pops the next queued answer (0 when none is left; counted in Unanswered).
    int Ask(const TPromptRequest& request) override;
    /// Not modal: records the request; the test answers it later with AnswerShown.
    void Show(const TPromptRequest& request, std::function<void(int)> onAnswer) override;
    /// Gives the answer to the oldest dialog shown without waiting; false when none is open.
    bool AnswerShown(int modalResult);

    /// Every request, modal or not, in order.
    QList<TPromptRequest> Requests;
    /// Modal questions asked with no answer queued.
    int Unanswered = 0;
    /// Dialogs shown without waiting that are still open.
    int OpenShown() const { return static_cast<int>(shown_.size()); }

private:
    std::deque<int> answers_;
    std::deque<std::function<void(int)>> shown_;
};
