/*
 * Puts the program's questions and notices into modal message boxes over parent_. Each method
 * blocks in exec() until its box closes, and the questions take their answer from the button
 * clicked. Texts are shown as plain text, so markup characters appear literally.
 */
#include "gui/shell/mn_GuiPrompts.h"

#include "shell/mn_Lang.h"

#include <QMessageBox>
#include <QPushButton>

namespace {
QMessageBox::Icon iconOf(TPromptKind kind)
{
    switch (kind) {
    case TPromptKind::Information:
        return QMessageBox::Information;
    case TPromptKind::Question:
        return QMessageBox::Question;
    case TPromptKind::Warning:
        return QMessageBox::Warning;
    case TPromptKind::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}
} // namespace

bool TGuiPrompts::AskYesNo(TPromptKind kind, const QString& text)
{
    // NoButton leaves the box without standard buttons, so that the two added below can carry
    // captions in the program's language.
    QMessageBox box(iconOf(kind), QStringLiteral("Marrowind"), text, QMessageBox::NoButton, parent_);
    QPushButton* yes = box.addButton(LangText(QStringLiteral("Да"), QStringLiteral("Yes")), QMessageBox::YesRole);
    QPushButton* no = box.addButton(LangText(QStringLiteral("Нет"), QStringLiteral("No")), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Esc or closing the box counts as No, so the result is true only when Yes was clicked.
    box.setEscapeButton(no);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return box.clickedButton() == yes;
}

void TGuiPrompts::Notify(TPromptKind kind, const QString& text)
{
    QMessageBox box(iconOf(kind), QStringLiteral("Marrowind"), text, QMessageBox::Ok, parent_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int TGuiPrompts::ChooseLanguage()
{
    // Asked before the language is known, so in both languages at once.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Marrowind"),
        QStringLiteral("Выберите язык интерфейса программы.\nChoose the language of the program."), // both languages
        QMessageBox::NoButton, parent_);
    QPushButton* english = box.addButton(QStringLiteral("English"), QMessageBox::YesRole);
    QPushButton* russian = box.addButton(QStringLiteral("Русский"), QMessageBox::NoRole); // both languages
    // Cancel also takes Esc and the closing of the box, which end in the -1 below, distinct from 1
    // for English and 0 for Russian.
    box.addButton(QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    if (box.clickedButton() == english)
        return 1;
    if (box.clickedButton() == russian)
        return 0;
    return -1;
}
