// The portfolio editor's windows: they show the model's rows, forward adds, posts and deletes,
// and show a refusal in the program's message dialog. Also the update window's modes.
#include "gui/charts/fm_Portfolio.h"
#include "gui/charts/fm_PortfolioAdd.h"
#include "gui/shell/mn_NewVersion.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "platform/mn_SignatureVerifier.h"
#include "shell/mn_UpdateInstall.h"
#include "support/FakePlatform.h"
#include "support/FakePrompt.h"
#include "support/TestWorkDir.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

/// Saves a picture of the window when MARROWIND_SHOTS names a folder (for looking at it).
void Shot(QWidget* w, const char* name)
{
    // An unset variable reads as an empty string, so normal runs save nothing. The folder has to
    // exist already, as saving a pixmap does not create one.
    const QString dir = qEnvironmentVariable("MARROWIND_SHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + "/" + name + ".png");
}

class PortfolioWindow : public ::testing::Test {
protected:
    TestWorkDir work;
    // Members are initialised in the order of declaration, so work has to stay above prompt, which
    // needs its context.
    FakePrompt& prompt = FakePrompt::Install(work.Context());

    void SetUp() override
    {
        // SymIni stays in the context because the tests read stored records back from it, while
        // the main ini is only needed during this call. Synonyms are loaded before the symbols.
        TAppContext& ctx = work.Context();
        ctx.SymIni = std::make_unique<TMVIniFile>(work.File("Marrowind.sym"));
        TMVIniFile main(work.File("Marrowind.ini"));
        ctx.Symbols().InitSynonym(*ctx.SymIni, main);
        ctx.Symbols().InitSymbol(*ctx.SymIni);
    }
    /// Opens the editor of a cell as a double click would and returns it.
    static QLineEdit* OpenEditor(QTableWidget* grid, int row, int column)
    {
        grid->setFocus();
        grid->setCurrentCell(row, column);
        grid->editItem(grid->item(row, column));
        // The open editor is a child of the grid's viewport. One that was closed earlier can
        // remain a child until its deferred deletion runs, so only a visible one counts.
        for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
            if (e->isVisible())
                return e;
        return nullptr;
    }
    // Finds the first row whose column 0 equals the name exactly, or gives -1. Each row needs an
    // item in column 0, as it is read without a check.
    int RowOf(QTableWidget* grid, const QString& name)
    {
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == name)
                return r;
        return -1;
    }
};

TEST_F(PortfolioWindow, ShowsRowsAddsAndRefuses)
{
    auto* f = new TfrmPortfolio(nullptr);
    // Becomes null if the window is deleted, so the test can tell a window that stayed open from
    // one that closing destroyed. The delete at the end is harmless in either case.
    QPointer<TfrmPortfolio> guard(f);
    f->show();
    EXPECT_EQ(f->windowTitle(), QString::fromUtf8("Портфель"));
    EXPECT_EQ(f->SymbolGrid()->rowCount(), 75);
    EXPECT_EQ(f->SymbolGrid()->item(0, 0)->text(), "EUR");
    EXPECT_EQ(f->SymbolGrid()->item(0, 2)->text(), QString::fromUtf8("Евро / Доллар США"));
    EXPECT_EQ(f->SynGrid()->rowCount(), 2);
    EXPECT_EQ(f->SynGrid()->item(0, 1)->text(), "EURUSD");
    EXPECT_FALSE(f->cmdSymDelete()->isEnabled());

    // Add through the name dialog.
    f->findChild<QPushButton*>("cmdSymAdd")->click();
    ASSERT_TRUE(f->AddDialog());
    Shot(f->AddDialog(), "portfolio_add");
    f->AddDialog()->edSym()->setText("ABC");
    f->AddDialog()->cmdOk()->click();
    const int abc = RowOf(f->SymbolGrid(), "ABC");
    ASSERT_GE(abc, 0);
    EXPECT_EQ(f->SymbolGrid()->currentRow(), abc);
    EXPECT_TRUE(f->cmdSymDelete()->isEnabled());
    EXPECT_EQ(f->SynGrid()->item(1, 1)->text(), "ABC A0-FX");
    // The grid started with 75 symbols and the new one is stored under key 76. In the record the
    // name comes first, the description fifth (empty here) and the decimals sixth (4). The tail
    // holds pairs of synonym number and name: 1 with ABC, 2 with ABC A0-FX.
    EXPECT_EQ(work.Context().SymIni->ReadString("Symbol", "76", ""), "ABC^0^0^1^^4^0^0^0^^1^ABC^2^ABC A0-FX");

    // A refused value: the message dialog shows it and nothing is stored.
    f->SymbolGrid()->item(abc, 0)->setText("A^B");
    // The caret separates the fields of a stored record, so a name containing one could not be
    // told from two fields. That is why "A^B" is refused.
    f->findChild<QPushButton*>("cmdSymSave")->click();
    ASSERT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(prompt.Requests[0].Type, mtWarning);
    EXPECT_EQ(work.Context().SymIni->ReadString("Symbol", "76", "").left(4), "ABC^");
    // Closing with the refused edit pending keeps the window open.
    f->close();
    EXPECT_TRUE(guard);
    EXPECT_TRUE(f->isVisible());
    f->SymbolGrid()->item(abc, 0)->setText(" ABD ");
    f->SymbolGrid()->item(abc, 2)->setText("My pair");
    Shot(f, "portfolio");
    f->close();
    // Closing stores both pending edits: " ABD " is trimmed to ABD and the description lands in
    // the fifth field. The synonym names keep ABC, since renaming the symbol does not rename them.
    EXPECT_EQ(work.Context().SymIni->ReadString("Symbol", "76", ""), "ABD^0^0^1^My pair^4^0^0^0^^1^ABC^2^ABC A0-FX");
    delete guard.data();
}

