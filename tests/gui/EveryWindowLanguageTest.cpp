// Every window of the program in the English interface and in the user's font: the main window
// after its start, its dialogs, the progress windows, the add-service dialog and the settings
// window of every service type the catalogue offers. A Cyrillic letter in any text a window shows
// (title, label, button, menu item, header, tool tip, status text) fails, naming the window and
// the widget; after ChangeMainFont every window that takes the user's font shows it.
#include "feeds/sr_TS.h"
#include "gui/charts/fm_Fly.h"
#include "gui/feeds/fm_PortalServer.h"
#include "gui/feeds/fm_TS.h"
#include "gui/feeds/fm_TS_Start.h"
#include "gui/services/sr_ObjectMaker.h"
#include "gui/shell/mn_About.h"
#include "gui/shell/mn_Config.h"
#include "gui/shell/mn_CreateMessageDialog2.h"
#include "gui/shell/mn_Main.h"
#include "gui/shell/mn_ProgressForm.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "gui/shell/mn_ShellDialogs.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Progress.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_Config.h"
#include "shell/mn_Lang.h"
#include "shell/mn_MainControl.h"
#include "support/FakePrompt.h"
#include "support/FakeShell.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <set>
#include <vector>

namespace {

// Tests for the block U+0400 to U+04FF: "Ж" is U+0416 and counts, Latin letters and digits do not.
// The block fits in single UTF-16 units, so looking at one QChar at a time is enough. An empty
// text gives false.
bool hasCyrillic(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    return false;
}

/// A widget named by its path of object names (class names where a widget has none).
QString widgetName(const QObject* o, const QObject* root)
{
    // Climbs from the widget towards the root and prepends each name, so the outermost comes
    // first. A label lbVersion inside an unnamed QWidget gives "QWidget/lbVersion". The root is
    // left out, so the root itself gets an empty path.
    QStringList parts;
    for (; o && o != root; o = o->parent())
        parts.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
    return parts.join('/');
}

/// Views whose lines are the program's logs (written in Russian whatever the interface).
bool isLogView(const QWidget* w)
{
    // The match is by object name and ignores case, so any name with "log" in it counts, even one
    // like "dialogText". A read-only text view with interface text needs a name without those
    // letters, or its text is not checked.
    const QString name = w->objectName();
    return name.contains(QLatin1String("Log"), Qt::CaseInsensitive) || name == QLatin1String("Memo1");
}

// One Cyrillic text that was found, with the widget's path and the kind of text in Where.
struct TShown {
    QString Where;
    QString Text;
};

// Collects every Cyrillic text of a window instead of stopping at the first. Window starts the
// walk, and add alone decides what is kept. Russian is not emptied between calls, so a collector
// used for two windows would mix their finds.
class TTextCollector {
public:
    std::vector<TShown> Russian;

