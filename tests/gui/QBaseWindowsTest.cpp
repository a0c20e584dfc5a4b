// The quote database's windows on the offscreen platform: the database window on a seeded store
// (editor, chart, refused edits, delete page), the export task list and task dialog, the
// check-list dialog's presets and the one-symbol picker.
#include "HistoryServerSim.h"
#include "gui/charts/fm_ChartEditor.h"
#include "gui/qbase/fm_BaseExport.h"
#include "gui/qbase/fm_QBase.h"
#include "gui/qbase/fm_QBaseAscii.h"
#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_ProgressForm.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_IniFiles.h"
#include "model/mn_TopForms.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseAscii.h"
#include "qbase/sr_QBaseImportRun.h"
#include "shell/mn_Lang.h"
#include "support/FakePlatform.h"
#include "support/FakePrompt.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCandlestickSeries>
#include <QCandlestickSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>

namespace {

// Looks for a UTF-16 unit in the range U+0400 to U+04FF, the Cyrillic block. An empty string gives
// false, so a caller that wants to know whether a message was given must check that separately.
bool hasCyrillic(const QString& s)
{
    for (const QChar c : s) {
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    }
    return false;
}

// Fixture of every test here. It adds the service windows, a recording prompt and two symbols with
// fixed rounding to the work folder and services of HistoryFixture. The open helpers return raw
// window pointers; many tests delete their window at the end, while the service behind it still
// exists.
class QBaseWindows : public HistoryFixture {
protected:
    // The base fixture is complete before the initialiser list runs, so wd can already hand out
    // its context. The prompt goes in before any window is made, and a test then reads the
    // messages from prompt.Requests instead of facing a dialog.
    QBaseWindows()
        : prompt(FakePrompt::Install(wd.Context()))
    {
        InstallServiceForms();
        // The tests compare price cells as text with four decimals, such as 1.1011, so the
        // rounding must be set before a window formats its first price.
        for (int id : {EUR, GBP}) {
            TSymbolBasic* s = AppContext().Symbols().SymbolByID(id);
            s->SetRound(4);
            s->DMName = s->UpperName();
        }
    }
    // Runs before the base fixture's destructor, so the form factory is already cleared when the
    // base takes down what it owns.
    ~QBaseWindows() override { Services().FormFactory = nullptr; }

    // Starts the database service, seeds it and makes its window. The bars are stored before
    // MakeForm, so the symbol list has its first and last days from the start. The result is null
    // when the form made is not a TfrmQBase; hd keeps the service for checks on the store.
    TfrmQBase* openDatabaseWindow()
    {
        Services().NewServiceFormClass = QStringLiteral("TfrmQBase");
        hd = startService();
        // Five EURUSD minutes from 10:01 to 10:05 that differ only in High: 1.1010 + m / 10000
        // gives 1.1011 for the first and 1.1015 for the last. A High of 1.1013 therefore
        // identifies the bar of 10:03.
        for (int m = 1; m <= 5; ++m)
            hd->QBase()->Put(EUR, At(2024, 3, 11, 10, m), 1.1000f, 1.1010f + m / 10000.0f, 1.0990f, 1.1005f);
        hd->MakeForm();
        return dynamic_cast<TfrmQBase*>(hd->fm);
    }

    /// The ASCII export service beside a working History Database (its window made when asked).
    TSrQBaseAscii* exportService(bool withWindow = false)
    {
        startService();
        // The form class is named after the database service has started and before the export
        // service is constructed, so in this helper it can concern only the latter.
        if (withWindow)
            Services().NewServiceFormClass = QStringLiteral("TfrmQBaseAscii");
        // The id must be in place when the constructor runs. MakeForm comes last, when the service
        // is already in the list. hd is not set here; a test that needs the database service
        // fetches it with SrQBase().
        Services().NewServiceID = 9;
        auto* ex = new TSrQBaseAscii;
        Services().Add(ex);
        if (withWindow)
            ex->MakeForm();
        return ex;
    }

