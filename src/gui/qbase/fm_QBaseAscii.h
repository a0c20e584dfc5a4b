#pragma once
// The settings window of the ASCII export service: the common pages and the page "Экспорт" with
// the task list (status, format, period, length, export period, last and next run), the task
// buttons and the hidden check box "Old" (Ctrl+O).
#include "gui/services/fm_Object.h"

class QTableWidget;
class TSrQBaseAscii;
class TfrmBaseExport;

class TfrmQBaseAscii : public TfrmObject {
    Q_OBJECT
public:
    explicit TfrmQBaseAscii(QWidget* parent = nullptr);

    QPointer<TSrQBaseAscii> Sp;
    QWidget* TabExport = nullptr;
    QTableWidget* HTask = nullptr;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdEdit = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdExport = nullptr;
    QCheckBox* chOld = nullptr;
    /// The selected row, kept across refreshes.
    int HTaskIndex = 0;
    /// The task dialog while it is open.
    QPointer<TfrmBaseExport> TaskDialog;

    void RefreshHTask();
    /// Switches the selected task's Enable (a click in the status column or the space key).
    void TaskOn();
    void TaskAdd();
    void TaskEdit();
    void TaskDelete();
    void cmdExportClick();
    void cmdApplyClick() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void openTaskDialog(int index);
};
