#pragma once
// The language choice at the first start, asked before the interface language is known. Core
// code asks through this interface; the windows answer with a small dialog in both languages,
// tests from a script.
class ILanguageChoice {
public:
    virtual ~ILanguageChoice() = default;
    /// 1 English, 0 Russian, -1 when closed without an answer.
    virtual int ChooseLanguage() = 0;
};
