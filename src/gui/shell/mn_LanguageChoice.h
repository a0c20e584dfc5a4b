#pragma once
// The language choice at the first start: one question in both languages, a button per language.
#include "shell/mn_LanguageChoice.h"

class QWidget;

class TLanguageChoiceDialog : public ILanguageChoice {
public:
    explicit TLanguageChoiceDialog(QWidget* parent = nullptr)
        : parent_(parent)
    {
    }
    int ChooseLanguage() override;

private:
    QWidget* parent_;
};
