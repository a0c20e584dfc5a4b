#pragma once
// The windows' answer to the frame's questions: modal message boxes in the current language.
#include "shell/mn_Prompts.h"

class QWidget;

class TGuiPrompts : public IPrompts {
public:
    explicit TGuiPrompts(QWidget* parent = nullptr)
        : parent_(parent)
    {
    }
    bool AskYesNo(TPromptKind kind, const QString& text) override;
    void Notify(TPromptKind kind, const QString& text) override;
    int ChooseLanguage() override;

private:
    QWidget* parent_;
};
