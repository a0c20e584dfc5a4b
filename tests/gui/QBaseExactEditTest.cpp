// The database window on the offscreen platform: an edited price leaves the bar's other prices
// exactly as stored (through the grid and through the bar editor, for symbols of 3 and 6
// decimals, shown with their own decimals in the grid, the editor and the chart's axis), and the
// import command starts the History Database before it asks for any file.
#include "gui/qbase/fm_QBase.h"
#include "gui/shell/mn_ServiceForms.h"
#include "qbase/HistoryFixture.h"
#include "qbase/sr_QBaseImportRun.h"
#include "support/FakePrompt.h"

#include <QCalendarWidget>
#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QValueAxis>

namespace {

constexpr int DKK = 3, NOK = 4, MICRO = 5;

class QBaseExactEdit : public HistoryFixture {
protected:
    QBaseExactEdit()
        : prompt(FakePrompt::Install(wd.Context()))
    {
        InstallServiceForms();
        addSymbol(DKK, "USDDKK");
        addSymbol(NOK, "USDNOK");
        addSymbol(MICRO, "BTCMIC");
        AppContext().Symbols().SymbolByID(DKK)->SetRound(3);
        AppContext().Symbols().SymbolByID(NOK)->SetRound(3);
        AppContext().Symbols().SymbolByID(MICRO)->SetRound(6);
        Services().NewServiceFormClass = QStringLiteral("TfrmQBase");
    }
    ~QBaseExactEdit() override { Services().FormFactory = nullptr; }

    /// The editor page on Monday 11 March 2024 with the symbol selected.
    TfrmQBase* openEditor(int symbolID)
    {
        hd->MakeForm();
        auto* f = dynamic_cast<TfrmQBase*>(hd->fm);
        EXPECT_NE(f, nullptr);
        f->show();
        f->resize(1000, 720);
        f->Page->setCurrentWidget(f->TabEditor);
        for (int i = 0; i < f->SymList->topLevelItemCount(); ++i)
            if (f->SymList->topLevelItem(i)->data(0, Qt::UserRole).toInt() == symbolID)
                f->SymList->setCurrentItem(f->SymList->topLevelItem(i));
        f->Calendar->setSelectedDate(QDate(2024, 3, 11));
        return f;
    }