    /// The editor page of the database window on Monday 11 March 2024, EURUSD selected.
    TfrmQBase* openEditor()
    {
        // Builds on the seeded window and then does what a user would do. The symbol is chosen
        // before the day, and the window has its size before the chart is used, because mouse
        // tests turn candle positions into pixels.
        TfrmQBase* f = openDatabaseWindow();
        f->show();
        f->resize(1000, 720);
        f->Page->setCurrentWidget(f->TabEditor);
        f->SymList->setCurrentItem(f->SymList->topLevelItem(0));
        f->Calendar->setSelectedDate(QDate(2024, 3, 11));
        return f;
    }
    /// Saves a picture of a window when MARROWIND_SHOTS names a folder (to look at them).
    static void shot(QWidget* w, const char* name)
    {
        // Without the variable nothing is written, so a normal run leaves no pictures. The folder
        // is created when it is missing.
        const QString dir = qEnvironmentVariable("MARROWIND_SHOTS");
        if (!dir.isEmpty() && QDir().mkpath(dir))
            w->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
    /// The interface in English with the shipped dictionary.
    void english()
    {
        // The tests using this call it before they make a window, so the texts are translated from
        // the start. A failed ASSERT in a helper returns only from the helper; the calling test
        // would go on with the interface language it had.
        QFile shipped(QStringLiteral(MARROWIND_SOURCE_DIR "/resources/Marrowind.mld"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        wd.Write("Marrowind.mld", shipped.readAll());
        LoadDictionary();
        SetDictionaryLang(1);
    }

    // Holds the messages shown so far, newest last. Answers can be set ahead with Answer or given
    // to an open question with AnswerShown.
    FakePrompt& prompt;
    // Null until openDatabaseWindow or the test itself starts the service and stores it here.
    TSrQBase* hd = nullptr;
};

// Follows one row of input through refusal, correction and storing, then repeats the refusal for a
// wrong day and for an existing row. Columns run time, Open, High, Low, Close, so column 4 is
// Close.
TEST_F(QBaseWindows, NewRecordRowAddsABarAndMarksARefusedField)
{
    TfrmQBase* f = openEditor();
    ASSERT_EQ(f->Grid->rowCount(), 5);
    // The new row proposes the minute after the selected bar.
    f->Grid->selectRow(2);
    // Row 2 is the third seeded bar, 10:03. The times are compared in whole milliseconds, not as
    // raw date values.
    ASSERT_EQ(DateTimeToMs(f->SelBarDT), DateTimeToMs(At(2024, 3, 11, 10, 3)));
    // The proposal is simply the selected bar plus one minute. Here it is 10:04, although that
    // minute already holds a bar.
    f->ResetNewBar();
    EXPECT_EQ(f->NewBar->item(0, 0)->text(), QStringLiteral("11.03.24 10:04"));
    // A time without a date is enough: the bar is later stored at 10:30 on the day shown, 11
    // March.
    f->NewBar->item(0, 0)->setText(QStringLiteral("10:30"));
    f->NewBar->item(0, 1)->setText(QStringLiteral("1.1000"));
    f->NewBar->item(0, 2)->setText(QStringLiteral("1.1010"));
    f->NewBar->item(0, 3)->setText(QStringLiteral("1.0990"));
    // Close above High: refused at its cell, nothing stored, the typed values kept.
    f->NewBar->item(0, 4)->setText(QStringLiteral("1.2000"));
    // No button is pressed. Filling the last of the five cells is what submits the row, and the
    // wait gives the event loop time to deliver the refusal.
    ASSERT_TRUE(waitFor([&] { return !prompt.Requests.isEmpty(); }));
    EXPECT_TRUE(prompt.Requests.last().Text.contains(QStringLiteral("Close")))
        << prompt.Requests.last().Text.toStdString();
    // The refused field becomes the current cell and carries the message as its tooltip, so the
    // user sees where to mend it.
    EXPECT_EQ(f->NewBar->currentColumn(), 4);
    EXPECT_EQ(f->NewBar->item(0, 4)->toolTip(), prompt.Requests.last().Text);
    EXPECT_EQ(f->NewBar->item(0, 4)->text(), QStringLiteral("1.2000"));
    // A minute without a bar reads back with an Open of zero, which is how these tests recognise
    // that nothing was stored.
    EXPECT_EQ(storedMinute(*hd, EUR, At(2024, 3, 11, 10, 30)).O, 0.0f);
    EXPECT_EQ(f->Grid->rowCount(), 5);
    shot(f, "qbase-new-row-refused");
    // Mended: the new bar is stored and shown, the row proposes the next minute.
    f->NewBar->item(0, 4)->setText(QStringLiteral("1.1005"));
    // Correcting the one bad cell submits the row again. The other four values were kept, so
    // nothing else has to be typed.
    ASSERT_TRUE(waitFor([&] { return f->Grid->rowCount() == 6; }));
    EXPECT_FLOAT_EQ(storedMinute(*hd, EUR, At(2024, 3, 11, 10, 30)).C, 1.1005f);
    // 10:30 comes after the seeded 10:05, so the new bar takes the last row, index 5. The entry
    // row then moves on to 10:31 with its prices cleared.
    EXPECT_EQ(f->Grid->item(5, 0)->text(), QStringLiteral("11.03.24 10:30"));
    EXPECT_EQ(f->NewBar->item(0, 0)->text(), QStringLiteral("11.03.24 10:31"));
    EXPECT_TRUE(f->NewBar->item(0, 1)->text().isEmpty());
    // A time outside the day is refused at the time cell by the button.
    f->NewBar->item(0, 0)->setText(QStringLiteral("12.03.24 10:00"));
    // The prices are still empty at this point, yet the refusal concerns the time, so the time is
    // the first field to be complained about.
    f->cmdAddBar->click();
    EXPECT_EQ(f->NewBar->currentColumn(), 0);
    EXPECT_TRUE(prompt.Requests.last().Text.contains(QStringLiteral("дня")));
    // An existing row refused at its field: the value reloaded and the cell marked.
    f->Grid->item(1, 4)->setText(QStringLiteral("1.5"));
    // A Close of 1.5 lies above the bar's High of 1.1012. The old text returns through a reload
    // that may come later than the edit, hence the wait before the cell is examined.
    ASSERT_TRUE(waitFor([&] { return f->Grid->item(1, 4)->text() == QStringLiteral("1.1005"); }));
    EXPECT_EQ(f->Grid->currentRow(), 1);
    EXPECT_EQ(f->Grid->currentColumn(), 4);
    EXPECT_FALSE(f->Grid->item(1, 4)->toolTip().isEmpty());
    delete f;
}

// Drives the chart with real mouse events. Plain click, Ctrl with a click and double click lead to
// the grid row, the chart editor and the bar editor, and each step also checks that the other
// editors stayed closed where that matters.
TEST_F(QBaseWindows, CtrlClickOpensTheChartEditorAndADoubleClickTheBarEditorWhichTellsARefusedValue)
{
    TfrmQBase* f = openEditor();
    auto* series = qobject_cast<QCandlestickSeries*>(f->ChartView->chart()->series().value(0));
    ASSERT_NE(series, nullptr);
    // The chart gets its layout from the event loop. Mapping a candle before the plot area has a
    // real width would give a pixel that does not lie on it.
    ASSERT_TRUE(waitFor([&] { return f->ChartView->chart()->plotArea().width() > 50; }));
    // The pointer on the third candle (the bar ending 10:03).
    QCandlestickSet* third = series->sets()[2];
    // Three steps lead from a price to a pixel: series value to chart coordinates, chart to scene,
    // scene to view. The point used is the top of the candle, time 10:03 and High 1.1013.
    const QPointF inChart = f->ChartView->chart()->mapToPosition(QPointF(third->timestamp(), third->high()), series);
    const QPoint at = f->ChartView->mapFromScene(f->ChartView->chart()->mapToScene(inChart));
    QTest::mouseMove(f->ChartView->viewport(), at);
    // Moving the pointer is enough to select the bar and to put its time, Open and High at the
    // start of the chart title; no click has happened yet.
    EXPECT_EQ(DateTimeToMs(f->SelBarDT), DateTimeToMs(At(2024, 3, 11, 10, 3)));
    EXPECT_TRUE(f->ChartView->chart()->title().startsWith(QStringLiteral("10:03 1.1000, 1.1013")))
        << f->ChartView->chart()->title().toStdString();
    // A plain click selects the bar's row; Ctrl with a button opens the chart editor, which
    // takes the keyboard and changes the candle chart's look at once.
    QTest::mouseClick(f->ChartView->viewport(), Qt::LeftButton, {}, at);
    // The plain click moves the grid to the same bar, index 2, and opens neither editor.
    EXPECT_EQ(f->Grid->currentRow(), 2);
    EXPECT_EQ(f->ChartEditor(), nullptr);
    EXPECT_EQ(f->BarEditor(), nullptr);
    // The two passes use different colours. With the same colour the second pass would succeed on
    // what the first one left behind, even if the right button's editor changed nothing.
    for (const auto& [button, colour] : {std::pair{Qt::LeftButton, 0x336699u}, std::pair{Qt::RightButton, 0x996633u}}) {
        QTest::mouseClick(f->ChartView->viewport(), button, Qt::ControlModifier, at);
        TChartEditor* chartEditor = f->ChartEditor();
        ASSERT_NE(chartEditor, nullptr) << button;
        EXPECT_TRUE(chartEditor->isVisible());
        EXPECT_EQ(f->BarEditor(), nullptr) << "Ctrl opens no bar editor";
        EXPECT_TRUE(AppContext().Windows.TopFormList.Contains(chartEditor));
        // A window system may activate a window some time after it is shown, so the check allows
        // up to five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == chartEditor; }, 5000));
        // The change reaches the chart without any confirmation. QColor built from a QRgb ignores
        // the alpha byte, so 0x336699 compares as an opaque colour.
        ASSERT_TRUE(chartEditor->SetField(QStringLiteral("Color"), uint(colour)));
        EXPECT_EQ(f->ChartView->chart()->backgroundBrush().color(), QColor(QRgb(colour)));
        chartEditor->close();
        // Lets the events posted by closing run before the list of top windows is checked, and
        // before the next pass asks for an editor again.
        QTest::qWait(0);
        EXPECT_FALSE(AppContext().Windows.TopFormList.Contains(chartEditor));
    }
    // A double click on a candle opens the bar editor of that bar.
    QTest::mouseDClick(f->ChartView->viewport(), Qt::LeftButton, {}, at);
    // The double click finds its bar from the pointer, so the editor must show 10:03 and the High
    // of that candle.
    TfrmQBaseBar* e = f->BarEditor();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isVisible());
    EXPECT_TRUE(AppContext().Windows.TopFormList.Contains(e));
    EXPECT_EQ(e->edTime->text(), QStringLiteral("11.03.24 10:03"));
    // The time identifies a stored bar and is locked here; the editor for a new bar, opened
    // further down, lets it be changed.
    EXPECT_TRUE(e->edTime->isReadOnly());
    EXPECT_EQ(e->edHigh->text(), QStringLiteral("1.1013"));
    // High below Open: told beside the box, the dialog stays, the minute unchanged.
    e->edHigh->setText(QStringLiteral("1.0995"));
    // 1.0995 is below the Open of 1.1000. The error text names Open and the Open box is marked,
    // although High was the value typed.
    e->cmdOk->click();
    EXPECT_TRUE(e->isVisible());
    EXPECT_FALSE(e->lbError->isHidden());
    EXPECT_TRUE(e->lbError->text().contains(QStringLiteral("Open")));
    EXPECT_FALSE(e->edOpen->styleSheet().isEmpty());
    EXPECT_FLOAT_EQ(storedMinute(*hd, EUR, At(2024, 3, 11, 10, 3)).H, 1.1013f);
    shot(e, "qbase-chart-editor-refused");
    shot(f, "qbase-editor");
    e->edHigh->setText(QStringLiteral("1.1050"));
    e->cmdOk->click();
    // The same dialog accepts a corrected value. Storing it closes the dialog and refreshes the
    // grid, and the refresh must leave row 2 selected.
    EXPECT_FLOAT_EQ(storedMinute(*hd, EUR, At(2024, 3, 11, 10, 3)).H, 1.1050f);
    EXPECT_FALSE(e->isVisible());
    EXPECT_EQ(f->Grid->item(2, 2)->text(), QStringLiteral("1.1050"));
    EXPECT_EQ(f->Grid->currentRow(), 2);
    // Ctrl with a button left of every candle: a new bar at the pointer's minute.
    TfrmQBaseBar* n = f->OpenBarEditor(At(2024, 3, 11, 9, 40));
    // The editor is opened directly for 09:40. No bar is stored at that minute, so the dialog
    // offers a new one with an editable time.
    ASSERT_NE(n, nullptr);
    EXPECT_FALSE(n->edTime->isReadOnly());
    EXPECT_EQ(n->edTime->text(), QStringLiteral("11.03.24 09:40"));
    n->edOpen->setText(QStringLiteral("1.1"));
    n->edHigh->setText(QStringLiteral("1.2"));
    n->edLow->setText(QStringLiteral("1.0"));
    n->edClose->setText(QStringLiteral("1.1"));
    // The prices may be typed with fewer decimals than the grid shows. They satisfy the order
    // rule: Low 1.0, Open and Close 1.1, High 1.2.
    EXPECT_TRUE(n->Apply());
    ASSERT_TRUE(waitFor([&] { return f->Grid->rowCount() == 6; }));
    // 09:40 is earlier than every seeded bar, so it takes row 0 and the others move down by one.
    EXPECT_EQ(f->Grid->item(0, 0)->text(), QStringLiteral("11.03.24 09:40"));
    delete f;
}

// Texts are written in Russian in the program and translated for display. The test checks both
// directions: what the user reads, and that a translated choice is still understood as the right
// value.
TEST_F(QBaseWindows, EnglishInterfaceTranslatesTheTaskDialogPickersAndEditor)
{
    english();
    startService();
    Services().NewServiceID = 9;
    auto* ex = new TSrQBaseAscii;
    Services().Add(ex);
    // Taken before the dialog opens, so the later check is on one added task and not on the number
    // of default ones.
    const size_t tasks = ex->HTaskList.size();
    // Index -1 makes the dialog work on a new task; a valid index, as used further down, opens
    // that existing task.
    auto* d = new TfrmBaseExport(ex, -1, nullptr);
    d->show();
    EXPECT_TRUE(AppContext().Windows.TopFormList.Contains(d));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Task settings"));
    EXPECT_EQ(d->WeekEnd->text(), QStringLiteral("Include Sunday data"));
    EXPECT_EQ(d->TimeType->itemText(0), QStringLiteral("Local"));
    // The ampersand belongs to the translated text. Qt takes the letter after it as the button's
    // shortcut.
    EXPECT_EQ(d->cmdCancel->text(), QStringLiteral("Ca&ncel"));
    EXPECT_EQ(d->lbFile->text().left(4), QStringLiteral("File"));
    QMenu* pop = d->List->findChild<QMenu*>(QStringLiteral("popSymSelect"));
    ASSERT_NE(pop, nullptr);
    EXPECT_EQ(pop->actions().value(0)->text(), QStringLiteral("Select all"));
    // Mended: the translated "Day" is read as the day interval.
    ASSERT_GE(d->Interval->findText(QStringLiteral("Day")), 0);
    d->Interval->setCurrentText(QStringLiteral("Day"));
    // Choosing the day interval also locks the time type and changes the suggested file name to
    // its daily form.
    EXPECT_FALSE(d->TimeType->isEnabled());
    EXPECT_EQ(d->filename->text(), QStringLiteral("%Symbol%-Daily.txt"));
    d->List->item(0)->setCheckState(Qt::Checked);
    shot(d, "task-dialog-english");
    EXPECT_TRUE(d->Ok());
    ASSERT_EQ(ex->HTaskList.size(), tasks + 1);
    // The task stores the interval as a number, so the language in which it was chosen leaves no
    // trace in it.
    EXPECT_EQ(ex->HTaskList.back()->Interval, HistoryDay);
    // The closing may finish in the event loop, so the test waits before it checks that the dialog
    // has left the list of top windows.
    ASSERT_TRUE(waitFor([&] { return !d->isVisible(); }));
    EXPECT_FALSE(AppContext().Windows.TopFormList.Contains(d));
    // The stored day interval is shown translated again.
    auto* again = new TfrmBaseExport(ex, int(ex->HTaskList.size()) - 1, nullptr);
    EXPECT_EQ(again->Interval->currentText(), QStringLiteral("Day"));
    // IntervalText gives the Russian word while the box shows the English one, so code that works
    // with IntervalText does not depend on the interface language.
    EXPECT_EQ(again->IntervalText(), QStringLiteral("День"));
    // A refusal speaks English.
    again->HistoryLen->setText(QStringLiteral("0"));
    // A length of 0 is refused. Calling Ok directly works although this dialog was never shown.
    EXPECT_FALSE(again->Ok());
    EXPECT_FALSE(hasCyrillic(prompt.Requests.last().Text)) << prompt.Requests.last().Text.toStdString();
    delete again;
    delete d;

    // The pickers.
    TfrmSelect sel(nullptr, false);
    // The title is set in Russian and read back in English after show, so a caller can pass the
    // program's own text.
    sel.setWindowTitle(QStringLiteral("Выберите символ"));
    sel.show();
    EXPECT_EQ(sel.windowTitle(), QStringLiteral("Choose a symbol"));
    EXPECT_EQ(sel.popSymSelect->actions().value(1)->text(), QStringLiteral("Deselect all"));
    EXPECT_EQ(sel.cmdCancel->text(), QStringLiteral("Ca&ncel"));
    EXPECT_TRUE(AppContext().Windows.TopFormList.Contains(&sel));
    // Hiding is enough to take the dialog out of the list. That matters for an object on the
    // stack, whose address must not stay there after the test ends.
    sel.hide();
    EXPECT_FALSE(AppContext().Windows.TopFormList.Contains(&sel));
    TSymbolPickerDialogs pickers(nullptr);
    QString title;
    bool onTop = false;
    std::vector<std::optional<int>> answers;
    // the picker opens at once and answers when the user acts
    pickers.SelectSymbol([&answers](std::optional<int> id) { answers.push_back(id); });
    // SelectSymbol returns no dialog, so the picker is found among the visible top-level windows.
    // The loop walks a copy of Qt's list, so rejecting a dialog inside it does not disturb the
    // iteration.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<TfrmSelectSym*>(w); p && p->isVisible()) {
            title = p->windowTitle();
            onTop = AppContext().Windows.TopFormList.Contains(p);
            shot(p, "symbol-picker-english");
            p->reject();
        }
    // Rejecting must answer exactly once, and with nullopt rather than with some default symbol.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_EQ(title, QStringLiteral("Choose a symbol"));
    EXPECT_TRUE(onTop);
}

// Checks the same translation for the database window and for the bar editor, including an error
// text that has a field name put into it.
TEST_F(QBaseWindows, EnglishDatabaseWindowAndChartEditor)
{
    english();
    TfrmQBase* f = openEditor();
    EXPECT_EQ(f->Page->tabText(f->Page->indexOf(f->TabEditor)), QStringLiteral("Editor"));
    EXPECT_EQ(f->cmdAddBar->text(), QStringLiteral("Add bar"));
    EXPECT_EQ(f->cmdDeleteBar->text(), QStringLiteral("Delete bar"));
    EXPECT_TRUE(AppContext().Windows.TopFormList.Contains(f));
    shot(f, "qbase-editor-english");
    // A moment inside a minute, not only its exact end, is accepted as the place to open the
    // editor.
    TfrmQBaseBar* e = f->OpenBarEditor(At(2024, 3, 11, 10, 2, 30));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->windowTitle().startsWith(QStringLiteral("Bar editor")));
    EXPECT_EQ(e->cmdCancel->text(), QStringLiteral("Ca&ncel"));
    e->edLow->setText(QStringLiteral("0"));
    // A price of zero counts as not filled in. The whole sentence is compared, so both the text
    // and the field name in it must be right.
    EXPECT_FALSE(e->Apply());
    EXPECT_EQ(e->lbError->text(), QStringLiteral("The Low field is not filled in correctly."));
    delete f;
}

// Walks through the window on one seeded store: display, a refused edit, a stored edit, an empty
// day, a missing import and the delete page. The steps build on each other, since the High changed
// here and the messages gathered remain for the later ones.
TEST_F(QBaseWindows, DatabaseWindowShowsEditsAndRefusesOnSeededStore)
{
    TfrmQBase* f = openDatabaseWindow();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(QBaseHooks().QBaseWindow, f);
    // One row per symbol, whether it has bars or not. GBPUSD has none yet and shows a dash in
    // place of its first day.
    ASSERT_EQ(f->SymList->topLevelItemCount(), 2);
    EXPECT_EQ(f->SymList->topLevelItem(0)->text(1), QStringLiteral("11.03.24"));
    EXPECT_EQ(f->SymList->topLevelItem(1)->text(1), QStringLiteral("-"));
    f->show();
    f->SymList->setCurrentItem(f->SymList->topLevelItem(0));
    f->Calendar->setSelectedDate(QDate(2024, 3, 11));
    ASSERT_EQ(f->Grid->rowCount(), 5);
    // Row 0 is the bar of 10:01, whose High is 1.1010 + 0.0001.
    EXPECT_EQ(f->Grid->item(0, 2)->text(), QStringLiteral("1.1011"));
    auto* series = qobject_cast<QCandlestickSeries*>(f->ChartView->chart()->series().value(0));
    ASSERT_NE(series, nullptr);
    ASSERT_EQ(series->count(), 5);
    // Grid and chart are filled from the same bars, so the first candle must open at the price in
    // the first row.
    EXPECT_DOUBLE_EQ(series->sets()[0]->open(), f->Grid->item(0, 1)->text().toDouble());

    // Low above high: the message, and the stored minute unchanged.
    f->Grid->item(1, 3)->setText(QStringLiteral("1.5"));
    // Checked without a wait: for an edit in an existing row the message is there as soon as
    // setText returns. Only the reload of the cell, awaited below, may come later.
    ASSERT_FALSE(prompt.Requests.isEmpty());
    EXPECT_TRUE(prompt.Requests.last().Text.contains(QStringLiteral("High < Low")));
    EXPECT_FLOAT_EQ(storedMinute(*hd, EUR, At(2024, 3, 11, 10, 2)).L, 1.0990f);
    ASSERT_TRUE(waitFor([&] { return f->Grid->rowCount() == 5 && f->Grid->item(1, 3)->text() == "1.0990"; }));
    // A sound edit is stored.
    f->Grid->item(1, 2)->setText(QStringLiteral("1.2000"));
    // The store has the new High at once, while the grid is refreshed afterwards. The wait keeps
    // the next step from running into that refresh.
    EXPECT_FLOAT_EQ(storedMinute(*hd, EUR, At(2024, 3, 11, 10, 2)).H, 1.2f);
    ASSERT_TRUE(waitFor([&] { return f->Grid->rowCount() == 5 && f->Grid->item(1, 2)->text() == "1.2000"; }));

    // Another day has no bars: empty grid and chart.
    f->Calendar->setSelectedDate(QDate(2024, 3, 12));
    // The grid must be emptied, not left with the bars of the day before.
    EXPECT_EQ(f->Grid->rowCount(), 0);

    // Import without the imports installed says so.
    f->cmdImport->click();
    // No import object has been set up in this test, so the command can only tell the user that it
    // is unavailable.
    EXPECT_TRUE(prompt.Requests.last().Text.contains(QStringLiteral("недоступен")));

    // Delete page: nothing ticked is refused; EURUSD ticked deletes its bars only.
    const int before = prompt.Requests.size();
    // Earlier steps have already left messages, so only the increase by one shows that this click
    // was refused.
    f->cmdDeleteData->click();
    ASSERT_EQ(prompt.Requests.size(), before + 1);
    EXPECT_TRUE(prompt.Requests.last().Text.contains(QStringLiteral("ни один символ")));
    f->DelList->item(0)->setCheckState(Qt::Checked);
    f->dtDeleteStart->setDateTime(QDateTime(QDate(2024, 3, 11), QTime(10, 3)));
    f->dtDeleteFinish->setDateTime(QDateTime(QDate(2024, 3, 11), QTime(12, 0)));
    f->cmdDeleteData->click();
    // The button is disabled while the deletion runs and enabled again at its end, which makes it
    // the signal to wait for.
    EXPECT_FALSE(f->cmdDeleteData->isEnabled());
    ASSERT_TRUE(waitFor([&] { return f->cmdDeleteData->isEnabled(); }));
    // The range from 10:03 to 12:00 includes its start, so 10:03, 10:04 and 10:05 go: three bars.
    // The two checks after this one look on either side of the limit, at 10:02 and 10:04.
    EXPECT_TRUE(prompt.Requests.last().Text.contains(QStringLiteral("Всего удалено баров: 3")));
    EXPECT_NE(storedMinute(*hd, EUR, At(2024, 3, 11, 10, 2)).O, 0.0f);
    EXPECT_EQ(storedMinute(*hd, EUR, At(2024, 3, 11, 10, 4)).O, 0.0f);
    delete f;
    // Destroying the window must clear the hook, or other code would be left with a pointer to a
    // freed window.
    EXPECT_EQ(QBaseHooks().QBaseWindow, nullptr);
}

// A task made in the dialog must appear in the service's list and in the table, selected but
// switched off, so it does nothing until the user enables it.
TEST_F(QBaseWindows, TaskListAddsANewTaskDisabledAndSelected)
{
    startService();
    Services().NewServiceFormClass = QStringLiteral("TfrmQBaseAscii");
    Services().NewServiceID = 9;
    auto* ex = new TSrQBaseAscii;
    Services().Add(ex);
    ex->MakeForm();
    auto* f = dynamic_cast<TfrmQBaseAscii*>(ex->fm);
    ASSERT_NE(f, nullptr);
    f->show();
    // The service begins with nine tasks of its own; the numbers 9 and 10 below count from there.
    ASSERT_EQ(f->HTask->rowCount(), 9);
    EXPECT_EQ(f->HTask->item(6, 2)->text(), QStringLiteral("День"));
    EXPECT_EQ(f->HTask->item(0, 0)->text(), QStringLiteral("Выкл"));
    f->cmdAdd->click();
    // The click returns while the dialog is still open, and the window keeps a pointer to it. The
    // test can therefore fill it in like a user.
    ASSERT_TRUE(f->TaskDialog);
    TfrmBaseExport* d = f->TaskDialog;
    EXPECT_EQ(d->filename->text(), QStringLiteral("%Symbol%-60.txt"));
    d->Interval->setCurrentText(QStringLiteral("День"));
    // The day interval forces time type 1 and locks the box, so the stored task must have the same
    // value further down.
    EXPECT_EQ(d->TimeType->currentIndex(), 1);
    EXPECT_FALSE(d->TimeType->isEnabled());
    d->HistoryLen->setText(QStringLiteral("02"));
    d->cmdOk->click();
    // A leading zero is refused, although "02" could be read as the number 2. The task count shows
    // that nothing was added by the refused OK.
    EXPECT_TRUE(prompt.Requests.last().Text.contains(QStringLiteral("Длина истории")));
    EXPECT_EQ(ex->HTaskList.size(), 9u);
    d->HistoryLen->setText(QStringLiteral("20"));
    d->List->item(0)->setCheckState(Qt::Checked);
    d->cmdOk->click();
    ASSERT_EQ(ex->HTaskList.size(), 10u);
    const THTask& t = *ex->HTaskList.back();
    EXPECT_FALSE(t.Enable);
    // The day interval is stored as -1, not as a number of minutes.
    EXPECT_EQ(t.Interval, -1);
    EXPECT_EQ(t.TimeType, 1);
    EXPECT_EQ(f->HTask->rowCount(), 10);
    EXPECT_EQ(f->HTask->currentRow(), 9);
    // The status click switches the task on.
    f->HTaskIndex = 9;
    // A click would first record its row in HTaskIndex; the test sets that field itself and then
    // calls the action.
    f->TaskOn();
    EXPECT_TRUE(ex->HTaskList.back()->Enable);
    delete f;
}

// The export is started while the database service is stopped. It has to start the service, wait
// for it and then carry on by itself, without reporting an error.
TEST_F(QBaseWindows, ExportActiveTasksWaitsForTheStoppedDatabaseToStart)
{
    TSrQBaseAscii* ex = exportService(true);
    TSrQBase* base = SrQBase();
    ASSERT_NE(base, nullptr);
    // Stored before Stop, so the export can only find this bar if the database really comes up
    // again with its data.
    base->QBase()->Put(EUR, At(2024, 3, 11, 10, 1), 1.1000f, 1.1010f, 1.0990f, 1.1005f);
    base->Stop();
    base->SetStartCheck(nullptr); // the real check, on its worker thread
    // The default tasks are removed so that the file and the end of the export belong to the one
    // task built below.
    ex->HTaskList.clear();
    // The task covers symbol 1, EURUSD, from 4 March, in intervals of 60 minutes. The list is
    // written with a comma on both sides of the id, and the folder ends with a slash.
    auto t = std::make_unique<THTask>();
    t->Enable = true;
    t->HistoryType = 0;
    t->Interval = 60;
    t->SymbolList = QStringLiteral(",1,");
    t->TextPath = wd.Path() + QStringLiteral("out/");
    t->TimeType = 1;
    t->IntervalType = 1;
    t->StartDate = At(2024, 3, 4);
    ex->HTaskList.push_back(std::move(t));
    auto* f = dynamic_cast<TfrmQBaseAscii*>(ex->fm);
    ASSERT_NE(f, nullptr);
    f->show();
    // A fixed clock puts the present one day after the stored bar, so the result does not depend
    // on the day on which the test runs.
    wd.Clock().SetLocal(At(2024, 3, 12, 9, 0), 0);
    QTest::mouseClick(f->cmdExport, Qt::LeftButton);
    // Directly after the click the export is only waiting. The comment line must not blame the
    // database for being stopped.
    EXPECT_TRUE(base->StartWait);
    EXPECT_FALSE(ex->FComment.contains(QStringLiteral("History Database")));
    // The file can exist before it is complete, so the wait also requires that the export has
    // ended.
    ASSERT_TRUE(waitFor([&] { return wd.Exists("out/60-min.txt") && !ex->ExportStarted; }));
    EXPECT_EQ(base->Status, 1);
    EXPECT_TRUE(wd.Read("out/60-min.txt").contains("EURUSD,60,20240311,1100"));
    // The minute 10:01 falls in the hour from 10:00 to 11:00, and the line is stamped with the end
    // of that hour, 1100.
    delete f;
}

// MustChecked ties the OK button to the ticks, and the presets in the context menu change many
// ticks at once. The button has to follow those changes too.
TEST_F(QBaseWindows, CheckListDialogPresetsAndMustChecked)
{
    TfrmSelect dlg(nullptr, false);
    dlg.MustChecked = true;
    FillCheckListWidget(dlg.List, SymbolCheckList({EUR}));
    dlg.show();
    EXPECT_TRUE(dlg.cmdOk->isEnabled());
    QList<QAction*> actions = dlg.popSymSelect->actions();
    ASSERT_EQ(actions.size(), SymbolPresetCount);
    // Presets are reached by position, so a new menu entry placed before them would break these
    // indexes. The size check above guards the count.
    actions[1]->trigger(); // "Cнять выделение"
    EXPECT_FALSE(dlg.cmdOk->isEnabled());
    actions[3]->trigger(); // majors
    EXPECT_TRUE(dlg.cmdOk->isEnabled());
    EXPECT_EQ(CheckedIDs(ReadCheckListWidget(dlg.List)), (std::vector<int>{EUR, GBP}));
    // With true as the second argument the presets still exist but only two of them stay visible,
    // so the indexes do not shift.
    TfrmSelect few(nullptr, true);
    int visible = 0;
    for (QAction* a : few.popSymSelect->actions())
        visible += a->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 2);
}

