// The windows the user opens and the keys meant for them, with the main window, the program's
// message dialog and the real windows of the History Database and the ASCII export:
// - a window that closed is never shown again when the kept windows are brought back (an alert
//   brings the main window forward with them);
// - a question holds the program: keys the window behind it gets are not taken, and Enter and
//   Esc answer the question;
// - a box the user opened keeps the keyboard when the main window comes forward behind it.
#include "gui/qbase/fm_QBase.h"
#include "gui/qbase/fm_QBaseAscii.h"
#include "gui/shell/mn_CreateMessageDialog2.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ServiceForms.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_TopForms.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseAscii.h"
#include "services/sr_ObjectTools.h"
#include "services/sr_QBaseHooks.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest/QTest>

namespace {

class WindowsAndKeys : public HistoryFixture {
protected:
    WindowsAndKeys()
    {
        wd.Write("Marrowind.ini",
            "[Main]\nLang=0\nSymCheck=2\nTSCheck=0\nRTDCheck=0\n[Fly]\nFlyShow=0\n"
            "[frmMain]\nLogShow=0\n");
        wd.Context().MainIni = std::make_unique<TMVIniFile>(wd.File("Marrowind.ini"));
        wd.Context().SymIni = std::make_unique<TMVIniFile>(wd.File("Marrowind.sym"));
        wd.Context().NoBrowser = -1;
        wd.Context().Config().ConfClose = false;
        InstallServiceForms();
    }
    ~WindowsAndKeys() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMessageForm*>(w))
                delete w;
        AppContext().Windows.Prompt.reset();
        Services().FormFactory = nullptr;
    }

    /// The main window shown and active, with the program's message dialog.
    void showMain(TfrmMain& w)
    {
        InstallShellDialogs(&w);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
    /// The History Database, opened by a double click on its row in the services grid.
    TfrmQBase* openDatabaseByDoubleClick(TfrmMain& w)
    {
        Services().NewServiceFormClass = QStringLiteral("TfrmQBase");
        hd = startService();
        hd->QBase()->Put(EUR, At(2024, 3, 11, 10, 1), 1.1f, 1.2f, 1.0f, 1.15f);
        Q_EMIT ServiceCatalog().ServicesLoaded();
        w.Control().Hooks.ServiceControls(true); // as the start does once the services are loaded
        TServicesGridView* grid = w.ServicesPanel()->Grid();
        const QModelIndex row = grid->model()->index(0, 0);
        EXPECT_EQ(w.ServicesPanel()->CurrentServiceID(), hd->ID);
        const QPoint at = grid->visualRect(row).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        auto* f = dynamic_cast<TfrmQBase*>(hd->fm);
        if (f) {
            EXPECT_TRUE(f->isVisible()) << "the double click opens the window";
            EXPECT_TRUE(QTest::qWaitForWindowActive(f));
        }
        return f;
    }
    /// The one visible message dialog, or null.
    static TMessageForm* openBox()
    {
        TMessageForm* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<TMessageForm*>(w); m && m->isVisible())
                found = m;
        return found;
    }
    static int openBoxes()
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMessageForm*>(w) && w->isVisible())
                ++n;
        return n;
    }
    /// A key where the keyboard is (the window system's focus window).
    static void key(Qt::Key k)
    {
        QWindow* focus = QGuiApplication::focusWindow();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, k);
    }
    static bool kept(QWidget* w) { return AppContext().Windows.TopFormList.Contains(w); }

    TSrQBase* hd = nullptr;
};

} // namespace

