// The translator, the language switch, button widths and the settings dialog on the offscreen
// platform.
#include "gui/shell/mn_Config.h"
#include "gui/shell/mn_LanguageChoice.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_Run.h"
#include "gui/shell/mn_Translator.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "platform/mn_TermSignal.h"
#include "shell/mn_EndRequest.h"
#include "shell/mn_Lang.h"
#include "shell/mn_Startup.h"
#include "support/FakePrompt.h"
#include "support/FakeShell.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <csignal>
#include <stdexcept>

namespace {
// The dictionary keys and the expected texts are Cyrillic UTF-8 literals, so both must be decoded
// the same way before they are compared.
QString ru(const char* s)
{
    return QString::fromUtf8(s);
}

// A work folder with Marrowind.ini and a small dictionary, in the English interface.
struct EnglishWorkDir : TestWorkDir {
    // The dictionary is loaded whatever the language: the default 1 gives the English interface,
    // while tests that pass 0 start in Russian with the same entries at hand.
    explicit EnglishWorkDir(int lang = 1)
    {
        // One entry per line: the Russian key, a tab, the English text. A Russian text used below
        // without a line here is meant to stay untranslated.
        Write("Marrowind.mld",
            "Файл\tFile\n"
            "Открыть\tOpen\n"
            "Подсказка\tHint\n"
            "Окно\tWindow\n"
            "Группа\tGroup\n"
            "Страница\tPage\n"
            "Первый\tFirst\n"
            "Столбец\tColumn\n"
            "Строка\tRow\n"
            "Текстовые файлы\tText files\n"
            "Введите\tType here\n"
            "Настройки\tSettings\n"
            "Вид\tView\n");
        Context().MainIni = std::make_unique<TMVIniFile>(File("Marrowind.ini"));
        LoadDictionary();
        SetDictionaryLang(lang);
    }
    // Valid only after the constructor has filled MainIni. The context owns the file, so the
    // reference must not outlive the fixture or a replaced MainIni.
    TMVIniFile& Ini() { return *Context().MainIni; }
};
} // namespace

// Puts a dictionary key into each kind of widget text, makes one IvTrans call on the root form and
// reads every text back. A newly supported kind of text needs a widget here and an expectation
// after the call.
TEST(Translator, TranslatesEveryKindOfTextOnAForm)
{
    EnglishWorkDir w;
    QDialog form;
    form.setWindowTitle(ru("Окно"));
    auto* layout = new QVBoxLayout(&form);
    auto* label = new QLabel(ru("Файл"), &form);
    label->setToolTip(ru("Подсказка"));
    auto* button = new QPushButton(ru("Открыть"), &form);
    auto* group = new QGroupBox(ru("Группа"), &form);
    auto* tabs = new QTabWidget(&form);
    // The page is made without a parent because addTab hands it over to the tab widget.
    tabs->addTab(new QWidget, ru("Страница"));
    auto* combo = new QComboBox(&form);
    // The second item has no entry in the dictionary, so it shows that a failed lookup leaves the
    // text as it was rather than emptying it.
    combo->addItems({ru("Первый"), ru("Нет в словаре")});
    auto* list = new QListWidget(&form);
    list->addItem(ru("Первый"));
    auto* tree = new QTreeWidget(&form);
    tree->setHeaderLabels({ru("Столбец")});
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList{ru("Строка")}));
    auto* table = new QTableWidget(1, 1, &form);
    table->setHorizontalHeaderItem(0, new QTableWidgetItem(ru("Столбец")));
    table->setVerticalHeaderItem(0, new QTableWidgetItem(ru("Строка")));
    // The header text of a QTableView lives in its model, so the translator has to go through the
    // view to the model to change it.
    auto* model = new QStandardItemModel(0, 1, &form);
    model->setHeaderData(0, Qt::Horizontal, ru("Столбец"));
    auto* view = new QTableView(&form);
    view->setModel(model);
    // The content is a dictionary key on purpose: if the translator touched it, it would turn into
    // "File". Only the placeholder may change.
    auto* edit = new QLineEdit(ru("Файл"), &form);
    edit->setPlaceholderText(ru("Введите"));
    auto* menu = new QMenu(ru("Файл"), &form);
    QAction* open = menu->addAction(ru("Открыть"));
    open->setToolTip(ru("Подсказка"));
    form.addAction(menu->menuAction());
    // The casts give the braced list one element type; with the different widget classes the
    // range-for could not deduce it.
    for (QWidget* wdg : {static_cast<QWidget*>(label), static_cast<QWidget*>(button), static_cast<QWidget*>(group),
             static_cast<QWidget*>(tabs), static_cast<QWidget*>(combo), static_cast<QWidget*>(list),
             static_cast<QWidget*>(tree), static_cast<QWidget*>(table), static_cast<QWidget*>(view),
             static_cast<QWidget*>(edit)})
        layout->addWidget(wdg);

    IvTrans(&form);
    EXPECT_EQ(form.windowTitle(), "Window");
    EXPECT_EQ(label->text(), "File");
    EXPECT_EQ(label->toolTip(), "Hint");
    EXPECT_EQ(button->text(), "Open");
    EXPECT_EQ(group->title(), "Group");
    EXPECT_EQ(tabs->tabText(0), "Page");
    EXPECT_EQ(combo->itemText(0), "First");
    EXPECT_EQ(combo->itemText(1), ru("Нет в словаре")) << "a text with no entry stays";
    EXPECT_EQ(list->item(0)->text(), "First");
    EXPECT_EQ(tree->headerItem()->text(0), "Column");
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Row");
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Column");
    EXPECT_EQ(table->verticalHeaderItem(0)->text(), "Row");
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Column");
    EXPECT_EQ(edit->placeholderText(), "Type here");
    EXPECT_EQ(edit->text(), ru("Файл")) << "the user's input is never translated";
    EXPECT_EQ(menu->title(), "File");
    EXPECT_EQ(open->text(), "Open");
    EXPECT_EQ(open->toolTip(), "Hint");
    // The description of a filter is translated apart from its pattern, and each part between ";;"
    // on its own: the first has an entry, "Все файлы" has none and stays Russian.
    EXPECT_EQ(IvTransFilter(ru("Текстовые файлы (*.txt);;Все файлы (*)")), ru("Text files (*.txt);;Все файлы (*)"));

    // Translating twice changes nothing more.
    IvTrans(&form);
    // The caption is now "Open", which the dictionary holds only as a translation and not as a
    // key.
    EXPECT_EQ(button->text(), "Open");
}

