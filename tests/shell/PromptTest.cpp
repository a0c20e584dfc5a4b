/*
 * Checks the texts, results and default buttons of message dialogs, then the way a question
 * travels to its answer. The table tests call pure functions in which language 0 is Russian and 1
 * is English. The MessageDlg2 tests install a fake prompt in the context, which records each
 * request and gives back scripted answers, either at once or later through a callback. The last
 * test installs no prompt and expects mrNone and a log line.
 */
#include "model/mn_AppContext.h"
#include "model/mn_Prompt.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(MessageDialogTexts, ButtonTable)
{
    struct Row {
        TMsgDlgBtn kind;
        const char* name;
        const char* russian;
        const char* english;
        // The value a dialog returns for the button, which is separate from its kind.
        int result;
    };
    const Row rows[] = {
        {mbYes, "Yes", "Да", "&Yes", 6},
        {mbNo, "No", "Нет", "&No", 7},
        {mbOK, "OK", "ОК", "OK", 1},
        {mbCancel, "Cancel", "Отмена", "Cancel", 2},
        {mbAbort, "Abort", "Прервать", "&Abort", 3},
        {mbRetry, "Retry", "Повтор", "&Retry", 4},
        {mbIgnore, "Ignore", "Пропустить", "&Ignore", 5},
        {mbAll, "All", "Все", "&All", 12},
        {mbNoToAll, "NoToAll", "Нет для всех", "N&o to All", 13},
        {mbYesToAll, "YesToAll", "Да для всех", "Yes to &All", 14},
        {mbHelp, "Help", "Помощь", "&Help", 0},
        {mbClose, "Close", "Закрыть", "&Close", 8},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MsgDlgButtonName(r.kind), r.name);
        EXPECT_EQ(MsgDlgButtonCaption(r.kind, 0), QString::fromUtf8(r.russian)) << r.name;
        EXPECT_EQ(MsgDlgButtonCaption(r.kind, 1), r.english) << r.name;
        EXPECT_EQ(MsgDlgButtonResult(r.kind), r.result) << r.name;
    }
    // Here 12 is a button kind outside the table, not the result 12 of All. Kinds outside the
    // table give empty texts.
    EXPECT_EQ(MsgDlgButtonCaption(TMsgDlgBtn(12), 0), "");
    EXPECT_EQ(MsgDlgButtonName(TMsgDlgBtn(-1)), "");
}

// A caption given by the caller wins over the type. With an empty one the type's title is used in
// the chosen language, and mtCustom falls back to the program name in both.
TEST(MessageDialogTexts, TitlesByTypeLanguageAndCaption)
{
    struct Row {
        TMsgDlgType type;
        const char* russian;
        const char* english;
    };
    const Row rows[] = {{mtWarning, "Внимание", "Warning"}, {mtError, "Ошибка", "Error"},
        {mtInformation, "Информация", "Information"}, {mtConfirmation, "Подтверждение", "Confirm"},
        {mtCustom, "Marrowind", "Marrowind"}};
    for (const Row& r : rows) {
        EXPECT_EQ(MsgDlgTitle(r.type, "", "Marrowind", 0), QString::fromUtf8(r.russian));
        EXPECT_EQ(MsgDlgTitle(r.type, "", "Marrowind", 1), r.english);
        EXPECT_EQ(MsgDlgTitle(r.type, "Portal", "Marrowind", 1), "Portal");
    }
}

TEST(MessageDialogTexts, DefaultAndCancelButtons)
{
    struct Row {
        // A set with one bit per button, whereas def and cancel are single button kinds, or -1 for
        // none.
        TMsgDlgButtons buttons;
        int def;
        int cancel;
    };
    // OK is preferred to Yes as the default, as the set with Yes, No and OK shows. For cancelling,
    // Cancel comes before No and No before OK, so a lone OK serves as both.
    const Row rows[] = {
        {mbYesNo, mbYes, mbNo},
        {mbYesNoCancel, mbYes, mbCancel},
        {mbOKCancel, mbOK, mbCancel},
        {mbOKOnly, mbOK, mbOK},
        {mbYesNo | MsgDlgBit(mbOK), mbOK, mbNo},
        {mbAbortRetryIgnore, mbRetry, -1},
        {MsgDlgBit(mbClose), -1, -1},
        {0, -1, -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MsgDlgDefaultButton(r.buttons), r.def) << r.buttons;
        EXPECT_EQ(MsgDlgCancelButton(r.buttons), r.cancel) << r.buttons;
    }
}

TEST(MessageDlg2, AsksThroughTheInstalledPrompt)
{
    TestWorkDir work;
    FakePrompt& prompt = FakePrompt::Install(work.Context());
    // Scripts one answer, which the first question uses up; the last question in this test
    // therefore finds none.
    prompt.Answer(mrYes);
    EXPECT_EQ(MessageDlg2("Закрыть?", mtConfirmation, mbYesNo, true, "", 702000000), mrYes);
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Text, "Закрыть?");
    EXPECT_EQ(prompt.Requests[0].Type, mtConfirmation);
    EXPECT_EQ(prompt.Requests[0].Buttons, mbYesNo);
    EXPECT_EQ(prompt.Requests[0].HelpContext, 702000000);

    // Not modal: shown, 0 at once.
    EXPECT_EQ(MessageDlg2("Сервис не может быть удален", mtWarning, mbOKOnly, false, "Marrowind"), mrNone);
    EXPECT_EQ(prompt.OpenShown(), 1);
    // Requests that aren't modal are recorded too, in the order of the calls.
    EXPECT_EQ(prompt.Requests[1].Caption, "Marrowind");
    // An unscripted question gets 0, neither Yes nor No.
    EXPECT_EQ(MessageDlg2("?", mtConfirmation, mbYesNo), mrNone);
    EXPECT_EQ(prompt.Unanswered, 1);
}

TEST(MessageDlg2, DeferredAnswerArrivesLater)
{
    TestWorkDir work;
    FakePrompt& prompt = FakePrompt::Install(work.Context());
    // No button returns -1, so the value shows that the callback hasn't run yet.
    int answer = -1;
    MessageDlg2Show("Продолжить?", mtConfirmation, mbYesNo, "", [&](int r) { answer = r; });
    EXPECT_EQ(answer, -1);
    EXPECT_TRUE(prompt.AnswerShown(mrNo));
    EXPECT_EQ(answer, mrNo);
    // The dialog was closed by the first answer, so nothing is left to take a second one.
    EXPECT_FALSE(prompt.AnswerShown(mrNo));
}

TEST(MessageDlg2, WithoutWindowsTheAnswerIsNoneAndLogged)
{
    TestWorkDir work;
    EXPECT_EQ(MessageDlg2("Нет окон", mtError, mbOKOnly), mrNone);
    int answer = -1;
    MessageDlg2Show("Нет окон 2", mtConfirmation, mbYesNo, "", [&](int r) { answer = r; });
    EXPECT_EQ(answer, -1); // never during the call
    // The callback waits in the event queue. It holds a reference to the local answer, so it has
    // to run before the test returns.
    QCoreApplication::processEvents();
    EXPECT_EQ(answer, mrNone);
    const QString log = QString::fromUtf8(work.Read("Log/Marrowind.log"));
    EXPECT_TRUE(log.contains("MessageDlg2: Нет окон")) << log.toStdString();
}