TEST_F(PortfolioWindow, OneEnterInACellsEditorStoresTheRow)
{
    auto f = std::make_unique<TfrmPortfolio>(nullptr);
    int abcRow = -1;
    ASSERT_EQ(f->Model().AddSymbol("ABC", &abcRow), "");
    // The key of the symbol just added is read from SymbolID, so the test does not rely on a fixed
    // number.
    const QString key = work.Context().SymIni->ReadString("Main", "SymbolID", "");
    // Destroys the first window before the second is built. A plain assignment from make_unique
    // would construct the new one while the old still existed.
    delete f.release();
    f = std::make_unique<TfrmPortfolio>(nullptr);
    f->show();
    QApplication::setActiveWindow(f.get());
    const int abc = RowOf(f->SymbolGrid(), "ABC");
    ASSERT_GE(abc, 0);
    f->SymbolGrid()->setCurrentCell(abc, 0);
    auto record = [&] { return work.Context().SymIni->ReadString("Symbol", key, ""); };

    // One cell edit and the whole record expected after it. The edits build on each other: the
    // second record still has "My pair" from the first, and the third also has the 2 decimals from
    // the second, so their order matters.
    struct Edit {
        const char* What;
        QTableWidget* Grid;
        int Row, Column;
        QString Typed;
        QString Record;
    };
    const Edit edits[] = {
        {"the symbol's description", f->SymbolGrid(), abc, 2, "My pair",
            "ABC^0^0^1^My pair^4^0^0^0^^1^ABC^2^ABC A0-FX"},
        {"the symbol's decimals", f->SymbolGrid(), abc, 1, "2", "ABC^0^0^1^My pair^2^0^0^0^^1^ABC^2^ABC A0-FX"},
        {"its name in synonym 2", f->SynGrid(), 1, 1, "ABC B1", "ABC^0^0^1^My pair^2^0^0^0^^1^ABC^2^ABC B1"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.What);
        QLineEdit* editor = OpenEditor(e.Grid, e.Row, e.Column);
        ASSERT_NE(editor, nullptr) << "the cell's editor is open";
        // Selecting the old text makes the typed keys replace it instead of adding to it.
        editor->selectAll();
        QTest::keyClicks(editor, e.Typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // The row may be stored only after control returns to the event loop, so the record is
        // polled for up to five seconds. A single Enter has to be enough.
        EXPECT_TRUE(QTest::qWaitFor([&] { return record() == e.Record; }, 5000))
            << "stored at the first Enter: " << record().toStdString();
    }
    // Esc leaves the editor without storing anything.
    QLineEdit* editor = OpenEditor(f->SymbolGrid(), abc, 2);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "xyz");
    QTest::keyClick(editor, Qt::Key_Escape);
    // Handles the events still pending, so that a store queued by the editor would show up in the
    // comparison below.
    QTest::qWait(0);
    EXPECT_EQ(record(), "ABC^0^0^1^My pair^2^0^0^0^^1^ABC^2^ABC B1");
}

