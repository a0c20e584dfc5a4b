#pragma once
// The settings window of the Excel RTD publisher: the common tabs and the tab "Помощь" with
// the help text, the example workbook's path and, when it exists, the button that opens it.
#include "gui/services/fm_Object.h"

class QPlainTextEdit;

class TfrmRTDServer : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmRTDServer(QWidget* parent = nullptr);
    QWidget* TabHelp = nullptr;
    QPlainTextEdit* mmHelp = nullptr;
    QWidget* pnExample = nullptr;
    QPushButton* cmdOpenExample = nullptr;

    void TranslateForm() override;
    void FormShow() override;
    void cmdOpenExampleClick();
    /// The example workbook's full path.
    static QString ExamplePath();
    static QString HelpText();
    /// The help where the service cannot work (no Windows).
    static QString NotHereHelpText();

private:
    /// The help shown: HelpText and the workbook's path, or NotHereHelpText.
    QString shownHelp() const;
};
