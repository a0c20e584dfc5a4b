/*
 * Exercises the message form along three paths: built directly by CreateMessageDialog2, opened by
 * the MessageDlg2 functions after InstallShellDialogs, and shown by a TDialogPrompt that has an
 * owner. A TestWorkDir is made before any form, because the language, the list of kept windows and
 * the installed prompt are held in its context. Forms from makeModal belong to the test and are
 * driven by keys and clicks without a blocking call. Forms that are not modal delete themselves,
 * so tests watch them through a QPointer and send the deferred deletes before checking that they
 * are gone.
 */
#include "gui/shell/mn_CreateMessageDialog2.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "model/mn_AppContext.h"
#include "shell/mn_HelpViewer.h"
#include "shell/mn_Lang.h"
#include "support/FakeUrlOpener.h"
#include "support/TestWorkDir.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Collects the captions in the order of the TMsgDlgBtn values, not by position on the form.
// Button() gives null for a button the form does not have, and that one is skipped. The result
// therefore also proves that no unexpected button is present.
QStringList buttonTexts(const TMessageForm& dlg)
{
    QStringList out;
    for (int k = 0; k < MsgDlgBtnCount; ++k) {
        if (QPushButton* b = dlg.Button(TMsgDlgBtn(k)))
            out << b->text();
    }
    return out;
}

std::unique_ptr<TMessageForm> makeModal(
    const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& caption = QString())
{
    // The fifth argument makes the form modal, and such a form is owned by the caller. It is
    // opened with show() rather than a blocking exec, so the test carries on and can send it keys
    // and clicks.
    std::unique_ptr<TMessageForm> dlg(CreateMessageDialog2(text, type, buttons, {}, true, caption));
    dlg->show();
    return dlg;
}

QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}
} // namespace

TEST(MessageDialog, CaptionsDefaultsAndKeysByLanguage)
{
    struct Case {
        int lang;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        QString title;
        QStringList texts;
        const char* defaultName; // "" for none
        int escResult; // -1: Esc leaves the dialog open
        int enterResult; // -1: Enter does nothing
    };
    // Esc takes Cancel where there is one, else No, else a lone OK; Abort/Retry/Ignore and sets
    // with Close but no Cancel ignore it. Enter takes the default button. In the two rows without
    // a default it still answers, with the first caption listed: mrAll for the set of four,
    // mrClose for Close alone.
    const Case cases[] = {
        {0, mtConfirmation, mbYesNo, "Подтверждение", {"Да", "Нет"}, "Yes", mrNo, mrYes},
        {1, mtConfirmation, mbYesNo, "Confirm", {"&Yes", "&No"}, "Yes", mrNo, mrYes},
        {0, mtWarning, mbOKOnly, "Внимание", {"ОК"}, "OK", mrOk, mrOk},
        {1, mtError, mbOKCancel, "Error", {"OK", "Cancel"}, "OK", mrCancel, mrOk},
        {0, mtInformation, mbYesNoCancel, "Информация", {"Да", "Нет", "Отмена"}, "Yes", mrCancel, mrYes},
        {1, mtWarning, mbAbortRetryIgnore, "Warning", {"&Abort", "&Retry", "&Ignore"}, "Retry", -1, mrRetry},
        {0, mtConfirmation, MsgDlgBit(mbAll) | MsgDlgBit(mbNoToAll) | MsgDlgBit(mbYesToAll) | MsgDlgBit(mbClose),
            "Подтверждение", {"Все", "Нет для всех", "Да для всех", "Закрыть"}, "", -1, mrAll},
        {1, mtCustom, MsgDlgBit(mbClose), "Dunmeade Marrowind", {"&Close"}, "", -1, mrClose},
    };
    for (const Case& c : cases) {
        // Each key gets a form of its own, since the first answer would close a shared one.
        for (const bool useEsc : {true, false}) {
            TestWorkDir work;
            // Set before the form is built, so that its title and captions come out in this
            // language.
            work.Context().ProgramLang = c.lang;
            auto dlg = makeModal("Вопрос?", c.type, c.buttons);
            const std::string what = c.title.toStdString() + (useEsc ? " Esc" : " Enter");
            EXPECT_EQ(dlg->windowTitle(), c.title) << what;
            EXPECT_EQ(buttonTexts(*dlg), c.texts) << what;
            EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
            // Compares two truths: the form has an icon label exactly when its type is not
            // mtCustom.
            EXPECT_EQ(dlg->findChild<QLabel*>("Image") != nullptr, c.type != mtCustom) << what;
            QPushButton* def = dlg->DefaultButton();
            EXPECT_EQ(def ? def->objectName() : QString(), c.defaultName) << what;
            // The spy has to be connected before the key is sent, or the signal would be missed.
            QSignalSpy answered(dlg.get(), &TMessageForm::Answered);
            QTest::keyClick(dlg.get(), useEsc ? Qt::Key_Escape : Qt::Key_Return);
            const int expected = useEsc ? c.escResult : c.enterResult;
            if (expected < 0) {
                EXPECT_EQ(answered.count(), 0) << what;
                EXPECT_TRUE(dlg->isVisible()) << what;
            } else {
                // ASSERT rather than EXPECT, because the next line indexes the first recorded
                // signal and there must be one.
                ASSERT_EQ(answered.count(), 1) << what;
                EXPECT_EQ(answered[0][0].toInt(), expected) << what;
                EXPECT_EQ(dlg->result(), expected) << what;
                EXPECT_FALSE(dlg->isVisible()) << what;
            }
        }
    }
}

