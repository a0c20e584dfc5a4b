#pragma once
// The export task dialog ("Параметры задания"): edits one task of the ASCII export service or
// makes a new one. It reads and writes through the headless task model (TTaskInput,
// ValidateTaskInput, ApplyTaskInput); the symbol list carries the preset popup. It is kept above
// the main window while shown and translated at creation in the English interface.
#include "gui/shell/mn_TopDialog.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TSrQBaseAscii;
struct TTaskInput;

class TfrmBaseExport : public TTopDialog {
    Q_OBJECT
public:
    /// taskIndex: the task edited, -1 for a new one.
    TfrmBaseExport(TSrQBaseAscii* service, int taskIndex, QWidget* parent = nullptr);

    QComboBox* FormatList = nullptr;
    QComboBox* Interval = nullptr;
    QLineEdit* HistoryLen = nullptr;
    QDateEdit* StartDate = nullptr;
    QLineEdit* Refresh = nullptr;
    QComboBox* TimeType = nullptr;
    QCheckBox* WeekEnd = nullptr;
    QLineEdit* TextPathDir = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QLabel* lbFile = nullptr;
    QLineEdit* filename = nullptr;
    QListWidget* List = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    /// 0: the history is given by HistoryLen; 1: by StartDate.
    int IntervalType = 0;

    /// The interval as stored and checked: a translated day, week or month name is read as the
    /// name it translates.
    QString IntervalText() const;
    /// What the controls hold.
    TTaskInput Input() const;
    /// OK: validates, stores the task and closes; false (with the message shown) when refused.
    bool Ok();
    /// The interval, format and folder rules (file name, label, time-type lock).
    void FormatRules();
    void SetIntervalType(int type);
    void done(int r) override;

Q_SIGNALS:
    /// A task was stored (its index in the service's list).
    void TaskStored(int taskIndex);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Fills the controls from the task, or with a new task's values.
    void showTask();
    /// Writes [QBaseExport] Left and Top.
    void writePlace();
    QPointer<TSrQBaseAscii> sp_;
    int taskIndex_;
};
