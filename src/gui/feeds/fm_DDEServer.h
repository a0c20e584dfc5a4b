#pragma once
// The settings window of the DDE server: the common tabs and the tab "Помощь" with the help
// text in the interface language.
#include "gui/services/fm_Object.h"

class QPlainTextEdit;

class TfrmDDEServer : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmDDEServer(QWidget* parent = nullptr);
    QWidget* TabHelp = nullptr;
    QPlainTextEdit* mmHelp = nullptr;
    void TranslateForm() override;
    static QString HelpText();
};
