#pragma once
// The update window: the new version, its description (plain text, bullet lines), the question
// and the installer stage's progress. Yes and No forward to the installer stage: Yes in mode 1
// downloads the installer, in mode 4 downloads it again, in mode 6 opens the download page; No
// in mode 3 stops the download, otherwise hides the window (the next check shows it again).
#include "shell/mn_UpdateCheck.h"

#include <QDialog>
#include <memory>

class QLabel;
class QTextEdit;
class QProgressBar;
class QPushButton;
class TInstallerStage;
class ISignatureVerifier;
class IUrlOpener;

class TfrmNewVersion : public QDialog {
    Q_OBJECT
public:
    /// stage: the installer stage (the window owns it); opener opens the download page.
    TfrmNewVersion(QWidget* owner, const TUpdateOffer& offer, std::unique_ptr<TInstallerStage> stage,
        std::unique_ptr<ISignatureVerifier> verifier, IUrlOpener* opener);
    ~TfrmNewVersion() override;

    int FormMode() const;
    bool DescriptionPresent() const { return descriptionPresent_; }
    TInstallerStage& Stage() { return *stage_; }
    QLabel* lbNewVersion() const { return lbNewVersion_; }
    QLabel* lbQuestion() const { return lbQuestion_; }
    QTextEdit* reDescription() const { return reDescription_; }
    QPushButton* cmdYes() const { return cmdYes_; }
    QPushButton* cmdNo() const { return cmdNo_; }
    QProgressBar* pbDownload() const { return pbDownload_; }

    /// The update window of the program while it exists (frmNewVersion).
    static TfrmNewVersion* Current();

Q_SIGNALS:
    /// The installer started: close the program without a question (UpdateRestart).
    void CloseProgram();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ChangeFormMode(int mode, const QString& text);
    void yes();
    void no();

    TUpdateOffer offer_;
    std::unique_ptr<ISignatureVerifier> verifier_;
    std::unique_ptr<TInstallerStage> stage_;
    IUrlOpener* opener_;
    bool descriptionPresent_ = false;
    QLabel* lbNewVersion_ = nullptr;
    QTextEdit* reDescription_ = nullptr;
    QLabel* lbQuestion_ = nullptr;
    QProgressBar* pbDownload_ = nullptr;
    QPushButton* cmdYes_ = nullptr;
    QPushButton* cmdNo_ = nullptr;
};

/// DeleteUpdatesDialog: closes and frees every update message box or update window whose title
/// is caption (left over from an earlier check).
void DeleteUpdatesDialog(const QString& caption);