TEST_F(PortfolioWindow, DeleteAsksAndHonoursCanDelete)
{
    auto f = std::make_unique<TfrmPortfolio>(nullptr);
    int abc = -1;
    ASSERT_EQ(f->Model().AddSymbol("ABC", &abc), "");
    delete f.release();
    f = std::make_unique<TfrmPortfolio>(nullptr);
    f->show();
    const int row = RowOf(f->SymbolGrid(), "ABC");
    f->SymbolGrid()->setCurrentCell(row, 0);
    EXPECT_TRUE(f->cmdSymDelete()->isEnabled());
    f->cmdSymDelete()->click();
    // The click returns with the question still open. Nothing is deleted until AnswerShown passes
    // mrYes.
    ASSERT_EQ(prompt.OpenShown(), 1);
    prompt.AnswerShown(mrYes);
    EXPECT_EQ(RowOf(f->SymbolGrid(), "ABC"), -1);
    // A deleted symbol leaves the grid, but its record stays under the same key, marked by a
    // leading asterisk.
    EXPECT_EQ(work.Context().SymIni->ReadString("Symbol", "76", "").left(4), "*ABC");

    // Built-in synonyms are kept.
    f->SynGrid()->setCurrentCell(0, 0);
    // Called directly on the first, built-in synonym. The refusal shows as no question asked and
    // both rows still present.
    f->DeleteSynonymRow();
    EXPECT_EQ(prompt.OpenShown(), 0);
    EXPECT_EQ(f->SynGrid()->rowCount(), 2);
}

TEST(NewVersionWindow, ModesAndPlainDescription)
{
    TestWorkDir work;
    TUpdateOffer offer;
    offer.Version = "2.0.100.12345";
    offer.FileName = "Setup.exe";
    offer.FileSize = 200000;
    offer.Description = {"Heading", "<b>not bold</b>", "second point"};
    offer.DownloadBase = QUrl("http://127.0.0.1:9/marrowind/");
    TFakeProcessControl processes;
    auto verifier = std::make_unique<TOsslSignVerifier>(work.File("none"));
    // The stage takes the verifier by reference before the window takes ownership of it. Moving a
    // unique_ptr leaves the object where it is, so the reference stays valid. processes is
    // declared before the window and therefore outlives it.
    auto stage = std::make_unique<TInstallerStage>(*verifier, processes, "Maker");
    TfrmNewVersion f(nullptr, offer, std::move(stage), std::move(verifier), nullptr);
    f.show();
    EXPECT_EQ(TfrmNewVersion::Current(), &f);
    EXPECT_EQ(f.FormMode(), 1);
    EXPECT_TRUE(f.DescriptionPresent());
    EXPECT_TRUE(f.lbNewVersion()->text().endsWith("2.0.100.12345"));
    // Had the description been read as HTML, the tags would be missing from the plain text.
    // Finding them shows that an offer's text is displayed literally.
    EXPECT_TRUE(f.reDescription()->toPlainText().contains("<b>not bold</b>"));
    EXPECT_EQ(f.lbQuestion()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(f.cmdYes()->isVisible());
    EXPECT_FALSE(f.pbDownload()->isVisible());
    Shot(&f, "new_version");

    f.Stage().ChangeFormMode(4, UpdateText(220));
    EXPECT_TRUE(f.cmdYes()->isVisible());
    EXPECT_TRUE(f.lbQuestion()->wordWrap());
    // Mode 5 takes the Yes button away and shows the bar full, whereas mode 4 above still offers
    // Yes.
    f.Stage().ChangeFormMode(5, UpdateText(300));
    EXPECT_FALSE(f.cmdYes()->isVisible());
    EXPECT_EQ(f.pbDownload()->value(), f.pbDownload()->maximum());
    f.Stage().ChangeFormMode(1, UpdateText(100));
    // The close box answers No and only hides the window.
    f.close();
    EXPECT_FALSE(f.isVisible());
    // Closing only hides the window, so Current() still points to it. It lives on the stack here
    // and must not be deleted by its own close.
    EXPECT_EQ(TfrmNewVersion::Current(), &f);
}

} // namespace
