/*
 * Puts an update offer on screen as a dialog and lets an installer stage drive it. The constructor
 * builds the widgets, connects the stage's signals and then puts the stage in mode 1. A click on
 * Yes or No calls the stage, and each mode change comes back through ModeChanged to
 * ChangeFormMode, which sets the question, the bar and the buttons to match. The window keeps no
 * mode of its own and is hidden rather than closed, so it can be shown again. DeleteUpdatesDialog
 * is the way to get rid of such windows by title.
 */
#include "gui/shell/mn_NewVersion.h"

#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "platform/mn_SignatureVerifier.h"
#include "platform/mn_UrlOpener.h"
#include "shell/mn_UpdateInstall.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QVBoxLayout>

namespace {
// Set by the constructor and cleared by the destructor. If two windows exist, the one built last
// is the one recorded.
TfrmNewVersion* g_current = nullptr;
} // namespace

TfrmNewVersion* TfrmNewVersion::Current()
{
    return g_current;
}

TfrmNewVersion::TfrmNewVersion(QWidget* owner, const TUpdateOffer& offer, std::unique_ptr<TInstallerStage> stage,
    std::unique_ptr<ISignatureVerifier> verifier, IUrlOpener* opener)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , offer_(offer)
    , verifier_(std::move(verifier))
    , stage_(std::move(stage))
    , opener_(opener)
{
    setObjectName("frmNewVersion");
    g_current = this;
    try {
        TAppContext& ctx = AppContext();
        setWindowTitle(UpdateText(1));
        // The size is at least 6 points, so a setting of 0 gives 6 and a setting of 9 stays 9.
        QFont font(ctx.MainFont, std::max(6, ctx.MainFontSize));
        setFont(font);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(10);
        lbNewVersion_ = new QLabel(this);
        lbNewVersion_->setObjectName("lbNewVersion");
        // The version text comes from the offer; with the label's automatic format, markup in it
        // could be rendered.
        lbNewVersion_->setTextFormat(Qt::PlainText);
        QFont bold = font;
        bold.setBold(true);
        lbNewVersion_->setFont(bold);
        lbNewVersion_->setText(FormatUpdateText(UpdateText(67), {offer.Version}));
        column->addWidget(lbNewVersion_);

        reDescription_ = new QTextEdit(this);
        reDescription_->setObjectName("reDescription");
        reDescription_->setReadOnly(true);
        reDescription_->setAcceptRichText(false);
        reDescription_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        descriptionPresent_ = !offer.Description.isEmpty();
        if (descriptionPresent_) {
            QFont small = font;
            // The description is 2 points smaller when the main font is above 10: 12 becomes 10,
            // while 10 stays 10.
            if (font.pointSize() > 10)
                small.setPointSize(font.pointSize() - 2);
            reDescription_->setFont(small);
            // Every line goes in as plain text: markup in the reply is shown, never run.
            QTextCursor c(reDescription_->document());
            // The first description line becomes a bold heading; the lines after it become
            // bullets, so a description of one line has a heading and no list.
            QTextCharFormat heading;
            heading.setFontWeight(QFont::Bold);
            c.insertText(offer.Description.front(), heading);
            QTextCharFormat normal;
            QTextListFormat bullets;
            bullets.setStyle(QTextListFormat::ListDisc);
            bullets.setIndent(1);
            for (qsizetype i = 1; i < offer.Description.size(); ++i) {
                // The first block stays empty as a gap and the second takes the bullet. Both get a
                // fresh block format, because a copied one would carry on the previous item's list
                // and put a bullet on the gap too.
                c.insertBlock(QTextBlockFormat(), normal);
                c.insertBlock(QTextBlockFormat(), normal);
                c.createList(bullets);
                c.insertText(offer.Description[i], normal);
            }
            // Inserting text pushes the cursor to the end; moving it back makes a long description
            // open at its heading.
            reDescription_->moveCursor(QTextCursor::Start);
        } else {
            reDescription_->hide();
        }
        column->addWidget(reDescription_, 1);

        lbQuestion_ = new QLabel(this);
        lbQuestion_->setObjectName("lbQuestion");
        lbQuestion_->setTextFormat(Qt::PlainText);
        lbQuestion_->setFont(bold);
        // The question's text changes with the mode, so the width has a floor: 330 pixels, or the
        // width of the version line if that is larger.
        lbQuestion_->setMinimumWidth(std::max(330, lbNewVersion_->sizeHint().width()));
        column->addWidget(lbQuestion_);
        pbDownload_ = new QProgressBar(this);
        pbDownload_->setObjectName("pbDownload");
        pbDownload_->setRange(0, 100);
        column->addWidget(pbDownload_);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        cmdYes_ = new QPushButton(QStringLiteral("Yes"), this);
        cmdYes_->setObjectName("cmdYes");
        cmdYes_->setDefault(true);
        cmdNo_ = new QPushButton(QStringLiteral("No"), this);
        cmdNo_->setObjectName("cmdNo");
        buttons->addWidget(cmdYes_);
        buttons->addSpacing(10);
        buttons->addWidget(cmdNo_);
        column->addLayout(buttons);
        connect(cmdYes_, &QPushButton::clicked, this, &TfrmNewVersion::yes);
        connect(cmdNo_, &QPushButton::clicked, this, &TfrmNewVersion::no);

        // These connections must exist before the stage enters mode 1 below, or its ModeChanged
        // would not reach this window.
        connect(stage_.get(), &TInstallerStage::ModeChanged, this, &TfrmNewVersion::ChangeFormMode);
        connect(stage_.get(), &TInstallerStage::Progress, this, [this](const QString& text, int percent) {
            lbQuestion_->setText(text);
            // QProgressBar ignores values outside its range, so such a percent is shown as a full
            // bar: 42 shows 42, but -1 and 150 both show 100.
            pbDownload_->setValue(percent >= pbDownload_->minimum() && percent <= pbDownload_->maximum()
                    ? percent
                    : pbDownload_->maximum());
        });
        connect(stage_.get(), &TInstallerStage::CloseProgram, this, &TfrmNewVersion::CloseProgram);
        // Both callbacks read the context when they are called, so a shutdown that begins after
        // the window was built is still seen.
        stage_->Closing = [] { return AppContext().AppClosing; };
        stage_->SessionEnds = [] { return AppContext().WindowsLogoff; };
        stage_->ChangeFormMode(1, UpdateText(100));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmNewVersion.FormCreate: ") + whatText(e));
    }
}

