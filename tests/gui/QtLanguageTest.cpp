// Qt's own texts (standard buttons, the font, colour and file dialogs) and the names of months
// and days in date fields follow the interface language; numbers keep the program's ".".
#include "gui/shell/mn_WindowLang.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>

namespace {
struct TQtTexts {
    QString Cancel;
    QLocale::Language Calendar;
    QLocale::Language DateField;
    QString Number;
};

TQtTexts shownTexts()
{
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCalendarWidget calendar;
    calendar.ensurePolished();
    QDateEdit date;
    date.ensurePolished();
    QDoubleSpinBox number;
    number.ensurePolished();
    number.setValue(1.5);
    return {box.button(QDialogButtonBox::Cancel)->text(), calendar.locale().language(), date.locale().language(),
        number.text()};
}
} // namespace

TEST(QtLanguage, QtsOwnTextsAndDateNamesFollowTheInterfaceLanguage)
{
    TestWorkDir w;
    ASSERT_TRUE(InstallQtLanguage(0)) << "Qt's Russian texts (package qt6-translations-l10n) are missing";
    const TQtTexts russian = shownTexts();
    // Back to English before any expectation can end the test (the translator is process-wide).
    EXPECT_TRUE(InstallQtLanguage(1));
    const TQtTexts english = shownTexts();

    EXPECT_EQ(russian.Cancel, QString::fromUtf8("Отмена"));
    EXPECT_EQ(russian.Calendar, QLocale::Russian);
    EXPECT_EQ(russian.DateField, QLocale::Russian);
    EXPECT_EQ(russian.Number, "1.50") << "numbers keep the program's decimal point";

    EXPECT_EQ(english.Cancel, "Cancel");
    EXPECT_NE(english.Calendar, QLocale::Russian);
    EXPECT_NE(english.DateField, QLocale::Russian);
    EXPECT_EQ(english.Number, "1.50");
}