TEST(MessageDialog, EveryButtonGivesItsResult)
{
    TestWorkDir work;
    for (int k = 0; k < MsgDlgBtnCount; ++k) {
        // Help does not end the form, so it has no result to compare;
        // HelpButtonOpensTheContextPageAndStaysOpen covers it.
        if (k == mbHelp)
            continue;
        // The mask asks for every button at once. The count check below confirms this, so
        // Button(k) cannot be null when it is clicked.
        auto dlg = makeModal("x", mtCustom, 0xFFFu);
        ASSERT_EQ(buttonTexts(*dlg).size(), MsgDlgBtnCount);
        dlg->Button(TMsgDlgBtn(k))->click();
        EXPECT_EQ(dlg->result(), MsgDlgButtonResult(TMsgDlgBtn(k))) << k;
        EXPECT_FALSE(dlg->isVisible());
    }
}

TEST(MessageDialog, ClosingTheWindowAnswersCancelOnce)
{
    TestWorkDir work;
    auto dlg = makeModal("x", mtConfirmation, mbYesNo);
    QSignalSpy answered(dlg.get(), &TMessageForm::Answered);
    dlg->close();
    // The second close finds the form already answered and must not emit Answered again.
    dlg->close();
    ASSERT_EQ(answered.count(), 1);
    // Closing the window gives mrCancel even though the form has no Cancel button. Esc on the same
    // Yes/No set gives mrNo.
    EXPECT_EQ(answered[0][0].toInt(), mrCancel);
}

TEST(MessageDialog, LongTextWrapsAtHalfTheScreenWithButtonsCentredBelow)
{
    TestWorkDir work;
    // 120 numbered words make about 970 characters: enough to wrap over several lines, yet short
    // enough to do without a scroll area.
    QString text;
    for (int i = 0; i < 120; ++i)
        text += QStringLiteral("слово%1 ").arg(i);
    auto dlg = makeModal(text, mtWarning, mbYesNoCancel);
    const QLabel* label = dlg->MessageLabel();
    EXPECT_EQ(dlg->TextScroll(), nullptr);
    EXPECT_LE(label->width(), screenArea().width() / 2);
    // More than three line heights proves that the text was wrapped and not just cut at the width
    // limit.
    EXPECT_GT(label->height(), 3 * label->fontMetrics().height());
    const QRect yes = dlg->Button(mbYes)->geometry();
    const QRect cancel = dlg->Button(mbCancel)->geometry();
    EXPECT_GT(yes.top(), label->geometry().bottom());
    EXPECT_EQ(yes.top(), cancel.top());
    // Compares the left margin with the right one. QRect::right() is the last pixel inside, hence
    // the 1 taken off the width: in a form 400 wide with Yes starting at 100 and Cancel ending at
    // 299, both margins are 100. The tolerance of 1 allows for an odd pixel left over.
    EXPECT_NEAR(yes.left(), dlg->width() - 1 - cancel.right(), 1);
    EXPECT_LE(dlg->width(), screenArea().width());
}

TEST(MessageDialog, TextTallerThanTheScreenScrolls)
{
    TestWorkDir work;
    QStringList lines;
    for (int i = 0; i < 500; ++i)
        lines << QStringLiteral("Строка %1").arg(i);
    auto dlg = makeModal(lines.join('\n'), mtError, mbOKOnly);
    ASSERT_NE(dlg->TextScroll(), nullptr);
    EXPECT_LT(dlg->height(), screenArea().height());
    // The label keeps its full height inside the smaller scroll area, so no line is lost.
    EXPECT_GT(dlg->MessageLabel()->height(), dlg->TextScroll()->height());

    // A word longer than half the screen is not cut off either.
    auto wide = makeModal(QString(400, QChar('W')), mtError, mbOKOnly);
    // 400 letters without a space offer no place to wrap, so the width must be handled by
    // scrolling as well.
    ASSERT_NE(wide->TextScroll(), nullptr);
    EXPECT_LE(wide->width(), screenArea().width());
    EXPECT_GT(wide->MessageLabel()->width(), wide->TextScroll()->width());
}

