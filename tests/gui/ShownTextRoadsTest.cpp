// The texts the program shows on its roads, in both interface languages, through the real
// windows: the message dialog, the progress window and the popups whose titles code sets. Each
// road is driven as a user drives it (the database window's import refused and run, the history
// download options without their service, the close with TradeStation running); every text shown
// is collected as its window shows it. In English a Cyrillic letter anywhere fails, naming the
// road, the window and the text; in Russian an English text of ours fails. The table holds the
// program's own Russian texts with the road that shows them; the English is the shipped
// dictionary's.
//
// Also: a question the program waits on holds the whole program and has the keyboard.
#include "feeds/sr_TS.h"
#include "gui/qbase/fm_QBase.h"
#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_CreateMessageDialog2.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ProgressForm.h"
#include "gui/shell/mn_ServiceForms.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "model/mn_IniFiles.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseImportRun.h"
#include "qbase/sr_QBaseLock.h"
#include "qbase/sr_QBaseObject.h"
#include "services/sr_Object.h"
#include "services/sr_QBaseHooks.h"
#include "shell/mn_Config.h"
#include "shell/mn_Lang.h"
#include "shell/mn_MainControl.h"
#include "support/TestWorkDir.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

bool hasCyrillic(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

/// A text of the program's own as a road shows it: the Russian source (with %1.. for values).
struct TOwnText {
    const char* Russian;
    const char* Road;
};

// The texts the roads below show, with where they come from.
const TOwnText kOwnTexts[] = {
    {"Перед импортом данных необходимо запустить сервис",
        "database window, import while the History Database cannot start: message dialog (+ the "
        "service's caption)"},
    {"Подождите", "database window, import with progress: the progress window's title"},
    {"Импорт", "database window, import with progress: the progress window's text (+ the file name)"},
    {"Выбор символов", "database window, own-format import: the symbol popup's title"},
    {"Открыть", "database window, import: the open dialog's title (+ the folder)"},
    {"Для задания параметров загрузки истории необходим сервис Dunmeade History Server.",
        "database window, history download options without the download service: message dialog"},
    {"Вы действительно хотите закрыть программу?", "main window, close: the question"},
    {"Перед закрытие Marrowind желательно закрыть TradeStation. Продолжить закрытие Marrowind?",
        "main window, close while TradeStation runs: the warning"},
};

/// One window as it was shown.
struct TShownWindow {
    QString Road;
    QString Kind;
    QString Title;
    QString Text;
};

/// Collects every program window as it is shown: its title and the text it shows.
class TShownCollector : public QObject {
public:
    TShownCollector() { qApp->installEventFilter(this); }
    ~TShownCollector() override { qApp->removeEventFilter(this); }
    QString Road;
    std::vector<TShownWindow> Shown;

    bool Saw(const QString& kind, const QString& title, const QString& text) const
    {
        for (const TShownWindow& s : Shown)
            if (s.Kind == kind && (title.isNull() || s.Title == title) && (text.isNull() || s.Text == text))
                return true;
        return false;
    }
    QString List() const
    {
        QStringList out;
        for (const TShownWindow& s : Shown)
            out << s.Road + QStringLiteral(" | ") + s.Kind + QStringLiteral(" | ") + s.Title + QStringLiteral(" | ")
                    + s.Text;
        return out.join('\n');
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Show || !o->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(o);
        if (!w->isWindow())
            return false;
        if (auto* m = qobject_cast<TMessageForm*>(w))
            Shown.push_back({Road, QStringLiteral("message dialog"), m->windowTitle(), m->MessageLabel()->text()});
        else if (auto* p = qobject_cast<TfrmProgress*>(w))
            Shown.push_back({Road, QStringLiteral("progress window"), p->windowTitle(), p->Mes->text()});
        else if (auto* s = qobject_cast<TfrmSelect*>(w))
            Shown.push_back({Road, QStringLiteral("symbol popup"), s->windowTitle(), QString()});
        else if (auto* f = qobject_cast<QFileDialog*>(w))
            Shown.push_back({Road, QStringLiteral("open dialog"), f->windowTitle(), QString()});
        return false;
    }
};

/// The shipped dictionary, as the program loads it.
const TDictionary& shipped()
{
    static TDictionary d = [] {
        TDictionary x;
        x.LoadFromFile(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"));
        return x;
    }();
    return d;
}

/// An own text in the interface language (lang 1: the dictionary's English).
QString own(const char* russian, int lang)
{
    const QString r = QString::fromUtf8(russian);
    return lang == 1 ? shipped().Lookup(r) : r;
}

/// The checks every road ends with: in English nothing Cyrillic is shown; in Russian none of the
/// table's English texts is.
void expectInterfaceLanguage(const TShownCollector& c, int lang)
{
    for (const TShownWindow& s : c.Shown) {
        for (const QString& text : {s.Title, s.Text}) {
            if (lang == 1) {
                EXPECT_FALSE(hasCyrillic(text))
                    << "Russian in the English interface: \"" << text.toStdString() << "\" (" << s.Kind.toStdString()
                    << ", " << s.Road.toStdString() << ")";
            } else {
                // the fixed parts stand first in every text of the table
                for (const TOwnText& t : kOwnTexts) {
                    const QString english = shipped().Lookup(QString::fromUtf8(t.Russian));
                    EXPECT_FALSE(!text.isEmpty() && text.startsWith(english))
                        << "English in the Russian interface: \"" << text.toStdString() << "\" ("
                        << s.Kind.toStdString() << ", " << s.Road.toStdString() << ")";
                }
            }
        }
    }
}

template <class T> T* visibleTop()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

/// Writes the interface language and loads the dictionary as the start does.
void startLanguage(TestWorkDir& dir, int lang)
{
    QFile::remove(dir.File("Marrowind.mld"));
    EXPECT_TRUE(
        QFile::copy(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"), dir.File("Marrowind.mld")));
    LoadDictionary();
    SetDictionaryLang(lang);
}

TEST(ShownTextTable, EveryOwnTextHasItsEnglish)
{
    for (const TOwnText& t : kOwnTexts) {
        const QString r = QString::fromUtf8(t.Russian);
        EXPECT_TRUE(shipped().Contains(r)) << "no dictionary entry: \"" << t.Russian << "\" (" << t.Road << ")";
        EXPECT_FALSE(hasCyrillic(shipped().Lookup(r))) << t.Russian;
    }
}

/// The database window's roads, with the program's message dialog, progress window and popups.
class DatabaseRoads : public HistoryFixture, public ::testing::WithParamInterface<int> {
protected:
    DatabaseRoads()
    {
        startLanguage(wd, GetParam());
        InstallShellDialogs(nullptr);
        InstallSymbolPicker(nullptr);
        InstallServiceForms();
    }
    ~DatabaseRoads() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TMessageForm*>(w))
                delete w;
        AppContext().Windows.Prompt.reset();
        QBaseHooks().SymbolPicker = nullptr;
        Services().FormFactory = nullptr;
    }

    /// The History Database service as its class registration makes it, with its window.
    TfrmQBase* databaseWindow(bool started)
    {
        Services().NewServiceFormClass = QStringLiteral("TfrmQBase");
        hd = started ? startService() : makeService();
        new TQBaseImportRun(*hd); // as the service's class registration makes it
        hd->MakeForm();
        auto* f = dynamic_cast<TfrmQBase*>(hd->fm);
        if (f) {
            f->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        }
        return f;
    }

    /// Presses the import command and picks the file in the open dialog.
    void importFile(TfrmQBase* f, int format, const QString& file)
    {
        f->cbImport->setCurrentIndex(format);
        f->chShowProgressWin->setChecked(true);
        f->cmdImport->click();
        QFileDialog* dlg = nullptr;
        ASSERT_TRUE(waitFor([&] { return (dlg = visibleTop<QFileDialog>()) != nullptr; }));
        dlg->selectFile(file);
        static_cast<QDialog*>(dlg)->accept();
    }

    TSrQBase* hd = nullptr;
    TShownCollector shown;
};

TEST_P(DatabaseRoads, RefusedImportAndMissingDownloadServiceSpeakTheInterfaceLanguage)
{
    const int lang = GetParam();
    // Another copy of the program holds the database: the service cannot start.
    QString error;
    auto other = TQBaseLock::Take(wd.File("Database/Database.q1"), error);
    ASSERT_TRUE(other);
    TfrmQBase* f = databaseWindow(false);
    ASSERT_NE(f, nullptr);

    shown.Road = kOwnTexts[0].Road;
    f->cmdImport->click();
    ASSERT_TRUE(waitFor([&] { return visibleTop<TMessageForm>() != nullptr; })) << shown.List().toStdString();
    const QString refused = own(kOwnTexts[0].Russian, lang) + QLatin1Char(' ') + hd->Caption;
    EXPECT_TRUE(shown.Saw(QStringLiteral("message dialog"), QString(), refused))
        << "expected \"" << refused.toStdString() << "\"; shown:\n"
        << shown.List().toStdString();
    EXPECT_FALSE(visibleTop<QFileDialog>()) << "no file is asked for";
    visibleTop<TMessageForm>()->DefaultButton()->click();

    shown.Road = kOwnTexts[5].Road;
    AppContext().HistoryDownload = nullptr;
    f->cmdHistParam->click();
    ASSERT_TRUE(waitFor([&] { return visibleTop<TMessageForm>() != nullptr; }));
    EXPECT_TRUE(shown.Saw(QStringLiteral("message dialog"), QString(), own(kOwnTexts[5].Russian, lang)))
        << shown.List().toStdString();
    visibleTop<TMessageForm>()->DefaultButton()->click();

    expectInterfaceLanguage(shown, lang);
    delete f;
}

TEST_P(DatabaseRoads, ImportsShowTheirProgressAndPopupInTheInterfaceLanguage)
{
    const int lang = GetParam();
    TfrmQBase* f = databaseWindow(true);
    ASSERT_NE(f, nullptr);
    QSignalSpy done(hd->findChild<TQBaseImportRun*>(), &TQBaseImportRun::Finished);

    // A MetaStock day file with its progress window.
    shown.Road = kOwnTexts[2].Road;
    QByteArray text("<TICKER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>\r\n");
    for (int m = 1; m < 300; ++m)
        text += QStringLiteral("EURUSD,20240311,%1,1.1,1.2,1.0,1.15\r\n")
                    .arg(1000 + (m / 60) * 100 + m % 60, 4, 10, QLatin1Char('0'))
                    .toLatin1();
    wd.Write("History/Import/110324.txt", text);
    const QString metaStock = wd.File("History/Import/110324.txt");
    importFile(f, TQBaseImportRun::fmtMetaStock, metaStock);
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    EXPECT_FLOAT_EQ(storedMinute(*hd, EUR, At(2024, 3, 11, 10, 1)).C, 1.15f);
    EXPECT_TRUE(shown.Saw(QStringLiteral("progress window"), own(kOwnTexts[1].Russian, lang),
        own(kOwnTexts[2].Russian, lang) + QLatin1Char(' ') + metaStock))
        << shown.List().toStdString();

    // The own format: its symbol popup, then its progress window.
    shown.Road = kOwnTexts[3].Road;
    const int day = int(At(2024, 3, 12));
    wd.Write("History/own.txt",
        QStringLiteral("L,EURUSD\r\nS,EURUSD\r\nD,%1\r\n601,1.1,1.2,1.0,1.25\r\n").arg(day).toLatin1());
    importFile(f, TQBaseImportRun::fmtOwn, wd.File("History/own.txt"));
    TfrmSelect* popup = nullptr;
    ASSERT_TRUE(waitFor([&] { return (popup = visibleTop<TfrmSelect>()) != nullptr; }));
    EXPECT_EQ(popup->windowTitle(), own(kOwnTexts[3].Russian, lang));
    popup->cmdOk->click();
    ASSERT_TRUE(waitFor([&] { return done.count() == 2; }));
    EXPECT_EQ(hd->findChild<TQBaseImportRun*>()->Results().back().State, TImportJob::Done);
    EXPECT_TRUE(shown.Saw(QStringLiteral("symbol popup"), own(kOwnTexts[3].Russian, lang), QString()))
        << shown.List().toStdString();
    EXPECT_TRUE(shown.Saw(QStringLiteral("open dialog"),
        own(kOwnTexts[4].Russian, lang) + QStringLiteral(" (") + wd.File("History/Import/") + QLatin1Char(')'),
        QString()))
        << shown.List().toStdString();

    expectInterfaceLanguage(shown, lang);
    delete f;
}

TEST_P(DatabaseRoads, TheBarEditorsErrorBoxHoldsTheProgramAndTakesEnter)
{
    TfrmQBase* f = databaseWindow(true);
    ASSERT_NE(f, nullptr);
    hd->QBase()->Put(EUR, At(2024, 3, 11, 10, 1), 1.1f, 1.2f, 1.0f, 1.15f);
    f->resize(1000, 720);
    f->Page->setCurrentWidget(f->TabEditor);
    f->SymList->setCurrentItem(f->SymList->topLevelItem(0));
    f->Calendar->setSelectedDate(QDate(2024, 3, 11));
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    // A bar whose low is above its high, typed in and added with the button.
    {
        const QSignalBlocker typing(f->NewBar);
        f->NewBar->item(0, 0)->setText(QStringLiteral("11.03.24 10:30"));
        f->NewBar->item(0, 1)->setText(QStringLiteral("1.1"));
        f->NewBar->item(0, 2)->setText(QStringLiteral("1.0"));
        f->NewBar->item(0, 3)->setText(QStringLiteral("1.2"));
        f->NewBar->item(0, 4)->setText(QStringLiteral("1.1"));
    }
    f->cmdAddBar->click();
    TMessageForm* box = nullptr;
    ASSERT_TRUE(waitFor([&] { return (box = visibleTop<TMessageForm>()) != nullptr; }));
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal) << "the error holds the program";
    EXPECT_EQ(QApplication::activeModalWidget(), box);
    EXPECT_TRUE(QTest::qWaitForWindowActive(box)) << "the error has the keyboard";
    // Enter goes where the keyboard is: it closes the box, not the database window behind it.
    QPointer<TMessageForm> guard(box);
    ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return guard.isNull() || !guard->isVisible(); })) << "Enter answered the box";
    EXPECT_TRUE(f->isVisible()) << "the database window stays open";
    delete f;
}