// Covers the ways a request can end: confirmed, closed, replaced by a newer request, cancelled,
// and made with no picker installed. Each request must produce one answer, counted by the size of
// answers.
TEST_F(QBaseWindows, SymbolPickerReturnsOnlyAConfirmedChoice)
{
    TSymbolPickerDialogs pickers(nullptr);
    // Returns the open picker, or null when none is visible. It is called again after each
    // request, since a pointer from an earlier one may no longer be the dialog on screen.
    auto visiblePicker = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfrmSelectSym*>(w); d && d->isVisible())
                return d;
        return static_cast<TfrmSelectSym*>(nullptr);
    };
    std::vector<std::optional<int>> answers;
    auto record = [&answers](std::optional<int> id) { answers.push_back(id); };
    // the call returns with the dialog open; the answer comes when the user acts
    pickers.SelectSymbol(record);
    EXPECT_TRUE(answers.empty());
    TfrmSelectSym* d = visiblePicker();
    ASSERT_NE(d, nullptr);
    // Row 1 is GBPUSD; the answer carries the symbol's id, not its row.
    d->List->setCurrentRow(1);
    d->cmdOk->click();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::optional<int>(GBP));
    pickers.SelectSymbol(record);
    d = visiblePicker();
    ASSERT_NE(d, nullptr);
    // A row is selected but not confirmed. Closing must discard it instead of returning the
    // selected symbol.
    d->List->setCurrentRow(0);
    d->close();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::nullopt);
    // a second request while one is open answers the first "cancelled"
    pickers.SelectSymbol(record);
    // Answer 2 belongs to the first of these two requests and arrives during the second call. The
    // second request stays open until Cancel gives answer 3.
    pickers.SelectSymbol(record);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], std::nullopt);
    visiblePicker()->cmdCancel->click();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[3], std::nullopt);
    // Without a picker the free function answers nullopt at once, so its caller is not left
    // waiting for a reply.
    QBaseHooks().SymbolPicker = nullptr;
    SelectSymbol(record);
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[4], std::nullopt);
}