    void Window(QWidget* window)
    {
        // Set before anything is added, because add builds its paths relative to this root.
        root_ = window;
        add(window, QStringLiteral("title"), window->windowTitle());
        walk(window);
    }

private:
    /// The widget and everything inside it, except windows of their own (checked as windows).
    void walk(QWidget* w)
    {
        widget(w);
        // Qt counts a menu as a window too, so menus are let through explicitly; without that
        // exception their titles and items would be missed here.
        for (QObject* child : w->children())
            if (auto* c = qobject_cast<QWidget*>(child); c && !(c->isWindow() && !qobject_cast<QMenu*>(c)))
                walk(c);
    }
    // Callers pass any text, empty ones included; the filter is here.
    void add(const QObject* o, const QString& what, const QString& text)
    {
        if (hasCyrillic(text))
            Russian.push_back({widgetName(o, root_) + QStringLiteral(" (") + what + ')', text});
    }
    // Follows submenus by recursion. The first level has depth 0 and depth 4 is the last one read,
    // so a menu that leads back to itself cannot loop for ever.
    void action(const QObject* owner, QAction* a, int depth)
    {
        if (!a || a->isSeparator() || depth > 4)
            return;
        const QString where = QStringLiteral("menu item ") + (a->objectName().isEmpty() ? a->text() : a->objectName());
        add(owner, where, a->text());
        // When no tool tip is set, QAction gives its text without the "&" as the tip: "&File"
        // gives "File". Such a tip is passed on as empty, so one Russian text is not reported
        // twice.
        add(owner, where + QStringLiteral(" tip"),
            a->toolTip() == QString(a->text()).remove('&') ? QString() : a->toolTip());
        add(owner, where + QStringLiteral(" status"), a->statusTip());
        if (QMenu* m = a->menu())
            for (QAction* sub : m->actions())
                action(owner, sub, depth + 1);
    }
    // The checks are separate ifs, not a chain, because a widget can match several: a QSpinBox is
    // also a QAbstractSpinBox and needs both its special value and its prefix and suffix read.
    void widget(QWidget* w)
    {
        add(w, QStringLiteral("tool tip"), w->toolTip());
        add(w, QStringLiteral("status tip"), w->statusTip());
        for (QAction* a : w->actions())
            action(w, a, 0);
        if (auto* l = qobject_cast<QLabel*>(w))
            add(w, QStringLiteral("label"), l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(w, QStringLiteral("button"), b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            add(w, QStringLiteral("group"), g->title());
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) {
                add(w, QStringLiteral("tab"), t->tabText(i));
                add(w, QStringLiteral("tab tip"), t->tabToolTip(i));
            }
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                add(w, QStringLiteral("choice"), c->itemText(i));
        // The contents of the field are data and may be in any language, so they are not read.
        if (auto* e = qobject_cast<QLineEdit*>(w))
            add(w, QStringLiteral("place-holder"), e->placeholderText());
        if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
            add(w, QStringLiteral("special value"), s->specialValueText());
        if (auto* s = qobject_cast<QSpinBox*>(w)) {
            add(w, QStringLiteral("prefix"), s->prefix());
            add(w, QStringLiteral("suffix"), s->suffix());
        }
        if (auto* m = qobject_cast<QMenu*>(w))
            add(w, QStringLiteral("menu"), m->title());
        if (auto* s = qobject_cast<QStatusBar*>(w))
            add(w, QStringLiteral("status"), s->currentMessage());
        // Editable text belongs to the user, so read-only views alone are checked.
        if (auto* p = qobject_cast<QPlainTextEdit*>(w); p && p->isReadOnly() && !isLogView(w))
            add(w, QStringLiteral("text"), p->toPlainText());
        if (auto* t = qobject_cast<QTextEdit*>(w); t && t->isReadOnly() && !isLogView(w))
            add(w, QStringLiteral("text"), t->toPlainText());
        // Reads the model, not the painted view, so cells scrolled out of sight are checked as
        // well. In a tree this covers the top-level rows.
        if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
            const QAbstractItemModel* m = v->model();
            // The caps keep a large table from slowing the test: at most 200 by 40, or 8000 cells.
            const int rows = std::min(m->rowCount(), 200);
            const int cols = std::min(m->columnCount(), 40);
            for (int c = 0; c < cols; ++c) {
                // Headers are read even when the table has no rows.
                add(w, QStringLiteral("header"), m->headerData(c, Qt::Horizontal).toString());
                add(w, QStringLiteral("header tip"), m->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString());
            }
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    add(w, QStringLiteral("cell %1,%2").arg(r).arg(c), m->index(r, c).data().toString());
        }
    }
    const QObject* root_ = nullptr;
};

// Window is null both when the window never opened and when it has been deleted since, so it must
// be tested before use.
struct TOpenWindow {
    QString Name;
    QPointer<QWidget> Window;
    /// The window takes the user's font (MainFont, MainFontSize).
    bool MainFont = true;
};

// Sets up the program's folder and settings in the constructor; openAll then opens the windows,
// and each test inspects the list it returns. The tests close the timed progress window themselves
// with ProgressClose.
struct EveryWindowFixture : ::testing::Test {
    TestWorkDir dir;
    FakeAutostart autostart;

