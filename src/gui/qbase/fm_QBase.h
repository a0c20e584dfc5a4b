#pragma once
// The settings window of the History Database service: the common pages and the pages
// " База данных " (the database file, history download settings, imports), "Редактор" (one
// symbol-day of one-minute bars in a grid and a candle chart, editable) and "Удаление" (delete
// bars of chosen symbols in a time range, with progress and cancel). The logic lives in
// qbase/sr_QBaseEdit; the window is the database window of QBaseHooks() while it exists.
#include "gui/services/fm_Object.h"
#include "model/mn_DateTime.h"
#include "services/sr_QBaseHooks.h"

class QCalendarWidget;
class QChart;
class QChartView;
class QDateTimeEdit;
class QProgressBar;
class QTableWidget;
class QTreeWidget;
class TSrQBase;
class TQBaseDeleteJob;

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
    /// The symbol selected in the editor's list (0 none).
    int SelectedSymbol() const;
    /// Posts the grid row (after an edit); refused edits show the message and reload.
    void PostRow(int row);
    void DeleteRow(int row);
    void cmdImportClick();
    void cmdDeleteDataClick();
    void cmdApplyClick() override;
    /// The delete job while it runs.
    TQBaseDeleteJob* DeleteJob() const { return deleteJob_; }

private:
    void applyBaseFile();
    void fillChart(int decimals);
    TQBaseDeleteJob* deleteJob_ = nullptr;
    bool okPressed_ = false;
};
