// A question asked from a modal window belongs to that window: the portfolio editor's delete
// questions are answered while the editor is open, through the program's own message dialog.
#include "gui/charts/fm_Portfolio.h"
#include "gui/charts/fm_PortfolioAdd.h"
#include "gui/shell/mn_Config.h"
#include "gui/shell/mn_CreateMessageDialog2.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Prompt.h"
#include "model/mn_Symbols.h"
#include "support/TestWorkDir.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct QuestionOwner : ::testing::Test {
    TestWorkDir dir;
    QuestionOwner()
    {
        dir.Write("Marrowind.ini", "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n");
        // A synonym of the user's own (deletable) beside the two built-in ones.
        dir.Write("Marrowind.sym", "[Main]\nSynonymID=3\n[Synonym]\n3=MYFEED^^1\n");
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
    }
    ~QuestionOwner() override { dir.Context().Windows.Prompt.reset(); }

    /// Opens the editor as the user does, through the main menu's item.
    TfrmPortfolio* OpenEditor(TfrmMain& w)
    {
        w.findChild<QAction*>(QStringLiteral("mnuPortfolio"))->trigger();
        auto* editor = w.findChild<TfrmPortfolio*>();
        if (editor)
            EXPECT_TRUE(QTest::qWaitForWindowExposed(editor));
        return editor;
    }
    static int RowOf(QTableWidget* grid, const QString& name)
    {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0) && grid->item(r, 0)->text() == name)
                return r;
        return -1;
    }
    /// The one open question, which must belong to the editor.
    static TMessageForm* Question(TfrmPortfolio* editor)
    {
        const QList<TMessageForm*> open = editor->findChildren<TMessageForm*>();
        EXPECT_EQ(open.size(), 1);
        return open.isEmpty() ? nullptr : open.front();
    }
    /// Enter on the question's own window, as the window system delivers it (a window blocked
    /// by a modal one gets nothing).
    static void AnswerWithEnter(TMessageForm* q)
    {
        q->activateWindow();
        (void)QTest::qWaitForWindowActive(q);
        QTest::keyClick(q->windowHandle(), Qt::Key_Return);
    }
};
} // namespace

TEST_F(QuestionOwner, TheEditorsDeleteQuestionsAreAnsweredWhileItIsOpen)
{
    TfrmMain w;
    InstallShellDialogs(&w); // the program's message dialog, owned by the main window
    w.show();
    TfrmPortfolio* editor = OpenEditor(w);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isModal());

    // A symbol of the user's own.
    editor->findChild<QPushButton*>("cmdSymAdd")->click();
    ASSERT_TRUE(editor->AddDialog());
    editor->AddDialog()->edSym()->setText("ABC");
    editor->AddDialog()->cmdOk()->click();
    const int abc = RowOf(editor->SymbolGrid(), "ABC");
    ASSERT_GE(abc, 0);

    struct Case {
        const char* what;
        QString text;
    };
    const Case cases[] = {
        {"symbol", QString::fromUtf8("Удалить символ ABC?")},
        {"synonym", QString::fromUtf8("Удалить синоним MYFEED?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (QLatin1String(c.what) == QLatin1String("symbol")) {
            editor->SymbolGrid()->setCurrentCell(RowOf(editor->SymbolGrid(), "ABC"), 0);
            editor->cmdSymDelete()->click();
        } else {
            editor->SynGrid()->setCurrentCell(RowOf(editor->SynGrid(), "MYFEED"), 0);
            editor->DeleteSynonymRow();
        }
        TMessageForm* q = Question(editor);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->MessageLabel()->text(), c.text);
        EXPECT_EQ(q->windowModality(), Qt::WindowModal) << "the editor waits for the answer";
        QPointer<TMessageForm> guard(q);
        AnswerWithEnter(q);
        EXPECT_TRUE(guard.isNull() || !guard->isVisible()) << "Enter answered Yes";
    }
    EXPECT_TRUE(dir.Context().SymIni->ReadString("Symbol", "76", "").startsWith('*')) << "the symbol is deleted";
    EXPECT_TRUE(dir.Context().SymIni->ReadString("Synonym", "3", "").startsWith('*')) << "the synonym is deleted";
    editor->close();
}

TEST_F(QuestionOwner, AWindowModalOnlyToTheMainWindowDoesNotTakeOverQuestions)
{
    TfrmMain w;
    InstallShellDialogs(&w);
    w.show();
    w.mnuConfigClick(); // modal to the main window only
    ASSERT_NE(w.ConfigDialog(), nullptr);
    ASSERT_NE(w.ConfigDialog()->windowModality(), Qt::ApplicationModal);
    MessageDlg2Show(QStringLiteral("x"), mtInformation, mbOKOnly, QString(), nullptr);
    const QList<TMessageForm*> open = w.findChildren<TMessageForm*>();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.front()->parentWidget(), &w);
    EXPECT_EQ(open.front()->windowModality(), Qt::NonModal);
    open.front()->close();
    w.ConfigDialog()->reject();
}