// A language step that throws must neither stop the steps after it nor escape InitLang; it leaves
// a log line instead.
TEST(MainWindow, LanguageSwitchSurvivesAFailingStep)
{
    EnglishWorkDir w;
    FakeAutostart autostart;
    TfrmMain main(nullptr, &autostart);
    int ran = 0;
    // Registered ahead of srvGood, so an exception that broke off the run of steps would show as
    // ran still being 0.
    main.AddLangStep("srvBroken", [] { throw std::runtime_error("window gone"); });
    main.AddLangStep("srvGood", [&ran] { ++ran; });
    main.InitLang();
    EXPECT_EQ(ran, 1);
    // The item names the language it switches to, not the current one: "Russian" in the English
    // interface, "English" in the Russian one.
    EXPECT_EQ(main.LanguageAction()->text(), "Russian");
    EXPECT_EQ(main.menuBar()->actions().at(2)->text(), "View");
    // The small dictionary has no entry for this caption, so its English text does not come from
    // Marrowind.mld.
    EXPECT_EQ(main.findChild<QAction*>("mnuToolBar")->text(), "Toolbar");
    // The log line is made of the step's name, ".SetLangSrv: " and the message of the exception.
    EXPECT_TRUE(w.Read("Log/Marrowind.log").contains("srvBroken.SetLangSrv: window gone"));

    // In Russian the steps of the services do not run.
    SetDictionaryLang(0);
    main.SetLang(0);
    // Still the 1 from InitLang; a step run by SetLang(0) would have made it 2.
    EXPECT_EQ(ran, 1);
}

TEST(MainWindow, LanguageMenuAsksAndOffersTheRestart)
{
    EnglishWorkDir w(0);
    w.Ini().WriteInteger("Main", "Lang", 0);
    FakePrompt& prompt = FakePrompt::Install(w.Context());
    FakeAutostart autostart;
    TfrmMain main(nullptr, &autostart);
    main.InitLang();
    EXPECT_EQ(main.LanguageAction()->text(), "English");

    // Answers are queued before the click, because the question is asked and answered inside
    // mnuLanguageClick.
    prompt.Answer(mrNo);
    main.mnuLanguageClick();
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Text, ru("Вы хотите изменить язык на английский?"));
    EXPECT_EQ(prompt.Requests[0].Type, mtInformation);
    EXPECT_EQ(prompt.Requests[0].Buttons, mbYesNo);
    // The default -1 tells a missing key from the stored 0, so this shows that No left the setting
    // alone.
    EXPECT_EQ(w.Ini().ReadInteger("Main", "Lang", -1), 0);
    EXPECT_TRUE(main.LanguageAction()->isEnabled());

    // Yes, then No to the restart: stored for the next start, this run stays Russian.
    prompt.Requests.clear();
    prompt.Answer(mrYes);
    prompt.Answer(mrNo);
    main.mnuLanguageClick();
    ASSERT_EQ(prompt.Requests.size(), 2);
    EXPECT_TRUE(prompt.Requests[1].Text.contains("Do you want to restart now?"));
    EXPECT_EQ(w.Ini().ReadInteger("Main", "Lang", -1), 1);
    EXPECT_FALSE(main.LanguageAction()->isEnabled());
    // The stored language and the running one differ from here until a restart: the ini holds 1
    // while ProgramLang stays 0.
    EXPECT_EQ(w.Context().ProgramLang, 0);
    EXPECT_FALSE(w.Context().RestartRequested);

    // The handler is called directly, so the disabled menu item does not stop it. Yes is queued
    // for the language question and for the restart.
    prompt.Answer(mrYes);
    prompt.Answer(mrYes);
    main.mnuLanguageClick();
    EXPECT_TRUE(w.Context().RestartRequested);
}

