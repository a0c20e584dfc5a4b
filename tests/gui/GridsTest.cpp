#include "gui/qbase/fm_Select.h"
#include "gui/shell/mn_QuoteGridView.h"
#include "gui/shell/mn_ServiceGridView.h"
#include "model/mn_FontIni.h"
#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "shell/mn_GridTools.h"
#include "shell/mn_QuoteGrid.h"
#include "shell/mn_ServiceCommands.h"
#include "shell/mn_ServiceGrid.h"
#include "support/FakePrompt.h"
#include "support/ServiceFixture.h"

#include <QAction>
#include <QApplication>
#include <QFontDialog>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPushButton>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

/// Sends a mouse event with the given buttons held to the view's viewport.
void mouse(QAbstractItemView& view, QEvent::Type type, QPoint pos, Qt::MouseButtons held)
{
    QWidget* vp = view.viewport();
    QMouseEvent e(type, QPointF(pos), vp->mapToGlobal(QPointF(pos)),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

/// Drags data row from onto data row to (0-based) with the left button.
void dragRow(QTableView& view, int from, int to)
{
    const QPoint a = view.visualRect(view.model()->index(from, 0)).center();
    const QPoint b = view.visualRect(view.model()->index(to, 0)).center();
    mouse(view, QEvent::MouseButtonPress, a, Qt::LeftButton);
    mouse(view, QEvent::MouseMove, a + QPoint(0, QApplication::startDragDistance() + 1), Qt::LeftButton);
    mouse(view, QEvent::MouseMove, b, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, b, Qt::NoButton);
}

class TStubService : public TService { };

/// Keeps the region of every paint event of a widget.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            Painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
    QRegion Painted;
};

} // namespace