TEST(MessageDialog, ShowsPlainTextOnly)
{
    TestWorkDir work;
    // A QLabel left to detect the format by itself could take this for rich text. The tags and the
    // bare "<" must come out as typed.
    auto dlg = makeModal("<b>1 < 2</b> <a href='x'>link</a>", mtInformation, mbOKOnly);
    EXPECT_EQ(dlg->MessageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dlg->MessageLabel()->text(), "<b>1 < 2</b> <a href='x'>link</a>");
}

TEST(MessageDialog, CustomCaptionWins)
{
    TestWorkDir work;
    auto dlg = makeModal("x", mtWarning, mbOKOnly, "Portal");
    // Without the caption the title would come from the type, as the table in the first test
    // shows.
    EXPECT_EQ(dlg->windowTitle(), "Portal");
}

TEST(MessageDialog, NotModalDeletesItselfAndLeavesTheKeptWindows)
{
    TestWorkDir work;
    // The fifth argument is false here: the form is not modal and frees itself, so a unique_ptr
    // would delete it twice.
    QPointer<TMessageForm> dlg = CreateMessageDialog2("x", mtWarning, mbOKOnly, {}, false, "");
    dlg->show();
    EXPECT_TRUE(work.Context().Windows.TopFormList.Contains(dlg));
    dlg->Button(mbOK)->click();
    // Checked before the deferred delete is sent: the form leaves the list when it is answered,
    // not only when it is destroyed.
    EXPECT_FALSE(work.Context().Windows.TopFormList.Contains(dlg));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

TEST(MessageDialog, NotModalClickHandlerRunsInsteadOfClosing)
{
    TestWorkDir work;
    int got = -1;
    // With a handler given, a click only passes on the form and the result. Closing is then up to
    // the handler's side, which is what Finish does below.
    QPointer<TMessageForm> dlg = CreateMessageDialog2(
        "x", mtConfirmation, mbYesNo, [&](TMessageForm*, int r) { got = r; }, false, "");
    dlg->show();
    dlg->Button(mbNo)->click();
    EXPECT_EQ(got, mrNo);
    EXPECT_TRUE(dlg->isVisible());
    dlg->Finish(mrNo);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}

TEST(MessageDialog, HelpButtonOpensTheContextPageAndStaysOpen)
{
    TestWorkDir work;
    work.Write("mvhelp_en/index.html", "");
    work.Write("mvhelp_en/702000000.html", "");
    work.Context().ProgramLang = 1;
    TShellWindows& w = work.Context().Windows;
    auto opener = std::make_unique<FakeUrlOpener>();
    // The reference is taken before the pointer is moved away. It stays valid because the object
    // itself does not move; w.UrlOpener owns it from then on.
    FakeUrlOpener& fake = *opener;
    w.UrlOpener = std::move(opener);
    // The viewer is built on a reference to the opener, so w.UrlOpener has to be filled first.
    w.Help = std::make_unique<TMyHtmlHelpViewer>(*w.UrlOpener, QStringList{work.Path()});

    auto dlg = makeModal("x", mtError, MsgDlgBit(mbOK) | MsgDlgBit(mbHelp));
    // Assigned after the form is built and still honoured, so the click reads the value at that
    // moment. The number is also the page's file name: 702000000 opens 702000000.html in the
    // folder for language 1.
    dlg->HelpContext = 702000000;
    EXPECT_EQ(dlg->Button(mbHelp)->text(), "&Help");
    dlg->Button(mbHelp)->click();
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(fake.Opened.size(), 1);
    EXPECT_EQ(fake.Opened[0], QUrl::fromLocalFile(work.File("mvhelp_en/702000000.html")));
}

TEST(MessageDialog, InstalledPromptAnswersMessageDlg2)
{
    TestWorkDir work;
    InstallShellDialogs(nullptr);

    // Not modal: the answer arrives when the user clicks.
    int answer = -1;
    MessageDlg2Show("Продолжить?", mtConfirmation, mbYesNo, "", [&](int r) { answer = r; });
    TMessageForm* open = nullptr;
    // MessageDlg2Show does not hand back its form, so it is looked up among the top-level windows.
    // The visibility test passes over forms that are answered but not yet deleted.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<TMessageForm*>(w); m && m->isVisible())
            open = m;
    }
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(answer, -1);
    open->Button(mbYes)->click();
    EXPECT_EQ(answer, mrYes);

    // Modal: MessageDlg2 returns the clicked button's result.
    QTimer::singleShot(0, [] {
        // Queued before the call below because that call blocks. The zero timer fires inside the
        // dialog's own event loop, when the form is the active modal window; without it the test
        // would wait for a user.
        if (auto* m = qobject_cast<TMessageForm*>(QApplication::activeModalWidget()))
            m->Button(mbNo)->click();
    });
    EXPECT_EQ(MessageDlg2("Закрыть программу?", mtConfirmation, mbYesNo), mrNo);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Both forms, the modal one included, have to free themselves once they are answered.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TMessageForm*>(w), nullptr);
}

