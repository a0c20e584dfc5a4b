#pragma once
// The questions and notices the program frame and the settings put to the user. Core code asks
// through this interface; the windows answer with the program's message dialog, and tests answer
// from a script.
#include <QString>

enum class TPromptKind { Information, Question, Warning, Error };

class IPrompts {
public:
    virtual ~IPrompts() = default;
    /// A modal question with Yes and No; true for Yes.
    virtual bool AskYesNo(TPromptKind kind, const QString& text) = 0;
    /// A modal notice with OK.
    virtual void Notify(TPromptKind kind, const QString& text) = 0;
    /// The language choice at first start: 1 English, 0 Russian, -1 when closed without an
    /// answer.
    virtual int ChooseLanguage() = 0;
};