// The same rule of one answer per request, here for lists with several ticks, and also for a
// dialog that is destroyed instead of closed.
TEST_F(QBaseWindows, NamePickerAnswersTheTickedNamesOnce)
{
    TSymbolPickerDialogs pickers(nullptr);
    auto visibleList = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfrmSelect*>(w); d && d->isVisible())
                return d;
        return static_cast<TfrmSelect*>(nullptr);
    };
    std::vector<std::optional<QStringList>> answers;
    auto record = [&answers](std::optional<QStringList> n) { answers.push_back(n); };
    // With true as the third argument all names begin ticked: OK is enabled at once, and removing
    // one tick leaves the other two.
    pickers.SelectNames(QStringLiteral("Выбор символов"), {"EURUSD", "GBPUSD", "XAUUSD"}, true, record);
    TfrmSelect* d = visibleList();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Выбор символов"));
    EXPECT_TRUE(d->cmdOk->isEnabled());
    d->List->item(1)->setCheckState(Qt::Unchecked);
    d->cmdOk->click();
    ASSERT_EQ(answers.size(), 1u);
    // The names come back in the order in which they were given, without the one in the middle.
    EXPECT_EQ(answers[0], std::optional<QStringList>(QStringList({"EURUSD", "XAUUSD"})));
    // nothing ticked: OK is off; closing answers nullopt
    pickers.SelectNames(QStringLiteral("x"), {"EURUSD"}, true, record);
    d = visibleList();
    ASSERT_NE(d, nullptr);
    d->List->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(d->cmdOk->isEnabled());
    d->close();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::nullopt);
    // a dialog freed unanswered (its owner went) still answers, once
    pickers.SelectSymbols(QStringLiteral("y"), {EUR}, false, false, [&answers](std::optional<std::vector<int>> ids) {
        // This request answers with ids, so the result is reduced to its count to fit the vector
        // of name lists. A nullopt is passed on as it is, which is what the check below depends
        // on.
        answers.push_back(ids ? std::optional<QStringList>(QStringList{QString::number(ids->size())}) : std::nullopt);
    });
    d = visibleList();
    ASSERT_NE(d, nullptr);
    // Neither OK nor Cancel is used, so the answer has to come from the destruction of the dialog.
    // A caller waiting for the reply is released even when the window's owner disappears.
    delete d;
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], std::nullopt);
}

} // namespace