TEST(MainWindow, ButtonsWidenToTheirCaptionsAndNeverNarrow)
{
    EnglishWorkDir w(0);
    TfrmMain main(nullptr, nullptr);
    QWidget panel;
    auto* narrow = new QToolButton(&panel);
    narrow->setText(QStringLiteral("A rather long caption for a button"));
    narrow->resize(20, 24);
    auto* wide = new QToolButton(&panel);
    wide->setText(QStringLiteral("Ok"));
    wide->resize(400, 24);
    auto* nested = new QWidget(&panel);
    auto* inner = new QToolButton(nested);
    inner->setText(QStringLiteral("A rather long caption for a button"));
    inner->resize(20, 24);
    main.SetButtonWidth(&panel);
    QFont f(w.Context().MainFont);
    f.setPointSize(w.Context().MainFontSize);
    // The expected width is measured with the program's main font, not the button's own, plus 36
    // pixels: a caption 200 pixels wide needs 236. The 400 pixel button already exceeds its need
    // and keeps its width.
    const int need = QFontMetrics(f).horizontalAdvance(narrow->text()) + 36;
    EXPECT_EQ(narrow->width(), need);
    EXPECT_EQ(wide->width(), 400);
    EXPECT_EQ(inner->width(), 20) << "only buttons placed directly on the panel";
}

TEST(ConfigDialog, FontConfirmationLogSizeAndAutostartFailure)
{
    EnglishWorkDir w(0);
    InitConfig();
    FakePrompt& prompt = FakePrompt::Install(w.Context());
    FakeAutostart autostart;
    // Makes the autostart change fail, so that Apply has an error to show while the other settings
    // are still stored.
    autostart.Fail = true;
    TfrmMain main(nullptr, &autostart);
    main.mnuConfigClick();
    TfrmConfig* dialog = main.ConfigDialog();
    ASSERT_NE(dialog, nullptr);
    main.mnuConfigClick();
    EXPECT_EQ(main.findChildren<TfrmConfig*>().size(), 1) << "no second dialog";

    EXPECT_EQ(dialog->seLogSize->value(), 10240);
    EXPECT_EQ(dialog->FontSize->value(), 8);
    // Setting a size above 20 asks at once, from within setValue, so the answer has to be waiting
    // already.
    prompt.Answer(mrNo);
    dialog->FontSize->setValue(24);
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Text, ru("Разрешить установку размера шрифта 24?"));
    EXPECT_EQ(prompt.Requests[0].Buttons, mbYesNo);
    EXPECT_EQ(dialog->FontSize->value(), 8) << "No puts the former size back";
    dialog->FontSize->setValue(12);
    EXPECT_EQ(prompt.Requests.size(), 1) << "no question up to 20";
    EXPECT_TRUE(dialog->FontPreviewActive());

    dialog->chLogSave->setChecked(false);
    EXPECT_FALSE(dialog->seLogSize->isEnabled());
    dialog->seLogSize->setValue(40);
    dialog->cnfAutoStart->setChecked(true);
    dialog->cbScale->setCurrentIndex(smScale200);
    EXPECT_TRUE(dialog->cmdApplyClick());
    // The dialog counts in units of 1024 bytes and the ini in bytes: 10240 * 1024 = 10485760. The
    // 40 entered above would have given 40960, so it is not what gets stored.
    EXPECT_EQ(w.Ini().ReadInteger("Main", "LogSize", 0), 10485760);
    EXPECT_EQ(w.Ini().ReadInteger("Main", "MainFontSize", 0), 12);
    EXPECT_EQ(w.Ini().ReadInteger("Main", "ScaleMode", 0), smScale200);
    EXPECT_FALSE(w.Ini().ReadBool("Main", "LogSave", true));
    // The failed autostart shows in the check box and beside it.
    EXPECT_FALSE(dialog->cnfAutoStart->isChecked());
    EXPECT_FALSE(dialog->lbAutoStartError->isHidden());
    // The setting follows the real outcome, not the tick: a failed autostart is stored as off,
    // although Apply itself returned true.
    EXPECT_FALSE(w.Ini().ReadBool("Main", "ConfAutoStart", true));
    dialog->reject();
    // Closing the dialog has to end the preview, since exceptions are not logged while one is
    // active.
    EXPECT_FALSE(dialog->FontPreviewActive());
}

