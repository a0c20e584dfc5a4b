/*
 * Lays out the about box and opens it for the Help menu. The constructor creates the labels, lets
 * PrepareWindow treat the whole window, then enlarges the name and centres the box; this order
 * matters because each of the later steps uses what the earlier ones left. mnuAbouteClick creates
 * the box on the heap, marks it to free itself and returns while it is still open.
 */
#include "gui/shell/mn_About.h"

#include "gui/shell/mn_WindowLang.h"
#include "model/mn_FileOperations.h"
#include "mw_version.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSysInfo>
#include <QVBoxLayout>
#include <exception>

TfrmAbout::TfrmAbout(QWidget* parent)
    : TTopDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    // An exception is logged and does not leave the constructor, so mnuAbouteClick still gets a
    // box, though controls not reached by then stay null.
    try {
        setObjectName(QStringLiteral("frmAbout"));
        setWindowTitle(QStringLiteral("О программе Marrowind"));

        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("Image"));
        // With no application icon set, the style's computer icon fills the place, so the label is
        // not left empty.
        const QIcon appIcon = QApplication::windowIcon();
        icon->setPixmap((appIcon.isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : appIcon).pixmap(48, 48));

        lbName = new QLabel(QStringLiteral("Marrowind"), this);
        lbName->setObjectName(QStringLiteral("lbName"));
        lbVersion = new QLabel(QStringLiteral("Marrowind ") + QStringLiteral(MARROWIND_VERSION_TEXT), this);
        lbVersion->setObjectName(QStringLiteral("lbVersion"));
        lbDescription = new QLabel(
            QStringLiteral("Программа предназначена для сбора, хранения и отображения информации, необходимой при "
                           "торговле на рынке Форекс (котировок и новостей), а также для обеспечения экспорта "
                           "котировок в различные программы технического анализа."),
            this);
        lbDescription->setObjectName(QStringLiteral("lbDescription"));
        lbDescription->setWordWrap(true);
        lbPlatform = new QLabel(
            QStringLiteral("Qt %1, %2").arg(QString::fromLatin1(qVersion()), QSysInfo::prettyProductName()), this);
        lbPlatform->setObjectName(QStringLiteral("lbPlatform"));
        // Plain text stops Qt from guessing a format, so a version or system name containing
        // markup characters is shown as written.
        for (QLabel* l : {lbName, lbVersion, lbDescription, lbPlatform})
            l->setTextFormat(Qt::PlainText);

        cmdOK = new QPushButton(QStringLiteral("OK"), this);
        cmdOK->setObjectName(QStringLiteral("cmdOK"));
        cmdOK->setDefault(true);
        connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(10);
        texts->addWidget(lbName);
        texts->addWidget(lbVersion);
        texts->addWidget(lbDescription);
        texts->addWidget(lbPlatform);
        auto* top = new QHBoxLayout;
        top->addWidget(icon, 0, Qt::AlignTop);
        top->addLayout(texts, 1);
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(cmdOK);
        row->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(top);
        layout->addLayout(row);
        layout->setContentsMargins(12, 12, 12, 15);
        lbDescription->setMinimumWidth(360);
        // Must come before font() is read below: the name's size is derived from the font the
        // window has after this call, so 10 points become 20.
        PrepareWindow(this);
        // The program's name keeps its large bold look in the user's font.
        QFont big = font();
        big.setBold(true);
        big.setPointSizeF(big.pointSizeF() * 2);
        lbName->setFont(big);
        // The position is computed from width() and height(), so the box must have its final size
        // first. A 400 x 300 box is moved 200 left and 150 up from the centre of the available
        // area.
        adjustSize();
        if (QScreen* s = QGuiApplication::primaryScreen())
            move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmAbout.FormCreate: ") + whatText(e));
    }
}

TfrmAbout* mnuAbouteClick(QWidget* owner)
{
    try {
        auto* box = new TfrmAbout(owner);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // Returns at once, so the caller gets the pointer while the box is on screen; it becomes
        // invalid once the box has closed.
        box->open();
        return box;
    } catch (const std::exception& e) {
        LogError(QStringLiteral("TfrmMain.mnuAbouteClick: ") + whatText(e));
    }
    return nullptr;
}