namespace {

/// Saves a window's picture when MARROWIND_TEST_SHOTS names a folder (a look at the windows under
/// Xvfb).
void saveShot(QWidget* w, const QString& name)
{
    // Does nothing for a null window. Unlike the fixture's shot, it does not create the folder, so
    // that has to exist already.
    const QString dir = qEnvironmentVariable("MARROWIND_TEST_SHOTS");
    if (dir.isEmpty() || !w)
        return;
    w->grab().save(dir + QLatin1Char('/') + name);
}

// Gives the first visible top-level window of type T, or null. The order is Qt's, so the result is
// only definite while a single window of that type is open.
template <class T> T* visibleTop()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

// Runs two imports through the window's own command: a file that names its symbols, and one that
// does not and therefore needs the picker. The second starts in the same window, on the same
// import object.
TEST_F(QBaseWindows, ImportCommandRunsASimulatorFileThroughTheCore)
{
    TfrmQBase* f = openDatabaseWindow();
    ASSERT_NE(f, nullptr);
    // With this object made for the service the Import command finds something to work with; in
    // the test without it the same button reports that import is unavailable.
    auto* run = new TQBaseImportRun(*hd);
    TSymbolPickerDialogs pickers(f);
    // The hook points to a local object, so it has to be reset before the test ends.
    QBaseHooks().SymbolPicker = &pickers;
    f->show();
    // a day of MetaStock text as the history server makes it
    THistoryServerSim sim(7);
    sim.Symbols = QStringList{"EURUSD", "GBPUSD"};
    // One day of text, 12 March up to the start of 13 March. The simulator can give the same bars
    // again later, which allows a comparison with the store.
    const QByteArray text = sim.MetaStockText(At(2024, 3, 12), At(2024, 3, 13));
    ASSERT_FALSE(text.isEmpty());
    wd.Write("History/Import/120324.txt", text);
    // Connected before the command is given, so a quick import cannot finish unnoticed.
    QSignalSpy done(run, &TQBaseImportRun::Finished);
    f->cbImport->setCurrentIndex(TQBaseImportRun::fmtMetaStock);
    f->chShowProgressWin->setChecked(true);
    f->cmdImport->click();
    // The click returns with the dialog open as a child of the window. It is found by object name
    // and handled without a nested event loop.
    auto* dlg = f->findChild<QFileDialog*>(QStringLiteral("ImportDialog"));
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->windowTitle().contains(QStringLiteral("History/Import/"))) << dlg->windowTitle().toStdString();
    f->Page->setCurrentWidget(f->TabBase);
    saveShot(f, QStringLiteral("import-0-window.png"));
    saveShot(dlg, QStringLiteral("import-1-dialog.png"));
    dlg->selectFile(wd.File("History/Import/120324.txt"));
    // QFileDialog makes accept protected, while it is public in QDialog. The cast only opens the
    // access; the call is virtual and still runs the file dialog's version.
    static_cast<QDialog*>(dlg)->accept();
    EXPECT_TRUE(run->Importing());
    ASSERT_TRUE(waitFor([&] { return done.count() == 1; }));
    ASSERT_EQ(run->Results().size(), 1u);
    EXPECT_EQ(run->Results()[0].State, TImportJob::Done);
    // A day has 1440 minutes, so more than 1000 bars means that most of a day arrived. The loop
    // below adds one to the simulator's symbol index to get the program's id: index 0 is EURUSD,
    // id 1.
    EXPECT_GT(run->Results()[0].Bars, 1000);
    // the stored bars are the simulator's
    for (const TSimBar& b : sim.Bars(At(2024, 3, 12, 10), At(2024, 3, 12, 10, 5)))
        EXPECT_FLOAT_EQ(storedMinute(*hd, b.Symbol + 1, b.End).C, b.C);
    EXPECT_EQ(hd->FComment, QStringLiteral("Импорт данных завершен."));
    // The folder of the chosen file is remembered relative to the work folder and with
    // backslashes.
    EXPECT_EQ(Services().Ini().ReadString(hd->Sini, "ImportPath", QString()), QStringLiteral("History\\Import\\"));