INSTANTIATE_TEST_SUITE_P(Languages, DatabaseRoads, ::testing::Values(0, 1),
    [](const ::testing::TestParamInfo<int>& i) { return i.param == 1 ? "English" : "Russian"; });

/// The main window's close, with a TradeStation feed working while TradeStation's platform runs
/// (a child process of that name).
class CloseRoad : public ::testing::TestWithParam<int> {
protected:
    TestWorkDir dir;
    CloseRoad()
    {
        dir.Write("Marrowind.ini",
            QStringLiteral("[Main]\nLang=%1\nConfClose=1\nSymCheck=2\nTSCheck=0\nRTDCheck=0\nFirstRun=0\n")
                .arg(GetParam())
                .toLatin1());
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
        startLanguage(dir, GetParam());
        InitConfig();
    }
    ~CloseRoad() override
    {
        if (platform.state() != QProcess::NotRunning) {
            platform.kill();
            platform.waitForFinished();
        }
        dir.Context().Windows.Prompt.reset();
    }
    /// The main window after its start, with the program's dialogs.
    void start(TfrmMain& w)
    {
        InstallShellDialogs(&w);
        w.show();
        w.Control().TimerPass(); // the start
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    /// The visible message dialog of the main window, or null.
    static TMessageForm* openQuestion(TfrmMain& w)
    {
        for (TMessageForm* m : w.findChildren<TMessageForm*>())
            if (m->isVisible())
                return m;
        return nullptr;
    }
    /// Waits for a message dialog of the main window.
    static TMessageForm* question(TfrmMain& w)
    {
        TMessageForm* q = nullptr;
        WaitUntil([&] { return (q = openQuestion(w)) != nullptr; });
        return q;
    }
    /// A program named as TradeStation's platform runs (a copy of sleep).
    void runPlatform()
    {
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        ASSERT_FALSE(sleep.isEmpty());
        const QString exe = dir.File("ORPlat.exe");
        ASSERT_TRUE(QFile::copy(sleep, exe));
        QFile(exe).setPermissions(QFile(exe).permissions() | QFileDevice::ExeOwner);
        platform.start(exe, {QStringLiteral("60")});
        ASSERT_TRUE(platform.waitForStarted());
    }

    QProcess platform;
    TShownCollector shown;
};

TEST_P(CloseRoad, TheCloseQuestionAndTheTradeStationWarningSpeakTheInterfaceLanguage)
{
    const int lang = GetParam();
    TfrmMain w;
    start(w);
    Services().NewServiceID = 40;
    auto* ts = new TsrTS;
    Services().Add(ts);
    ts->Status = 1;
    runPlatform();

    shown.Road = kOwnTexts[6].Road;
    w.close();
    TMessageForm* q = question(w);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->MessageLabel()->text(), own(kOwnTexts[6].Russian, lang));
    const QPointer<TMessageForm> first(q);
    shown.Road = kOwnTexts[7].Road;
    q->Button(mbYes)->click();