TEST(MessageDialog, OwnerGoneBeforeTheAnswerGivesCancel)
{
    TestWorkDir work;
    // Held by pointer so that the owner can be destroyed in the middle of the test, while the
    // question is still open.
    auto owner = std::make_unique<QWidget>();
    TDialogPrompt prompt(owner.get());
    TPromptRequest r;
    r.Text = "x";
    r.Buttons = mbYesNo;
    int answer = -1;
    prompt.Show(r, [&](int a) { answer = a; });
    EXPECT_EQ(answer, -1);
    owner.reset();
    // The callback is still called when the form goes down with its owner, so the asking code is
    // not left without an answer. mrCancel comes although only Yes and No were offered.
    EXPECT_EQ(answer, mrCancel);
}

TEST(MessageDialog, TextsAndTitlesTakeTheInterfaceLanguageWhereTheyAreShown)
{
    // The shipped dictionary; each text shown as its caller hands it over, through the program's
    // installed dialogs.
    struct Case {
        const char* given;
        const char* caption;
        int lang;
        const char* shownText;
        const char* shownTitle;
    };
    const Case cases[] = {
        // the quote client's text, whole, with the service's caption as title
        {"Не был запрошен ни один символ для обновления в режиме реального времени.", "Client", 1,
            "No symbol was requested for real-time updates.", "Client"},
        {"Не был запрошен ни один символ для обновления в режиме реального времени.", "Client", 0,
            "Не был запрошен ни один символ для обновления в режиме реального времени.", "Client"},
        // a title of our own
        {"Импорт", "Подождите", 1, "Import", "Please wait"},
        // already translated: unchanged
        {"Start the service before importing data: History Database", "", 1,
            "Start the service before importing data: History Database", "Information"},
        // no entry (a value of the user's): unchanged
        {"EURUSD 1.1000", "", 1, "EURUSD 1.1000", "Information"},
        {"EURUSD 1.1000", "", 0, "EURUSD 1.1000", "Информация"},
    };
    for (const Case& c : cases) {
        // Both ways of opening must translate alike, so each case is shown once by either
        // function.
        for (const bool modal : {false, true}) {
            TestWorkDir work;
            // LoadDictionary takes no path, so the file has to be in the work folder before it is
            // called. QFile::copy does not overwrite, which is no obstacle in a folder made anew
            // for each round.
            EXPECT_TRUE(QFile::copy(
                QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"), work.File("Marrowind.mld")));
            LoadDictionary();
            SetDictionaryLang(c.lang);
            InstallShellDialogs(nullptr);
            const QString given = QString::fromUtf8(c.given);
            const QString caption = QString::fromUtf8(c.caption);
            // Modal here means that input to other windows is blocked, not that the call waits.
            // MessageDlg2Modal returns at once, so the open form can be inspected below, unlike
            // the three-argument MessageDlg2 in the test of the installed prompt.
            if (modal)
                MessageDlg2Modal(given, mtInformation, mbOKOnly, caption, {});
            else
                MessageDlg2(given, mtInformation, mbOKOnly, false, caption);
            TMessageForm* shown = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<TMessageForm*>(w); m && m->isVisible())
                    shown = m;
            const std::string what = std::string(c.given) + (modal ? " (modal)" : "");
            ASSERT_NE(shown, nullptr) << what;
            EXPECT_EQ(shown->MessageLabel()->text(), QString::fromUtf8(c.shownText)) << what;
            EXPECT_EQ(shown->windowTitle(), QString::fromUtf8(c.shownTitle)) << what;
            EXPECT_EQ(shown->windowModality(), modal ? Qt::ApplicationModal : Qt::NonModal) << what;
            // Nobody answers this form, so it would stay open and the next round's search could
            // pick it up instead of its own.
            delete shown;
            work.Context().Windows.Prompt.reset();
        }
    }
}