    // TradeStation: the window stays live while the symbol picker waits for the user
    wd.Write("History/ts.txt", "Date,Time,O,H,L,C\r\n03/14/2024,1001,1.5,1.6,1.4,1.55\r\n");
    // The columns of this file are date, time and four prices. Nothing in it tells the symbol, so
    // the import has to ask.
    f->cbImport->setCurrentIndex(TQBaseImportRun::fmtTradeStation);
    f->cmdImport->click();
    dlg = nullptr;
    // The first file dialog may still exist as a hidden child with the same name, so the visible
    // one is picked out.
    for (QFileDialog* d : f->findChildren<QFileDialog*>(QStringLiteral("ImportDialog")))
        if (d->isVisible())
            dlg = d;
    ASSERT_NE(dlg, nullptr);
    dlg->selectFile(wd.File("History/ts.txt"));
    static_cast<QDialog*>(dlg)->accept();
    ASSERT_TRUE(waitFor([&] { return visibleTop<TfrmSelectSym>() != nullptr; }));
    TfrmSelectSym* pick = visibleTop<TfrmSelectSym>();
    // The import counts as running while it waits for the choice, although nothing is being
    // stored.
    EXPECT_TRUE(run->Importing());
    saveShot(pick, QStringLiteral("import-2-symbol.png"));
    pick->List->setCurrentRow(1);
    pick->cmdOk->click();
    ASSERT_TRUE(waitFor([&] { return done.count() == 2; }));
    // The row dated 03/14/2024 with time 1001 becomes 14 March 10:01, and its last price, 1.55, is
    // the Close. It is stored under GBPUSD because row 1 was chosen.
    EXPECT_FLOAT_EQ(storedMinute(*hd, GBP, At(2024, 3, 14, 10, 1)).C, 1.55f);
    saveShot(f, QStringLiteral("import-3-done.png"));
    QBaseHooks().SymbolPicker = nullptr;
    delete f;
}

// The place of the progress window belongs to the settings of the database service. The database
// window reads it when it is made and writes it back when it closes.
TEST_F(QBaseWindows, ProgressWindowPlaceIsReadAtCreationAndWrittenAtClosing)
{
    // The real progress windows are installed before the form is made, since making the form is
    // what passes the stored place to them.
    AppContext().Windows.SetProgressWindows(std::make_unique<TProgressWindows>());
    auto& windows = dynamic_cast<TProgressWindows&>(AppContext().Windows.ProgressWindows());
    Services().NewServiceFormClass = QStringLiteral("TfrmQBase");
    hd = startService();
    // Written after the service has started, because its section name is needed, and before
    // MakeForm, which reads the keys.
    Services().Ini().WriteInteger(hd->Sini, "ProgressWinTop", 210);
    Services().Ini().WriteInteger(hd->Sini, "ProgressWinLeft", 320);
    Services().Ini().WriteBool(hd->Sini, "ShowProgressWin", false);
    hd->MakeForm();
    auto* f = dynamic_cast<TfrmQBase*>(hd->fm);
    ASSERT_NE(f, nullptr);
    // Left becomes x and Top becomes y. The two values differ, so an exchange of them would be
    // noticed.
    EXPECT_EQ(windows.UserPos(), QPoint(320, 210));
    EXPECT_FALSE(f->chShowProgressWin->isChecked());
    // the user leaves the progress window elsewhere; closing the window keeps the place
    windows.SetUserPos(QPoint(44, 55));
    f->chShowProgressWin->setChecked(true);
    f->show();
    // Closing alone has to write the three keys; the window is not deleted before they are read
    // back.
    f->close();
    EXPECT_EQ(Services().Ini().ReadInteger(hd->Sini, "ProgressWinTop", 0), 55);
    EXPECT_EQ(Services().Ini().ReadInteger(hd->Sini, "ProgressWinLeft", 0), 44);
    EXPECT_TRUE(Services().Ini().ReadBool(hd->Sini, "ShowProgressWin", false));
}

// The list shows the days as they were when it was last filled. Bars stored from elsewhere appear
// after a refresh.
TEST_F(QBaseWindows, BaseRefreshRefreshesTheFirstAndLastDays)
{
    TfrmQBase* f = openDatabaseWindow();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->SymList->topLevelItemCount(), 2);
    EXPECT_EQ(f->SymList->topLevelItem(1)->text(1), QStringLiteral("-"));
    // Both bars go straight into the store, past the window, so only BaseRefresh can bring them
    // into the list.
    hd->QBase()->Put(GBP, At(2024, 3, 12, 10, 1), 1.3f, 1.4f, 1.2f, 1.35f);
    hd->QBase()->Put(EUR, At(2024, 3, 14, 10, 1), 1.3f, 1.4f, 1.2f, 1.35f);
    f->BaseRefresh();
    // A single bar makes 12 March both the first and the last day of GBPUSD. For EURUSD the last
    // day moves on to 14 March.
    EXPECT_EQ(f->SymList->topLevelItem(1)->text(1), QStringLiteral("12.03.24"));
    EXPECT_EQ(f->SymList->topLevelItem(1)->text(2), QStringLiteral("12.03.24"));
    EXPECT_EQ(f->SymList->topLevelItem(0)->text(2), QStringLiteral("14.03.24"));
    // choosing a row refreshes as well, and the choice stays
    f->SymList->setCurrentItem(f->SymList->topLevelItem(1));
    // The refresh caused by the selection must not move the choice back to another row. The symbol
    // is also written to the settings at once, as its id.
    EXPECT_EQ(f->SelectedSymbol(), GBP);
    EXPECT_EQ(Services().Ini().ReadInteger(hd->Sini, "SelSym", 0), GBP);
    delete f;
}