    TMessageForm* warning = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        warning = openQuestion(w);
        return warning && (first.isNull() || warning != first.data());
    })) << shown.List().toStdString();
    EXPECT_EQ(warning->MessageLabel()->text(), own(kOwnTexts[7].Russian, lang));
    warning->Button(mbNo)->click(); // the close is cancelled
    EXPECT_TRUE(WaitUntil([&] { return openQuestion(w) == nullptr; }));
    EXPECT_TRUE(w.isVisible());

    EXPECT_TRUE(shown.Saw(QStringLiteral("message dialog"), QString(), own(kOwnTexts[6].Russian, lang)));
    EXPECT_TRUE(shown.Saw(QStringLiteral("message dialog"), QString(), own(kOwnTexts[7].Russian, lang)));
    expectInterfaceLanguage(shown, lang);
    ts->Status = 0;
}

TEST_P(CloseRoad, TheCloseQuestionHoldsTheProgram)
{
    TfrmMain w;
    start(w);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.close();
    TMessageForm* q = question(w);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), q);
    EXPECT_TRUE(QTest::qWaitForWindowActive(q)) << "the question has the keyboard";

    // The user clicks the main menu's View while the question is up: nothing opens.
    QMenuBar* bar = w.menuBar();
    QAction* view = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() && a->menu()->findChild<QAction*>(QStringLiteral("mnuQBase")))
            view = a;
    if (!view)
        for (QAction* a : bar->actions())
            if (a->menu())
                for (QAction* sub : a->menu()->actions())
                    if (sub->objectName() == QLatin1String("mnuQBase"))
                        view = a;
    ASSERT_NE(view, nullptr);
    const QPoint at = bar->mapTo(&w, bar->actionGeometry(view).center());
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the main menu opened over the question";
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();

    // Esc answers No: the program goes on.
    QPointer<TMessageForm> guard(q);
    QWindow* keys = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow() : q->windowHandle();
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_TRUE(WaitUntil([&] { return guard.isNull() || !guard->isVisible(); }));
    EXPECT_TRUE(w.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Languages, CloseRoad, ::testing::Values(0, 1),
    [](const ::testing::TestParamInfo<int>& i) { return i.param == 1 ? "English" : "Russian"; });

} // namespace