    FakePrompt& prompt;
    TSrQBase* hd = nullptr;
};

struct TExactCase {
    const char* name;
    int symbol;
    float o, h, l, c; // stored
    int field; // 1 Open, 2 High, 3 Low, 4 Close; 0: nothing changed
    const char* typed;
    const char* shownHigh; // High as the grid shows it
};

const TExactCase ExactCases[] = {
    {"DKK High", DKK, 6.941f, 6.942f, 6.941f, 6.942f, 2, "6.945", "6.942"},
    {"NOK Open at High", NOK, 10.487f, 10.488f, 10.486f, 10.487f, 1, "10.488", "10.488"},
    {"DKK more digits stored than shown", DKK, 6.94123f, 6.94277f, 6.94011f, 6.94199f, 4, "6.9425", "6.943"},
    {"6 decimals Close", MICRO, 1.234567f, 1.234789f, 1.234501f, 1.234612f, 4, "1.234700", "1.234789"},
    {"6 decimals Low", MICRO, 1.234567f, 1.234789f, 1.234501f, 1.234612f, 3, "1.2345", "1.234789"},
    {"Ok without a change", DKK, 6.941f, 6.942f, 6.941f, 6.942f, 0, "", "6.942"},
};

TEST_F(QBaseExactEdit, AnEditedPriceLeavesTheOtherThreeExactThroughGridAndBarEditor)
{
    hd = startService();
    const TDateTime end = At(2024, 3, 11, 10, 1);
    for (const bool viaEditor : {false, true}) {
        for (const TExactCase& k : ExactCases) {
            SCOPED_TRACE(std::string(k.name) + (viaEditor ? " (bar editor)" : " (grid)"));
            prompt.Requests.clear();
            hd->QBase()->Put(k.symbol, end, k.o, k.h, k.l, k.c);
            TfrmQBase* f = openEditor(k.symbol);
            ASSERT_EQ(f->Grid->rowCount(), 1);
            // shown with the symbol's own decimals
            EXPECT_EQ(f->Grid->item(0, 2)->text(), QString::fromLatin1(k.shownHigh));
            const int decimals = AppContext().Symbols().SymbolByID(k.symbol)->Decimals();
            auto* axis = qobject_cast<QValueAxis*>(f->ChartView->chart()->axes(Qt::Vertical).value(0));
            ASSERT_NE(axis, nullptr);
            EXPECT_EQ(axis->labelFormat(), QStringLiteral("%.%1f").arg(decimals));
            float want[4] = {k.o, k.h, k.l, k.c};
            if (k.field > 0)
                want[k.field - 1] = float(QString::fromLatin1(k.typed).toDouble());
            if (viaEditor) {
                TfrmQBaseBar* e = f->OpenBarEditor(end);
                ASSERT_NE(e, nullptr);
                EXPECT_EQ(e->edHigh->text(), QString::fromLatin1(k.shownHigh));
                if (k.field > 0)
                    e->FieldEdit(TBarField(int(TBarField::DTime) + k.field))->setText(QString::fromLatin1(k.typed));
                ASSERT_TRUE(e->Apply()) << e->lbError->text().toStdString();
            } else if (k.field > 0) {
                // the edited cell is posted as soon as it changes
                f->Grid->item(0, k.field)->setText(QString::fromLatin1(k.typed));
            } else {
                // the grid posts nothing without a change; the row posted as shown changes nothing
                f->PostRow(0);
            }
            EXPECT_TRUE(prompt.Requests.isEmpty()) << prompt.Requests.value(0).Text.toStdString();
            const RdbBar b = storedMinute(*hd, k.symbol, end);
            EXPECT_EQ(b.O, want[0]);
            EXPECT_EQ(b.H, want[1]);
            EXPECT_EQ(b.L, want[2]);
            EXPECT_EQ(b.C, want[3]);
            delete f;
        }
    }
}

TEST_F(QBaseExactEdit, ImportStartsTheHistoryDatabaseBeforeAskingForFiles)
{
    // a start whose database check answers later, then fails: only the error is shown
    std::function<void(int)> checkDone;
    hd = makeService();
    hd->SetStartCheck([&checkDone](const QString&, std::function<void(int)> done) { checkDone = std::move(done); });
    new TQBaseImportRun(*hd); // as the service's class registration makes it
    hd->MakeForm();
    auto* f = dynamic_cast<TfrmQBase*>(hd->fm);
    ASSERT_NE(f, nullptr);
    f->show();
    f->cmdImport->click();
    EXPECT_TRUE(hd->StartWait);
    EXPECT_EQ(f->findChild<QFileDialog*>(QStringLiteral("ImportDialog")), nullptr);
    ASSERT_TRUE(checkDone);
    checkDone(303);
    ASSERT_TRUE(waitFor([&] { return !prompt.Requests.isEmpty(); }));
    EXPECT_EQ(hd->Status, 0);
    EXPECT_EQ(prompt.Requests.last().Text,
        QStringLiteral("Перед импортом данных необходимо запустить сервис") + QLatin1Char(' ') + hd->Caption);
    EXPECT_EQ(prompt.Requests.size(), 1);
    EXPECT_EQ(f->findChild<QFileDialog*>(QStringLiteral("ImportDialog")), nullptr);
    // a start that succeeds: the service works before the files are asked for
    checkDone = nullptr;
    f->cmdImport->click();
    ASSERT_TRUE(checkDone);
    EXPECT_EQ(f->findChild<QFileDialog*>(QStringLiteral("ImportDialog")), nullptr);
    checkDone(0);
    ASSERT_TRUE(waitFor([&] { return f->findChild<QFileDialog*>(QStringLiteral("ImportDialog")) != nullptr; }));
    EXPECT_EQ(hd->Status, 1);
    EXPECT_EQ(prompt.Requests.size(), 1);
    delete f;
}

} // namespace