// Whatever the user set in one window must be found in the next one made for the same service,
// whether it was confirmed with Apply or not.
TEST_F(QBaseWindows, WindowKeysSurviveTheWindow)
{
    TfrmQBase* f = openDatabaseWindow();
    f->SymList->setCurrentItem(f->SymList->topLevelItem(1));
    f->cbImport->setCurrentIndex(2);
    f->cmdApply->click();
    EXPECT_EQ(Services().Ini().ReadInteger(hd->Sini, "ImportIndex", 0), 2);
    // The range is changed after the last Apply, so it has to reach the next window without that
    // button.
    f->dtDeleteStart->setDateTime(QDateTime(QDate(2024, 2, 1), QTime(6, 30)));
    f->dtDeleteFinish->setDateTime(QDateTime(QDate(2024, 2, 3), QTime(18, 45)));
    delete f;
    // The service is still the same one; only the window is new, so its fields must be filled from
    // what was saved.
    hd->MakeForm();
    auto* g = dynamic_cast<TfrmQBase*>(hd->fm);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->SelectedSymbol(), GBP);
    EXPECT_EQ(g->cbImport->currentIndex(), 2);
    EXPECT_EQ(g->dtDeleteStart->dateTime(), QDateTime(QDate(2024, 2, 1), QTime(6, 30)));
    EXPECT_EQ(g->dtDeleteFinish->dateTime(), QDateTime(QDate(2024, 2, 3), QTime(18, 45)));
    delete g;
}

// A new file name takes effect only through a restart of the service, and the user may decline
// that. Both answers are tried on the same window.
TEST_F(QBaseWindows, ChangedBaseFileAsksToRestartAndOpensTheNewFile)
{
    TfrmQBase* f = openDatabaseWindow();
    const QString old = hd->BaseFile;
    const QString other = wd.File("Data/other.q1");
    // declined: the service keeps its file
    f->edBaseFile->setText(other + QStringLiteral("'?"));
    // The answer is set before the click, because the question is asked and answered while the
    // command runs.
    prompt.Answer(mrNo);
    f->cmdApply->click();
    ASSERT_FALSE(prompt.Requests.isEmpty());
    EXPECT_EQ(prompt.Requests.last().Text, QStringLiteral("Имя файла базы данных изменено. Перезапустить сервис?"));
    // The characters '? are removed from the typed name, so the box shows the cleaned path.
    // Declining keeps that text in the box but leaves the service on its old file.
    EXPECT_EQ(f->edBaseFile->text(), other);
    EXPECT_EQ(hd->BaseFile, old);
    // accepted: stopped and started on the new file
    prompt.Answer(mrYes);
    // The name still differs from the file in use, so a second Apply asks again without a new
    // edit.
    f->cmdApply->click();
    EXPECT_EQ(hd->BaseFile, other);
    // Status 1 means that the service is running again after the restart, and the new database
    // file exists on disk.
    EXPECT_EQ(hd->Status, 1);
    EXPECT_TRUE(QFileInfo::exists(other));
    delete f;
}

// An exception in a command must not leave the window's handler. It ends as a log line that names
// the window and the command.
TEST_F(QBaseWindows, ImportCommandErrorsNameTheWindow)
{
    // An import that fails as soon as it is asked for its folder, which happens before any dialog
    // or file is needed.
    struct Broken : IHistoryImport {
        QStringList ImportFormats() const override { return {QStringLiteral("x")}; }
        QString ImportFolder(int) const override { throw std::runtime_error("no folder"); }
        void RememberImportFolder(int, const QString&) override { }
        bool Importing() const override { return false; }
        void Import(int, const QStringList&, bool) override { }
    } broken;
    TfrmQBase* f = openDatabaseWindow();
    TMemoryLogSink log;
    AppContext().MainLogSink = &log;
    QBaseHooks().HistoryImport = &broken;
    f->cmdImport->click();
    // Both hooks point to local objects, so they are cleared before the checks and before those
    // objects go out of scope.
    QBaseHooks().HistoryImport = nullptr;
    AppContext().MainLogSink = nullptr;
    // The line consists of the window title, the handler's name and the text of the exception.
    EXPECT_TRUE(log.Lines.join('\n').contains(f->windowTitle() + QStringLiteral(".cmdImportClick: no folder")))
        << log.Lines.join('\n').toStdString();
    delete f;
}

// A task takes its history either by length, mode 0, or from a start date, mode 1. There is no
// separate switch: the field the user touches decides.
TEST_F(QBaseWindows, TaskDialogModeFollowsTheClickedField)
{
    TSrQBaseAscii* ex = exportService();
    auto* d = new TfrmBaseExport(ex, -1, nullptr);
    d->show();
    EXPECT_EQ(d->IntervalType, 0);
    // Kept so the end of the test can show that the clicks changed the mode and not the date.
    const QDate today = d->StartDate->date();
    // a click on the start date, unchanged, gives the history from today
    auto* dateText = d->StartDate->findChild<QLineEdit*>();
    // The text part of a date box is a child line edit that receives the click itself, so the
    // dialog has to react to the child as well as to the box.
    ASSERT_NE(dateText, nullptr);
    QTest::mouseClick(dateText, Qt::LeftButton);
    EXPECT_EQ(d->IntervalType, 1);
    // The field in use is white and the other one grey, which is how the user sees the current
    // mode.
    EXPECT_TRUE(d->StartDate->styleSheet().contains(QStringLiteral("white")));
    EXPECT_TRUE(d->HistoryLen->styleSheet().contains(QStringLiteral("#c0c0c0")));
    shot(d, "task-dialog-from-start-date");
    QTest::mouseClick(d->HistoryLen, Qt::LeftButton);
    EXPECT_EQ(d->IntervalType, 0);
    // Five pixels from the right edge lies the drop-down button, which belongs to the box and not
    // to the line edit. The mode must change on the press already.
    QTest::mousePress(d->StartDate, Qt::LeftButton, {}, QPoint(d->StartDate->width() - 5, d->StartDate->height() / 2));
    EXPECT_EQ(d->IntervalType, 1);
    QTest::mouseRelease(
        d->StartDate, Qt::LeftButton, {}, QPoint(d->StartDate->width() - 5, d->StartDate->height() / 2));
    // The press may have opened the calendar. An open popup would take the following mouse events,
    // so it is closed first.
    QApplication::processEvents();
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    d->List->item(0)->setCheckState(Qt::Checked);
    d->cmdOk->click();
    ASSERT_EQ(ex->HTaskList.size(), 10u);
    EXPECT_EQ(ex->HTaskList.back()->IntervalType, 1);
    EXPECT_EQ(DateTimeToQDate(ex->HTaskList.back()->StartDate), today);
    // typing in the history length gives the history by length again
    auto* again = new TfrmBaseExport(ex, 9, nullptr);
    again->show();
    // The mode comes from the stored task. A single key typed in the length box is enough to
    // switch back to mode 0.
    EXPECT_EQ(again->IntervalType, 1);
    QTest::keyClick(again->HistoryLen, Qt::Key_5);
    EXPECT_EQ(again->IntervalType, 0);
    again->reject();
    delete again;
    delete d;
}

// Two things outlast the dialog: its position and the last folder confirmed with OK. The folder
// serves the browse button and also new tasks.
TEST_F(QBaseWindows, TaskDialogRemembersItsPlaceAndTheLastFolder)
{
    TSrQBaseAscii* ex = exportService();
    QDir().mkpath(wd.File("Data/exp"));
    // Stored in the form the program writes itself, relative to the work folder and with
    // backslashes.
    Services().Ini().WriteString("AsciiMaker", "LastUserPath", "Data\\exp\\");
    // the browse button starts at the last folder confirmed, not at the task's own
    ex->HTaskList.front()->TextPath = wd.File("Elsewhere/");
    auto* d = new TfrmBaseExport(ex, 0, nullptr);
    d->show();
    EXPECT_EQ(d->TextPathDir->text(), wd.File("Elsewhere/"));
    d->cmdBrowse->click();
    auto* browse = d->findChild<QFileDialog*>(QStringLiteral("BrowseDialog"));
    ASSERT_NE(browse, nullptr);
    // Both sides pass through absolutePath, so a trailing slash makes no difference to the
    // comparison.
    EXPECT_EQ(QDir(browse->directory()).absolutePath(), QDir(wd.File("Data/exp")).absolutePath());
    browse->reject();
    // OK keeps the folder (relative to the work folder) and the dialog's place
    d->TextPathDir->setText(wd.File("Data/exp2/"));
    d->move(123, 145);
    // The position is read back after the move, because the platform may place the window slightly
    // differently from what was asked.
    const QPoint at = d->pos();
    d->cmdOk->click();
    EXPECT_EQ(Services().Ini().ReadString("AsciiMaker", "LastUserPath", QString()), QStringLiteral("Data\\exp2\\"));
    EXPECT_EQ(Services().Ini().ReadInteger("QBaseExport", "Left", -1), at.x());
    EXPECT_EQ(Services().Ini().ReadInteger("QBaseExport", "Top", -1), at.y());
    // A new task has no folder of its own, so it begins with the folder confirmed last, shown as a
    // full path again.
    auto* next = new TfrmBaseExport(ex, -1, nullptr);
    EXPECT_EQ(next->pos(), at);
    EXPECT_EQ(next->TextPathDir->text(), wd.File("Data/exp2/"));
    delete next;
    delete d;
}