TEST(ConfigDialog, EnglishInterfaceTranslatesTheDialog)
{
    EnglishWorkDir w(1);
    // The fixture has already loaded its own entries, so the file is written with the dialog's
    // texts and loaded again before the dialog is built.
    w.Write("Marrowind.mld", "Параметры\tOptions\nОбщие\tGeneral\n");
    LoadDictionary();
    FakeAutostart autostart;
    TfrmConfig dialog(nullptr, autostart);
    EXPECT_EQ(dialog.windowTitle(), "Options");
    EXPECT_EQ(dialog.Page->tabText(0), "General");
    EXPECT_EQ(dialog.cnfHideWinTB->text(), "Remove the program from the taskbar");
    EXPECT_TRUE(dialog.cnfAni->isHidden());
    EXPECT_TRUE(dialog.cnfDelSynonym->isHidden());
}

TEST(ConfigDialog, ShippedDictionaryLeavesNoRussianOnTheDialog)
{
    EnglishWorkDir w(1);
    QFile shipped(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    w.Write("Marrowind.mld", shipped.readAll());
    LoadDictionary();
    FakeAutostart autostart;
    TfrmConfig dialog(nullptr, autostart);
    auto cyrillic = [](const QString& s) {
        for (const QChar c : s) {
            // U+0400 to U+04FF is the Unicode Cyrillic block; one such character is enough to
            // count the text as Russian.
            if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
                return true;
        }
        return false;
    };
    // Texts are collected rather than checked one at a time, so a failure lists everything left
    // untranslated.
    QStringList russian;
    auto check = [&](const QString& s) {
        if (cyrillic(s))
            russian << s;
    };
    check(dialog.windowTitle());
    // findChildren searches the whole tree, so labels on tab pages that are not open are checked
    // too.
    for (QLabel* l : dialog.findChildren<QLabel*>())
        check(l->text());
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        check(b->text());
    for (QGroupBox* g : dialog.findChildren<QGroupBox*>())
        check(g->title());
    // this system has no Windows taskbar or Windows start
    EXPECT_EQ(dialog.cnfAutoStart->text(), "Start the program when I log in");
    EXPECT_FALSE(dialog.cnfHideWinTB->text().contains("Windows"));
    for (int i = 0; i < dialog.Page->count(); ++i)
        check(dialog.Page->tabText(i));
    // Tab captions and combo items are not child widgets, so findChildren misses them. A combo box
    // added to the dialog must be added to this list.
    for (QComboBox* c : {dialog.cbWeekStart, dialog.cbWeekEnd, dialog.cbScale}) {
        for (int i = 0; i < c->count(); ++i)
            check(c->itemText(i));
    }
    EXPECT_TRUE(russian.isEmpty()) << russian.join('\n').toStdString();
}

TEST(EndRequestAtStart, SigtermClosesTheOpenLanguageQuestion)
{
    TestWorkDir work;
    work.Context().MainIni = std::make_unique<TMVIniFile>(work.File("Marrowind.ini"));
    TEndRequest end;
    // Request() uses this hook to close the question that is open; without it ChooseStartLang
    // would go on waiting for an answer.
    end.CloseQuestion = CloseOpenQuestion;
    // Must exist before the signal is raised, because the default action of SIGTERM ends the
    // process. It is declared after end, which its slot uses, and so is destroyed first.
    TTermSignal term;
    QObject::connect(&term, &TTermSignal::Requested, [&end](int sig) { end.Request(sig); });
    TLanguageChoiceDialog choice;
    // The signal arrives while the question waits for its answer.
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    EXPECT_FALSE(ChooseStartLang(choice)) << "no language was chosen";
    EXPECT_TRUE(end.Requested());
    EXPECT_EQ(work.Context().MainIni->ReadInteger("Main", "Lang", -1), -1) << "nothing stored";
}