TfrmNewVersion::~TfrmNewVersion()
{
    // A newer window may already have taken the pointer, and that one must stay current.
    if (g_current == this)
        g_current = nullptr;
    // The stage goes first: it may still hold the verifier's answer.
    stage_.reset();
}

int TfrmNewVersion::FormMode() const
{
    return stage_->Mode();
}

// Redraws the window for a mode the stage has already entered. Mode 1 shows both buttons and no
// bar, 3 and 5 show the bar with No alone, 4 shows the bar and both buttons, and 6 shows both
// buttons without the bar.
void TfrmNewVersion::ChangeFormMode(int mode, const QString& text)
{
    try {
        lbQuestion_->setText(text);
        const bool failed = mode == 4 || mode == 6;
        QPalette p = lbQuestion_->palette();
        // The normal colour is taken from the window's palette, since the label's own palette may
        // still hold the red of an earlier failure.
        p.setColor(QPalette::WindowText, failed ? QColor(Qt::red) : palette().color(QPalette::WindowText));
        lbQuestion_->setPalette(p);
        lbQuestion_->setWordWrap(failed);
        pbDownload_->setVisible(mode == 3 || mode == 4 || mode == 5);
        // A retry after mode 4 starts from an empty bar. Mode 4 itself leaves the value alone, so
        // the bar shows how far the failed download got.
        if (mode == 3)
            pbDownload_->setValue(pbDownload_->minimum());
        if (mode == 5)
            pbDownload_->setValue(pbDownload_->maximum());
        cmdYes_->setVisible(mode == 1 || mode == 4 || mode == 6);
        // Modes 3 and 5 also fall through to 305, which has no effect on screen because Yes is
        // hidden in them.
        const int yesText = mode == 1 ? 101 : mode == 4 ? 221 : 305;
        const int noText = mode == 1 ? 102 : mode == 3 ? 202 : mode == 4 ? 222 : mode == 5 ? 301 : 306;
        cmdYes_->setText(UpdateText(yesText));
        cmdNo_->setText(UpdateText(noText));
        (cmdYes_->isVisible() ? cmdYes_ : cmdNo_)->setFocus();
        // Wrapped failure text and the hidden or shown bar change the height the layout needs.
        adjustSize();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmNewVersion.ChangeFormMode: ") + whatText(e));
    }
}

void TfrmNewVersion::yes()
{
    // setResult records the answer without closing the dialog, unlike accept(), so the download
    // can report its progress here.
    setResult(QDialog::Accepted);
    const int mode = stage_->Mode();
    // The first attempt and the retry make the same call. The target folder is a plain
    // concatenation, so WorkDir must end with a separator.
    if (mode == 1 || mode == 4) {
        stage_->StartDownload(
            offer_.DownloadBase, AppContext().WorkDir + QStringLiteral("Update/"), offer_.FileName, offer_.FileSize);
    } else if (mode == 6 && opener_) {
        // Without an opener, Yes in mode 6 does nothing and the window stays open.
        opener_->OpenUrl(offer_.DownloadBase);
        hide();
    }
}

void TfrmNewVersion::no()
{
    setResult(QDialog::Rejected);
    if (stage_->Mode() == 3) {
        // The window goes back to the question and stays open, so Yes can start the download
        // again. The mode is changed first, so the stage has left mode 3 by the time the stop is
        // handled.
        stage_->ChangeFormMode(1, UpdateText(100));
        stage_->StopDownload(204);
        return;
    }
    hide();
}

void TfrmNewVersion::closeEvent(QCloseEvent* event)
{
    // The close box answers No and hides the window; the next check shows it again.
    event->ignore();
    no();
    // In mode 3 no() returns without hiding, so the close box has to hide the window itself.
    hide();
}

void DeleteUpdatesDialog(const QString& caption)
{
    try {
        // An empty caption would match every dialog without a title.
        if (caption.isEmpty())
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(w);
            if (!dialog || dialog->windowTitle() != caption)
                continue;
            // Read before close(), which already schedules the deletion of a dialog with this
            // attribute. Other dialogs are freed explicitly, among them TfrmNewVersion, whose
            // closeEvent refuses the close. deleteLater lets a dialog finish an event it may be
            // handling.
            const bool freesItself = dialog->testAttribute(Qt::WA_DeleteOnClose);
            dialog->close();
            if (!freesItself)
                dialog->deleteLater();
        }
    } catch (const std::exception& e) {
        LogError(QStringLiteral("DeleteUpdatesDialog: ") + whatText(e));
    }
}