// Exercises the list window's commands in turn. Deleting shortens the list from nine to eight
// tasks, and the later steps work on what is left.
TEST_F(QBaseWindows, TaskListDeletesAsksAndExportsTheActiveTasks)
{
    TSrQBaseAscii* ex = exportService(true);
    auto* f = dynamic_cast<TfrmQBaseAscii*>(ex->fm);
    ASSERT_NE(f, nullptr);
    f->show();
    // Ctrl+O shows the hidden box
    EXPECT_TRUE(f->chOld->isHidden());
    // The key goes to the window itself, not to a field in it.
    QTest::keyClick(f, Qt::Key_O, Qt::ControlModifier);
    EXPECT_FALSE(f->chOld->isHidden());
    // deleting asks first; No keeps the task
    f->HTaskIndex = 2;
    // The interval of the task after the one to be deleted. When it turns up at index 2
    // afterwards, the right task has gone and the rest have moved up.
    const int interval = ex->HTaskList[3]->Interval;
    f->cmdDelete->click();
    EXPECT_EQ(prompt.Requests.last().Text, QStringLiteral("Вы действительно хотите удалить задание?"));
    // The question is still open when the click returns and is answered afterwards, so nothing may
    // be deleted before the answer arrives.
    ASSERT_TRUE(prompt.AnswerShown(mrNo));
    EXPECT_EQ(ex->HTaskList.size(), 9u);
    // The index is set again for the second attempt, so it does not depend on what the declined
    // one left in it.
    f->HTaskIndex = 2;
    f->cmdDelete->click();
    ASSERT_TRUE(prompt.AnswerShown(mrYes));
    ASSERT_EQ(ex->HTaskList.size(), 8u);
    EXPECT_EQ(ex->HTaskList[2]->Interval, interval);
    EXPECT_EQ(f->HTask->rowCount(), 8);
    // the status click marks the list for the deferred save
    ex->NeedSaveDT = 0;
    // The table's current cell and HTaskIndex are set to the same row, as they would be after a
    // click there. Space then acts like a click on the status.
    f->HTask->setCurrentCell(1, 0);
    f->HTaskIndex = 1;
    QTest::keyClick(f->HTask, Qt::Key_Space);
    // Zero means that no save is pending. The change only sets a time here; the saving itself is
    // left for later.
    EXPECT_NE(ex->NeedSaveDT, 0);
    // "Экспорт активных заданий" runs every task now
    for (auto& t : ex->HTaskList)
        t->NextStart = 1;
    // NextStart was set to 1 in every task as a marker. A task the command had skipped would still
    // hold it.
    f->cmdExport->click();
    for (auto& t : ex->HTaskList)
        EXPECT_NE(t->NextStart, 1) << t->Interval;
    delete f;
}

// Saving the position is a side task of closing. When it fails, the failure is logged and the
// dialog closes all the same.
TEST_F(QBaseWindows, TaskDialogClosesWhenItsPlaceCannotBeWritten)
{
    TSrQBaseAscii* ex = exportService();
    auto* d = new TfrmBaseExport(ex, -1, nullptr);
    d->show();
    TMemoryLogSink log;
    AppContext().MainLogSink = &log;
    // the settings file turns into a folder: nothing can be written to it
    QFile::remove(wd.File("Marrowind.ini"));
    // A folder under the name of the settings file makes writing fail on any platform, with no
    // need to change access rights.
    ASSERT_TRUE(QDir().mkpath(wd.File("Marrowind.ini")));
    d->reject();
    AppContext().MainLogSink = nullptr;
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(log.Lines.join('\n').contains(d->windowTitle() + QStringLiteral(".FormClose: ")))
        << log.Lines.join('\n').toStdString();
    // The folder is removed before the dialog is destroyed and the fixture ends, so both find the
    // path free again.
    QDir(wd.File("Marrowind.ini")).removeRecursively();
    delete d;
}

// Checks that the delete range is saved both when the user closes the window and when the service
// is taken away with the window still open.
TEST_F(QBaseWindows, DeleteRangeOutlivesTheWindowHowEverItEnds)
{
    // The window lives as long as its service: closing it only hides it, and the program's end
    // takes it with the service.
    struct Case {
        // Printed with each failed check, since both cases run through the same lines.
        const char* What;
        // True closes the window before the services are cleared; false leaves it open until then.
        bool CloseFirst;
    };
    const Case cases[] = {
        {"closed by the user, then the program ends", true},
        {"still open when the program ends", false},
    };
    const QDateTime start(QDate(2024, 2, 1), QTime(6, 30));
    const QDateTime finish(QDate(2024, 2, 3), QTime(18, 45));
    for (const Case& c : cases) {
        TfrmQBase* f = openDatabaseWindow();
        ASSERT_NE(f, nullptr) << c.What;
        // A QPointer turns null when its object is destroyed, so the test can ask whether the
        // window still exists without touching freed memory.
        const QPointer<TfrmQBase> window(f);
        f->show();
        f->dtDeleteStart->setDateTime(start);
        f->dtDeleteFinish->setDateTime(finish);
        if (c.CloseFirst) {
            f->close();
            EXPECT_FALSE(window.isNull()) << c.What << ": closing hides the window";
        }
        Services().Clear(); // the program ends: the service goes, and its window after it
        // Deferred deletion normally waits for the event loop. The test does not return to one
        // here, so it delivers those events itself before it checks the pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull()) << c.What;

        // The next start.
        Services().NewServiceFormClass = QStringLiteral("TfrmQBase");
        // A new service and a new window stand for the next start. The range can only come from
        // the saved settings, because the old objects are gone.
        hd = startService();
        hd->MakeForm();
        auto* g = dynamic_cast<TfrmQBase*>(hd->fm);
        ASSERT_NE(g, nullptr) << c.What;
        EXPECT_EQ(g->dtDeleteStart->dateTime(), start) << c.What;
        EXPECT_EQ(g->dtDeleteFinish->dateTime(), finish) << c.What;
        // Ends this run as well, so the next case starts without a service or window from this
        // one.
        Services().Clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Deleting a symbol marks it in the program's list but does not touch its bars. The editor still
// has to show them, while the delete page leaves the symbol out.
TEST_F(QBaseWindows, SymbolDeletedInThisRunKeepsItsStoredBarsInTheEditor)
{
    TfrmQBase* f = openEditor();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->SymList->topLevelItemCount(), 2);
    // The user deletes EURUSD in the portfolio editor; its bars stay in the store.
    AppContext().Symbols().SetSymbolDeleted(*AppContext().Symbols().SymbolByID(EUR), true);
    f->RefreshSymList();
    ASSERT_EQ(f->SymList->topLevelItemCount(), 2) << "one row per symbol of the program's list";
    // The row keeps the symbol's id in its user data, so code can identify the symbol without its
    // name or position.
    EXPECT_EQ(f->SymList->topLevelItem(0)->data(0, Qt::UserRole).toInt(), EUR);
    EXPECT_EQ(f->SymList->topLevelItem(0)->text(0), QStringLiteral("EURUSD"));
    EXPECT_EQ(f->SymList->topLevelItem(0)->text(1), QStringLiteral("11.03.24"));
    f->SymList->setCurrentItem(f->SymList->topLevelItem(0));
    f->Calendar->setSelectedDate(QDate(2024, 3, 11));
    f->BaseRefresh();
    // All five seeded minutes are still there after the refresh, so the mark does not filter the
    // bars.
    EXPECT_EQ(f->Grid->rowCount(), 5) << "the stored bars of the deleted symbol";
    // The delete page offers only the symbols that are not deleted.
    f->FillDeleteSymbols();
    // The names are gathered in list order and compared as a whole, so an extra entry would fail
    // the check just like a missing one.
    QStringList offered;
    for (int i = 0; i < f->DelList->count(); ++i)
        offered << f->DelList->item(i)->text();
    EXPECT_EQ(offered, QStringList{QStringLiteral("GBPUSD")});
    delete f;
}