TEST_F(WindowsAndKeys, AClosedDatabaseWindowNeverComesBackWithTheKeptWindows)
{
    TfrmMain w;
    showMain(w);
    TfrmQBase* f = openDatabaseByDoubleClick(w);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(kept(f));

    // "Добавить бар" with a bar whose low is above its high: the error box, answered with Enter.
    f->resize(1000, 720);
    f->Page->setCurrentWidget(f->TabEditor);
    f->SymList->setCurrentItem(f->SymList->topLevelItem(0));
    f->Calendar->setSelectedDate(QDate(2024, 3, 11));
    {
        const QSignalBlocker typing(f->NewBar);
        f->NewBar->item(0, 0)->setText(QStringLiteral("11.03.24 10:30"));
        f->NewBar->item(0, 1)->setText(QStringLiteral("1.1"));
        f->NewBar->item(0, 2)->setText(QStringLiteral("1.0"));
        f->NewBar->item(0, 3)->setText(QStringLiteral("1.2"));
        f->NewBar->item(0, 4)->setText(QStringLiteral("1.1"));
    }
    f->cmdAddBar->click();
    ASSERT_TRUE(waitFor([] { return openBox() != nullptr; }));
    QPointer<TMessageForm> box(openBox());
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return box.isNull() || !box->isVisible(); }));

    // "Отмена" closes the window. The box took the keyboard with it, so the click on the window
    // asked the window system for the keyboard; its answer arrives once the window has closed.
    EXPECT_FALSE(f->isActiveWindow());
    f->cmdCancel->click();
    ASSERT_FALSE(f->isVisible());
    QApplication::setActiveWindow(f);
    EXPECT_FALSE(kept(f)) << "a closed window is not kept";

    // The quote client's watchdog raises its alert: the main window comes forward with the kept
    // windows, and the closed one stays closed. So it does when the main window is restored.
    w.AlertAdd(nullptr, QStringLiteral("Нет связи"));
    QTest::qWait(0);
    EXPECT_FALSE(f->isVisible()) << "the closed window came back with the alert";
    w.RestoreApplication();
    EXPECT_FALSE(f->isVisible()) << "the closed window came back with the main window";
    EXPECT_FALSE(kept(f));
}

TEST_F(WindowsAndKeys, TheExportsDeleteQuestionHoldsTheProgramAndTakesTheKeys)
{
    startService();
    Services().NewServiceFormClass = QStringLiteral("TfrmQBaseAscii");
    Services().NewServiceID = 9;
    auto* ex = new TSrQBaseAscii;
    Services().Add(ex);
    InstallShellDialogs(nullptr);
    ex->MakeForm();
    auto* f = dynamic_cast<TfrmQBaseAscii*>(ex->fm);
    ASSERT_NE(f, nullptr);
    f->show();
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    const size_t tasks = ex->HTaskList.size();
    ASSERT_GT(tasks, 2u);

    struct Case {
        const char* what;
        Qt::Key answer;
        size_t left;
    };
    const Case cases[] = {
        {"Esc answers No", Qt::Key_Escape, tasks},
        {"Enter answers Yes", Qt::Key_Return, tasks - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f->HTask->setCurrentCell(2, 1);
        f->HTaskIndex = 2;
        f->cmdDelete->click();
        TMessageForm* q = openBox();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->MessageLabel()->text(), QStringLiteral("Вы действительно хотите удалить задание?"));
        EXPECT_EQ(q->windowModality(), Qt::ApplicationModal) << "the question holds the program";
        EXPECT_TRUE(QTest::qWaitForWindowActive(q)) << "the question has the keyboard";

        // Keys the export window would get are not taken: Esc does not close it, Enter does not
        // press "Удалить" a second time.
        QTest::keyClick(f->windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(f->isVisible()) << "Esc closed the window behind the question";
        f->cmdDelete->setFocus();
        QTest::keyClick(f->windowHandle(), Qt::Key_Return);
        EXPECT_EQ(openBoxes(), 1) << "a second question opened";

        QPointer<TMessageForm> guard(q);
        key(c.answer);
        EXPECT_TRUE(waitFor([&] { return guard.isNull() || !guard->isVisible(); }));
        EXPECT_EQ(ex->HTaskList.size(), c.left);
        EXPECT_TRUE(f->isVisible());
    }
    delete f;
}

TEST_F(WindowsAndKeys, ABoxTheUserOpenedKeepsTheKeyboardWhenTheMainWindowComesForward)
{
    TfrmMain w;
    showMain(w);
    TfrmQBase* f = openDatabaseByDoubleClick(w);
    ASSERT_NE(f, nullptr);
    // The import without its service part: the user is told so in a box that does not hold.
    ASSERT_EQ(QBaseHooks().HistoryImport, nullptr);
    f->cmdImport->click();
    ASSERT_TRUE(waitFor([] { return openBox() != nullptr; }));
    QPointer<TMessageForm> box(openBox());
    EXPECT_NE(box->windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(QTest::qWaitForWindowActive(box)) << "the box has the keyboard";

    // An alert brings the main window forward; the box the user is reading stays in front with
    // the keyboard, and Esc closes it, not a window behind.
    w.AlertAdd(nullptr, QStringLiteral("Нет связи"));
    QTest::qWait(20); // the window system's answers to the activations asked for
    EXPECT_TRUE(QTest::qWaitForWindowActive(box)) << "the main window took the keyboard from the box";
    key(Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return box.isNull() || !box->isVisible(); })) << "Esc missed the box";
    EXPECT_TRUE(f->isVisible());
    EXPECT_TRUE(w.isVisible());
}
