#pragma once
// The settings window of the History Database service: the common pages and the pages
// " База данных " (the database file, history download settings, imports), "Редактор" (one
// symbol-day of one-minute bars in a grid and a candle chart, editable) and "Удаление" (delete
// bars of chosen symbols in a time range, with progress and cancel). The logic lives in
// qbase/sr_QBaseEdit; the window is the database window of QBaseHooks() while it exists.
#include "charts/mn_ChartTemplate.h"
#include "gui/services/fm_Object.h"
#include "model/mn_DateTime.h"
#include "qbase/sr_QBaseEdit.h"
#include "services/sr_QBaseHooks.h"

#include <optional>
#include <vector>

class QCalendarWidget;
class QChart;
class QChartView;
class QDateTimeAxis;
class QDateTimeEdit;
class QValueAxis;
class QProgressBar;
class QTableWidget;
class QTreeWidget;
class QLabel;
class TSrQBase;
class TQBaseDeleteJob;
class TfrmQBaseBar;
class TChartEditor;

class TfrmQBase : public TfrmObject, public IQBaseWindow {
    Q_OBJECT
public:
    explicit TfrmQBase(QWidget* parent = nullptr);
    ~TfrmQBase() override;

    QPointer<TSrQBase> sp;
    /// The grid is being filled: its events do not write to the store.
    bool SkipBase = false;
    /// The bar the user last pointed at or selected (0 none).
    TDateTime SelBarDT = 0;

    // " База данных "
    QWidget* TabBase = nullptr;
    QLineEdit* edBaseFile = nullptr;
    QPushButton* cmdBaseFile = nullptr;
    QPushButton* cmdHistParam = nullptr;
    QComboBox* cbImport = nullptr;
    QPushButton* cmdImport = nullptr;
    QCheckBox* chShowProgressWin = nullptr;
    // "Редактор"
    QWidget* TabEditor = nullptr;
    QTreeWidget* SymList = nullptr;
    QCalendarWidget* Calendar = nullptr;
    QTableWidget* Grid = nullptr;
    QChartView* ChartView = nullptr;
    QPushButton* cmdDeleteBar = nullptr;
    /// The new-record row under the grid (the grid's columns; the time proposed).
    QTableWidget* NewBar = nullptr;
    QPushButton* cmdAddBar = nullptr;
    /// The editor's writes (checked, saved, the export told).
    TQBaseBarEditor* Editor = nullptr;
    // "Удаление"
    QWidget* TabDelete = nullptr;
    QListWidget* DelList = nullptr;
    QDateTimeEdit* dtDeleteStart = nullptr;
    QDateTimeEdit* dtDeleteFinish = nullptr;
    QPushButton* cmdDeleteData = nullptr;
    QPushButton* cmdDeleteCancel = nullptr;
    QProgressBar* DeleteProgress = nullptr;

    // IQBaseWindow
    void BaseRefresh() override;
    void RefreshSymList() override;
    void FillDeleteSymbols();
    /// The progress window's remembered place and the box "show the progress window": read at
    /// creation, written at closing.
    void GetProgressWinParam();
    void PutProgressWinParam();
    /// Writes the delete range (DateDeleteStart, timeDeleteStart, DateDeleteFinish,
    /// timeDeleteFinish), read back at creation: at closing, when the service goes, and at
    /// destruction.
    void PutDeleteRange();
    void ServiceGone() override;
    /// The symbol selected in the editor's list (0 none).
    int SelectedSymbol() const;
    /// Posts the grid row (after an edit); refused edits show the message and reload.
    void PostRow(int row);
    void DeleteRow(int row);
    /// Posts the new-record row; a refused value is shown and marked at its cell.
    bool PostNewBar();
    /// Fills the new-record row with the proposed time and empty prices.
    void ResetNewBar();
    /// The bar at the pointer's time (the last candle not after it) and the chart's title.
    void ChartPointAt(TDateTime t);
    /// A double click on the chart: the bar editor for the candle at t, or for a new bar at t's
    /// minute when no candle lies there.
    TfrmQBaseBar* OpenBarEditor(TDateTime t);
    /// The bar editor while it is open.
    TfrmQBaseBar* BarEditor() const;
    /// Ctrl with a mouse button on the chart: the chart editor (the floating chart's editor) on
    /// the candle chart's look; every edit shows at once.
    TChartEditor* OpenChartEditor();
    /// The chart editor while it is open.
    TChartEditor* ChartEditor() const;
    /// The chart's time at a point of its view, to the nearest minute (NaN off the plot).
    TDateTime ChartTimeAt(const QPoint& viewPos) const;
    void cmdImportClick();
    void cmdDeleteDataClick();
    void cmdApplyClick() override;
    /// The delete job while it runs.
    TQBaseDeleteJob* DeleteJob() const { return deleteJob_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void importClick();
    /// The import's open dialog, once the History Database works.
    void openImportDialog();
    void applyBaseFile();
    void fillChart(int decimals);
    void markField(QTableWidget* table, int row, TBarField field, const QString& message);
    TDateTime selectedDay() const;
    std::vector<TEditBar> bars_;
    int decimals_ = 4;
    QPointer<TfrmQBaseBar> barEditor_;
    QPointer<TChartEditor> chartEditor_;
    /// The candle chart's look as the chart editor left it (kept while the window lives).
    std::optional<TChartLook> chartLook_;
    QDateTimeAxis* xAxis_ = nullptr;
    QValueAxis* yAxis_ = nullptr;
    TQBaseDeleteJob* deleteJob_ = nullptr;
    bool okPressed_ = false;
};

/// The chart editor: one bar of the editor's day in five boxes (time, Open, High, Low, Close).
/// OK stores it through the editor's model; a refused value is told beside its box and the
/// dialog stays open.
class TfrmQBaseBar : public TTopDialog {
    Q_OBJECT
public:
    /// barDT: the bar edited (its time stays), 0 for a new bar proposed at bar.DTime.
    TfrmQBaseBar(QWidget* parent, TQBaseBarEditor* editor, int symbolID, TDateTime day, TDateTime barDT,
        const TEditBar& bar, int decimals);
    QLineEdit* edTime = nullptr;
    QLineEdit* edOpen = nullptr;
    QLineEdit* edHigh = nullptr;
    QLineEdit* edLow = nullptr;
    QLineEdit* edClose = nullptr;
    QLabel* lbError = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    /// Stores the bar and closes; false (the reason beside its box) when refused.
    bool Apply();
    /// The box of a field.
    QLineEdit* FieldEdit(TBarField field) const;

Q_SIGNALS:
    /// The bar was stored (its end).
    void Stored(TDateTime dt);

private:
    QPointer<TQBaseBarEditor> editor_;
    int symbolID_;
    TDateTime day_;
    TDateTime barDT_;
};