    EveryWindowFixture()
    {
        // The copy below would fail if the file were already there.
        QFile::remove(dir.File("Marrowind.mld"));
        // EXPECT is used because googletest's ASSERT macros return from the function and do not
        // compile in a constructor.
        EXPECT_TRUE(
            QFile::copy(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"), dir.File("Marrowind.mld")));
        // Lang=1 has to agree with the SetDictionaryLang call below. The file is written before
        // the ini objects are created on it.
        dir.Write("Marrowind.ini", "[Main]\nLang=1\nSymCheck=2\nTSCheck=0\nRTDCheck=0\nFirstRun=0\n");
        dir.Context().MainIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.ini"));
        dir.Context().SymIni = std::make_unique<TMVIniFile>(dir.File("Marrowind.sym"));
        dir.Context().NoBrowser = -1;
        // As the program starts: the dictionary, the language of the run, the settings.
        LoadDictionary();
        SetDictionaryLang(1);
        InitConfig();
    }

    /// The top-level window of class T that is not one of the known ones.
    template <typename T> static T* newTopLevel(const std::vector<TOpenWindow>& known)
    {
        // Some openers do not return their window, so it is found by class among the top-level
        // widgets. This works only if windows opened earlier are already in the list, which is why
        // openAll adds each one straight after opening it. Null means that no new one appeared.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<T*>(w)) {
                bool seen = false;
                for (const TOpenWindow& k : known)
                    seen = seen || k.Window == w;
                if (!seen)
                    return t;
            }
        return nullptr;
    }

    /// Opens every window the way the program does and returns them (the main window first).
    std::vector<TOpenWindow> openAll(TfrmMain& main)
    {
        std::vector<TOpenWindow> out;
        // The dialogs and the fake prompt are installed before the first timer pass, so they are
        // in place for whatever the start asks.
        InstallShellDialogs(&main);
        FakePrompt::Install(dir.Context());
        main.InitLang();
        main.sSkinManagerAfterChange();
        main.show();
        main.Control().TimerPass(); // the start: services loaded, panels made
        out.push_back({QStringLiteral("main window"), &main});

        main.mnuConfigClick();
        out.push_back({QStringLiteral("settings dialog"), main.ConfigDialog()});
        out.push_back({QStringLiteral("about box"), ::mnuAbouteClick(&main)});

        // The panel is made by the timer pass above, so this cannot be moved before it.
        if (main.ServicesPanel()) {
            main.ServicesPanel()->AddNew();
            out.push_back({QStringLiteral("add-service dialog"), newTopLevel<TfrmService>(out)});
        } else {
            ADD_FAILURE() << "no services panel after the start";
        }

        IProgressView& plain = AppContext().Windows.ProgressWindows().PlainProgress();
        plain.ShowAt(TProgressPlace::User);
        out.push_back({QStringLiteral("progress window"), newTopLevel<TfrmProgress>(out)});
        // Kept in the fixture because the window works on this data after openAll has returned.
        progress_ = std::make_unique<TProgressData>();
        ProgressOpen(*progress_, QStringLiteral("Database check"), true);
        out.push_back({QStringLiteral("progress window with times"), newTopLevel<TProgressFrm>(out)});

        out.push_back({QStringLiteral("GlobalServer dialog"), OpenGsDialog(&main)});

        // The settings window of every service type the catalogue offers.
        TsrTS* ts = nullptr;
        // Fills the catalogue that the loop below goes through.
        MakeServiceListCorp();
        for (const auto& e : ServiceCatalog().ServiceTypeList) {
            // A type with no registered class cannot be created, so it is left out and is not a
            // failure.
            if (!FindServiceClass(e->SClass))
                continue;
            TService* s = nullptr;
            // A service already loaded at the start is reused, and a new one is added only when
            // there is none.
            for (TService* existing : Services().ServiceList)
                if (ServiceClassName(existing).compare(e->SClass, Qt::CaseInsensitive) == 0)
                    s = existing;
            if (!s)
                s = AddNewService(e->SClass, e->ClName);
            if (!s) {
                ADD_FAILURE() << "no service of " << e->SClass.toStdString();
                continue;
            }
            // The first TradeStation service is remembered for the start question after the loop.
            if (!ts)
                ts = dynamic_cast<TsrTS*>(s);
            s->MakeForm();
            QWidget* form = s->fm ? qobject_cast<QWidget*>(s->fm->FormObject()) : nullptr;
            if (form)
                form->show();
            // Added even when the form is null, so the language test reports it as not opened.
            out.push_back({QStringLiteral("settings window of ") + e->ClName, form});
        }
        if (ts)
            out.push_back({QStringLiteral("TradeStation start question"), ShowTsStartDialog(*ts)});

        ShowFlyWindow(true, &main);
        // The floating window's own font is its grid's (Marrowind.frm); its frame takes the
        // user's font.
        out.push_back({QStringLiteral("floating window"), FlyWindow()});

        TMessageForm* message = CreateMessageDialog2(
            QStringLiteral("Delete the service?"), mtConfirmation, mbYesNo, nullptr, false, QString(), &main);
        message->show();
        // The false exempts the message dialog from the font test.
        out.push_back({QStringLiteral("message dialog"), message, false});
        return out;
    }

    std::unique_ptr<TProgressData> progress_;
};

} // namespace

TEST_F(EveryWindowFixture, EveryWindowShowsNoRussianInTheEnglishInterface)
{
    TfrmMain main(nullptr, &autostart);
    const std::vector<TOpenWindow> windows = openAll(main);
    for (const TOpenWindow& w : windows) {
        // A window that did not open is a failure, yet the remaining windows are still checked.
        if (!w.Window) {
            ADD_FAILURE() << w.Name.toStdString() << ": did not open";
            continue;
        }
        // A new collector for each window, so its finds are reported under the right name.
        TTextCollector texts;
        texts.Window(w.Window);
        for (const TShown& s : texts.Russian)
            ADD_FAILURE() << w.Name.toStdString() << ": " << s.Where.toStdString() << " shows \""
                          << s.Text.left(120).toStdString() << '"';
    }
    ProgressClose(*progress_);
}

TEST_F(EveryWindowFixture, EveryWindowTakesTheUsersFontAfterChangeMainFont)
{
    TfrmMain main(nullptr, &autostart);
    const std::vector<TOpenWindow> windows = openAll(main);
    TAppContext& ctx = dir.Context();
    ctx.MainFont = QStringLiteral("DejaVu Serif");
    ctx.MainFontSize = 13;
    // Called with every window already open, so the test shows that existing windows are updated,
    // not just those created later. The call takes no arguments, so the context has to hold the
    // new font first.
    main.ChangeMainFont();
    for (const TOpenWindow& w : windows) {
        // Missing windows are passed over here because the language test reports them.
        if (!w.Window || !w.MainFont)
            continue;
        EXPECT_EQ(w.Window->font().family().toStdString(), "DejaVu Serif") << w.Name.toStdString();
        EXPECT_EQ(w.Window->font().pointSize(), 13) << w.Name.toStdString();
    }
    ProgressClose(*progress_);
}