TEST(QuoteGridView, LoadsPaintsReordersAndChoosesColumnsAndFont)
{
    ServiceFixture f;
    TIniFile& ini = Services().Ini();
    ini.WriteBool("QGrid", "FirstInit", true);
    WriteIDList(ini, "QGrid", {1, 2, 3, 4, 5});
    ini.WriteInteger("QGridLC-grid", "3", 0); // Ask hidden
    ini.WriteInteger("QGridLC-grid", "4", 70);
    TQuoteGridModel model(f.Model());
    TQuoteGridView view(model);
    view.resize(600, 300);
    view.Load(ini);
    view.show();

    EXPECT_EQ(model.RowIDs(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(view.isColumnHidden(qgcAsk));
    EXPECT_EQ(view.columnWidth(qgcOpen), 70);
    std::vector<int> w = view.ColumnWidths();
    int sum = 0;
    for (size_t i = 0; i + 1 < w.size(); ++i)
        sum += w[i];
    EXPECT_EQ(w.back(), std::max(3, view.viewport()->width() - sum)) << "the last column fills the grid";
    EXPECT_EQ(view.currentIndex().row(), 0);

    // Painting runs every cell kind (marks, bold current row) without trouble.
    f.Symbol(2)->Status = 3;
    f.Symbol(2)->DayLastBid = 1.0f;
    f.Symbol(2)->DayBid = 1.1f;
    EXPECT_FALSE(view.grab().isNull());

    // A quote repaints its row, the timer pass only the status cells that went out.
    PaintSpy spy(view.viewport());
    QApplication::processEvents();
    spy.Painted = QRegion();
    model.DayQuote(4);
    QApplication::processEvents();
    const QRect row4 = view.visualRect(model.index(3, 0)).united(view.visualRect(model.index(3, qgcFill)));
    EXPECT_FALSE(spy.Painted.isEmpty());
    EXPECT_TRUE(QRegion(row4).contains(spy.Painted.boundingRect())) << "only the quoted row";
    // The pass repaints only status cells of counters at 0; one still counting keeps its glyph.
    for (int id = 1; id <= 5; ++id)
        f.Symbol(id)->Status = id == 2 ? 0 : 2;
    spy.Painted = QRegion();
    view.Refresh();
    QApplication::processEvents();
    EXPECT_TRUE(QRegion(view.visualRect(model.index(1, qgcStatus))).contains(spy.Painted.boundingRect()));

    // Reordering by dragging the current row: row 2 onto row 4.
    view.setCurrentIndex(model.index(1, 0));
    dragRow(view, 1, 3);
    EXPECT_EQ(model.RowIDs(), (std::vector<int>{1, 3, 4, 2, 5}));
    EXPECT_EQ(view.currentIndex().row(), 3);
    EXPECT_FALSE(view.RowDragging());
    dragRow(view, 3, 3); // onto itself: refused
    EXPECT_EQ(model.RowIDs(), (std::vector<int>{1, 3, 4, 2, 5}));

    // The popup menu in its order.
    QStringList names;
    for (QAction* a : view.PopupMenu()->actions())
        names << a->objectName();
    EXPECT_EQ(names, QStringList({"popQGAdd", "popQGridDel", "popQGridCol", "popQGridFont"}));

    // Delete the current symbol.
    view.DeleteCurrentSymbol();
    EXPECT_EQ(model.RowIDs(), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(view.currentIndex().row(), 3);

    // Column chooser: hide Bid.
    view.ChooseColumns();
    TfrmSelect* choice = view.OpenChoice();
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->List->count(), 8);
    EXPECT_EQ(choice->List->item(qgcAsk)->checkState(), Qt::Unchecked);
    choice->List->item(qgcBid)->setCheckState(Qt::Unchecked);
    choice->accept();
    EXPECT_TRUE(view.isColumnHidden(qgcBid));
    EXPECT_EQ(ini.ReadInteger("qGridLC", "2", 0), 54);
    EXPECT_EQ(ini.ReadInteger("qGridLC-grid", "2", -1), 0);

    // The chooser keeps at least one column.
    view.ChooseColumns();
    choice = view.OpenChoice();
    ASSERT_NE(choice, nullptr);
    for (int i = 0; i < choice->List->count(); ++i)
        choice->List->item(i)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(choice->cmdOk->isEnabled());
    choice->reject();

    // Symbol choice adds a symbol at the end.
    view.ChooseSymbols();
    choice = view.OpenChoice();
    ASSERT_NE(choice, nullptr);
    choice->List->item(1)->setCheckState(Qt::Checked); // GBPUSD
    choice->accept();
    EXPECT_EQ(model.RowIDs(), (std::vector<int>{1, 3, 4, 5, 2}));

    // Font: saved to Marrowind.frm, row heights follow it.
    view.ChooseFont();
    QFontDialog* fd = view.OpenFontDialog();
    ASSERT_NE(fd, nullptr);
    EXPECT_TRUE(f.Dir().Context().Windows.TopFormList.Contains(fd));
    QFont big(QStringLiteral("DejaVu Sans"), 20);
    Q_EMIT fd->fontSelected(big);
    fd->reject();
    EXPECT_EQ(view.GridFont().Size, 20);
    const int h = QFontMetrics(view.font()).height();
    EXPECT_EQ(view.verticalHeader()->defaultSectionSize(), h + 1);
    EXPECT_EQ(view.horizontalHeader()->height(), h + 7);
    TFontRecord stored;
    LoadFontFromIni("frmMain", "fdlg", stored);
    EXPECT_EQ(stored.Size, 20);

    view.Save(ini);
    ini.Reload();
    EXPECT_EQ(ReadIDList(ini, "QGrid"), (std::vector<int>{1, 3, 4, 5, 2}));
}

TEST(ServicesPanel, CommandStatesFollowTheRowAndDragWritesSlSort)
{
    ServiceFixture f;
    FakePrompt& prompt = FakePrompt::Install(f.Dir().Context());
    auto* a = f.Make<TStubService>(2);
    auto* b = f.Make<TStubService>(3);
    auto* c = f.Make<TStubService>(4);
    a->Caption = "A", b->Caption = "B", c->Caption = "C";
    b->AutoStart = true;
    TServicesPanel panel(Services());
    panel.resize(700, 300);
    panel.show();

    QAction* start = panel.Command("cmdSStart");
    QAction* stop = panel.Command("cmdSStop");
    QAction* autoStart = panel.Command("cmdAutoStart");
    QAction* config = panel.Command("cmdSConfig");
    ASSERT_TRUE(start && stop && autoStart && config);
    EXPECT_EQ(panel.CurrentServiceID(), 2);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(autoStart->isChecked());

    panel.SelectServiceID(3);
    EXPECT_TRUE(autoStart->isChecked());
    EXPECT_TRUE(panel.Command("popsAutoStart")->isChecked());
    start->trigger();
    EXPECT_EQ(b->Status, 1);
    EXPECT_FALSE(start->isEnabled()) << "the service's status change refreshes the commands";
    EXPECT_TRUE(stop->isEnabled());
    AppContext().Config().ConfStopService = false;
    stop->trigger();
    EXPECT_EQ(b->Status, 0);
    EXPECT_TRUE(start->isEnabled());

    // Not ready: everything off.
    panel.SetServicesReady(false);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(panel.Grid()->isEnabled());
    panel.SetServicesReady(true);

    // Drag the third row to the top: the order is written at once.
    panel.SelectServiceID(4);
    dragRow(*panel.Grid(), 2, 0);
    EXPECT_EQ(panel.CurrentServiceID(), 4);
    EXPECT_EQ(panel.Model().ServiceIDAt(0), 4);
    Services().Ini().Reload();
    EXPECT_EQ(ReadIDList(Services().Ini(), "SlSort"), (std::vector<int>{4, 2, 3}));

    // Delete through the panel: the grid follows and the current row stays in range.
    AppContext().Config().ConfDelService = true;
    panel.SelectServiceID(3);
    panel.Command("cmdSDelete")->trigger();
    ASSERT_EQ(prompt.OpenShown(), 1);
    prompt.AnswerShown(mrYes);
    EXPECT_EQ(panel.Model().Count(), 2);
    EXPECT_EQ(panel.CurrentServiceID(), 2);
    EXPECT_FALSE(panel.grab().isNull());

    // Hide asks the owner.
    int hides = 0;
    QObject::connect(&panel, &TServicesPanel::HideRequested, [&] { ++hides; });
    panel.Command("cmdHideService")->trigger();
    EXPECT_EQ(hides, 1);

    // Column widths are kept under QServSGrid.
    panel.Save(Services().Ini());
    std::vector<int> widths(ServicesGridColumnCount, 0);
    LoadGridColumns(ServicesGridLayoutName, widths, Services().Ini());
    EXPECT_EQ(widths[0], 268);
}
