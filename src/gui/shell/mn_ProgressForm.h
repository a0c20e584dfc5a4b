#pragma once
// The progress windows. TfrmProgress is the plain one, driven step by step and kept for reuse;
// TProgressFrm is made for each record-driven progress (ProgressOpen) and freed by
// ProgressClose. Both only show what core code tells them through IProgressView; their cancel
// buttons set the flag the job reads (TShellWindows::ProgressCancelled for the plain window,
// CancelByUser for the record-driven one) and hide the window.
#include "gui/shell/mn_TopDialog.h"
#include "model/mn_Progress.h"

#include <QPoint>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

class TfrmProgress : public TTopDialog, public IProgressView {
    Q_OBJECT
public:
    /// userPos: the position the user left the plain window at, shared by all progress windows.
    explicit TfrmProgress(std::shared_ptr<QPoint> userPos, QWidget* parent = nullptr);

    // IProgressView
    void SetCaption(const QString& caption) override;
    void SetText(const QString& text) override;
    void SetRange(int min, int max) override;
    void SetPosition(int position) override;
    int Position() const override;
    void SetCancelVisible(bool visible) override;
    void SetCancelEnabled(bool enabled) override;
    bool CancelByUser() const override;
    void ShowAt(TProgressPlace place) override;
    void KeepOnDesktop() override;
    void Close() override;

    /// Shows the text and advances the bar by one.
    void Lg(const QString& text);
    void ShowAtScreenCenter() { ShowAt(TProgressPlace::ScreenCenter); }
    void ShowAtUserPos() { ShowAt(TProgressPlace::User); }

    QLabel* Mes = nullptr;
    QProgressBar* Progress = nullptr;
    QPushButton* cmdCancel = nullptr;

protected:
    /// The cancel button: the plain window sets ProgressCancelled, then the window hides.
    virtual void cmdCancelClick();
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;

    std::shared_ptr<QPoint> userPos_;
};

class TProgressFrm : public TfrmProgress {
    Q_OBJECT
public:
    explicit TProgressFrm(std::shared_ptr<QPoint> userPos, QWidget* parent = nullptr);
    bool CancelByUser() const override { return cancelByUser_; }
    /// The text shown under the caption.
    QString frmProgressMes;

protected:
    void cmdCancelClick() override;

private:
    bool cancelByUser_ = false;
};

/// The progress windows the program installs in its context.
class TProgressWindows : public IProgressWindows {
public:
    TProgressWindows();
    ~TProgressWindows() override;
    std::unique_ptr<IProgressView> CreateProgress() override;
    IProgressView& PlainProgress() override;
    /// The plain window (made on first use).
    TfrmProgress& Plain();

    /// Where a progress window appears at its user position; updated when one hides.
    QPoint UserPos() const { return *userPos_; }
    /// The remembered place (the database window keeps it between runs).
    void SetUserPos(const QPoint& pos) { *userPos_ = pos; }

private:
    std::shared_ptr<QPoint> userPos_ = std::make_shared<QPoint>(10, 10);
    std::unique_ptr<TfrmProgress> plain_;
};
