#include "gui/shell/mn_LanguageChoice.h"

#include <QMessageBox>
#include <QPushButton>

int TLanguageChoiceDialog::ChooseLanguage()
{
    // Asked before the language is known, so in both languages at once.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Marrowind"),
        QStringLiteral("Выберите язык интерфейса программы.\nChoose the language of the program."), // both languages
        QMessageBox::NoButton, parent_);
    QPushButton* english = box.addButton(QStringLiteral("English"), QMessageBox::YesRole);
    QPushButton* russian = box.addButton(QStringLiteral("Русский"), QMessageBox::NoRole); // both languages
    box.setDefaultButton(english);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    if (box.clickedButton() == english)
        return 1;
    if (box.clickedButton() == russian)
        return 0;
    return -1;
}
