/*
 * Runs a small stay-on-top question that is answered by a button, a key or its own timer. The
 * constructor builds and places the window and starts the timer; each tick steps Countdown, puts
 * the returned text on the Yes button and calls cmdYesClick once the count runs out. Both answers
 * stop the timer and go through close(), so closeEvent saves the position before the dialog
 * deletes itself.
 */
#include "gui/feeds/fm_TS_Start.h"

#include "gui/shell/mn_Translator.h"
#include "gui/shell/mn_WindowLang.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// The QPointer turns null when its dialog is deleted, so frmTS_Start() never returns a dangling
// pointer. A newer dialog takes the slot over from an older one.
QPointer<TfrmTS_Start>& last()
{
    static QPointer<TfrmTS_Start> p;
    return p;
}
} // namespace

TfrmTS_Start* frmTS_Start()
{
    return last().data();
}

TfrmTS_Start::TfrmTS_Start(TsrTS& service, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , Sr(&service)
{
    try {
        setObjectName(QStringLiteral("frmTS_Start"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Запрос разрешения"));
        ApplyMainFont(this);
        auto* box = new QVBoxLayout(this);
        i1 = new QLabel(this);
        i1->setObjectName(QStringLiteral("i1"));
        i1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
        i1->setAlignment(Qt::AlignHCenter);
        Label1 = new QLabel(QStringLiteral("Запустить TradeStation?"), this);
        Label1->setAlignment(Qt::AlignHCenter);
        auto* buttons = new QHBoxLayout;
        cmdYes = new QPushButton(QStringLiteral("Да"), this);
        cmdYes->setObjectName(QStringLiteral("cmdYes"));
        cmdYes->setDefault(true);
        cmdNo = new QPushButton(QStringLiteral("Нет "), this);
        cmdNo->setObjectName(QStringLiteral("cmdNo"));
        buttons->addStretch();
        buttons->addWidget(cmdYes);
        buttons->addSpacing(10);
        buttons->addWidget(cmdNo);
        buttons->addStretch();
        chReq = new QCheckBox(QStringLiteral("Больше не запрашивать разрешение"), this);
        chReq->setObjectName(QStringLiteral("chReq"));
        box->addWidget(i1);
        box->addSpacing(5);
        box->addWidget(Label1);
        box->addLayout(buttons);
        box->addWidget(chReq, 0, Qt::AlignHCenter);
        box->addSpacing(10);
        connect(cmdYes, &QPushButton::clicked, this, &TfrmTS_Start::cmdYesClick);
        connect(cmdNo, &QPushButton::clicked, this, &TfrmTS_Start::cmdNoClick);
        // The box acts at once, whichever answer follows: ticked passes false to SetRunTSReq.
        connect(chReq, &QCheckBox::toggled, this, [this](bool checked) {
            if (Sr)
                Sr->SetRunTSReq(!checked);
        });
        Timer.setInterval(1000);
        connect(&Timer, &QTimer::timeout, this, &TfrmTS_Start::TimerTimer);
        // Translated once the controls exist and before adjustSize(), because other texts can
        // change the width.
        if (AppContext().ProgramLang == 1)
            IvTrans(this);
        adjustSize();
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen, 1024 by 768 stands in for the work area. A missing Left or Top reads
        // as -1.
        const QSize area = screen ? screen->availableGeometry().size() : QSize(1024, 768);
        TIniFile& ini = Services().Ini();
        move(TsStartPlacement(area, size(), ini.ReadInteger(QStringLiteral("TsRun"), QStringLiteral("Left"), -1),
            ini.ReadInteger(QStringLiteral("TsRun"), QStringLiteral("Top"), -1)));
        last() = this;
        Timer.start();
    } catch (const std::exception& e) {
        eo("FormCreate", e);
    }
}

TfrmTS_Start::~TfrmTS_Start() = default;

void TfrmTS_Start::eo(const char* where, const std::exception& e)
{
    // For where = "TimerTimer" the text begins "TfrmTS_Start.TimerTimer: ". With the service gone,
    // the message is dropped.
    const QString text = QStringLiteral("TfrmTS_Start.") + QLatin1String(where) + QStringLiteral(": ") + whatText(e);
    if (Sr)
        Sr->Eo(text);
}

void TfrmTS_Start::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    try {
        // Showing runs one step at once: the count 5 shows when the dialog opens.
        if (Countdown.Tag == 6)
            TimerTimer();
    } catch (const std::exception& e) {
        eo("FormShow", e);
    }
}

void TfrmTS_Start::TimerTimer()
{
    try {
        QString text;
        const bool yes = Countdown.Step(text);
        cmdYes->setText(text);
        raise();
        // Closing only schedules the deletion for the event loop, so the members stay valid until
        // this slot returns.
        if (yes)
            cmdYesClick();
    } catch (const std::exception& e) {
        eo("TimerTimer", e);
    }
}

void TfrmTS_Start::cmdYesClick()
{
    try {
        // Stopped before the service is called, so no tick can answer again while StartTS1 runs.
        // If StartTS1 throws, close() is skipped and the dialog stays open with the countdown
        // halted.
        Timer.stop();
        if (Sr)
            Sr->StartTS1();
        close();
    } catch (const std::exception& e) {
        eo("cmdYesClick", e);
    }
}

void TfrmTS_Start::cmdNoClick()
{
    try {
        Timer.stop();
        close();
    } catch (const std::exception& e) {
        eo("cmdNoClick", e);
    }
}

void TfrmTS_Start::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        cmdNoClick();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        cmdYesClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmTS_Start::writePlace()
{
    TIniFile& ini = Services().Ini();
    TIniBatch batch(ini);
    // x() and y() give the frame's position, the same coordinates that move() takes in the
    // constructor.
    ini.WriteInteger(QStringLiteral("TsRun"), QStringLiteral("Left"), x());
    ini.WriteInteger(QStringLiteral("TsRun"), QStringLiteral("Top"), y());
}

void TfrmTS_Start::closeEvent(QCloseEvent* event)
{
    try {
        Timer.stop();
        writePlace();
    } catch (const std::exception& e) {
        eo("FormClose", e);
    }
    // Outside the try, so a failed save of the position does not keep the dialog from closing.
    QDialog::closeEvent(event);
}
