#pragma once
// The add-service dialog "Установка нового сервиса": the service types on the left, the
// selected type's description and a warning on the right, "&Ok" and "Отме&на" below. A tool
// window kept on top and centred; it frees itself when closed. The choices go to
// TServiceMaker (services/sr_ObjectMaker.h); after "&Ok" the new service's settings window is
// shown.
#include "gui/shell/mn_TopDialog.h"
#include "services/sr_ObjectMaker.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

class TfrmService : public TTopDialog {
    Q_OBJECT
public:
    explicit TfrmService(QWidget* parent = nullptr);

    QListWidget* slist = nullptr;
    QPlainTextEdit* sn = nullptr;
    QLabel* Warning = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdCancel = nullptr;
    /// Set when the dialog ends through one of its buttons.
    bool flExit = false;

    TServiceMaker& Maker() { return maker_; }

    void FormShow();
    void SListClick();
    void cmdOkClick();
    void cmdCancelClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TServiceMaker maker_;
    bool filled_ = false;
};
