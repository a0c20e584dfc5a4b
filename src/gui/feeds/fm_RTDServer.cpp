/*
 * Adds a help tab to the settings window of the Excel RTD service and adapts it to the system it
 * runs on. The text comes from shownHelp, which asks the service whether it can work here and
 * picks between two bilingual texts. It is filled in by the constructor and again on translation
 * and on showing, so it follows the language and the files on disk. ExamplePath is the one source
 * of the workbook's location, shared by the help, the button's visibility and the opening of the
 * file.
 */
#include "gui/feeds/fm_RTDServer.h"

#include "feeds/sr_RTDServer.h"
#include "model/mn_AppContext.h"
#include "model/mn_FileOperations.h"
#include "shell/mn_Lang.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

// WorkDir is joined without adding a separator, so it has to end with one: "C:/mv/" gives
// "C:/mv/Example/Marrowind_RTD.xls", but "C:/mv" would give "C:/mvExample/Marrowind_RTD.xls".
QString TfrmRTDServer::ExamplePath()
{
    return AppContext().WorkDir + QStringLiteral("Example/Marrowind_RTD.xls");
}

QString TfrmRTDServer::HelpText()
{
    // A single arg call replaces both occurrences of %1, the library folder and the "%1Example"
    // folder. The second one relies on the work folder ending with a separator.
    const QString wd = AppContext().WorkDir;
    const QString english = QStringLiteral(
        "The service hands data to Excel through the RTD server libraries RTDServer.dll (32-bit Excel) and "
        "RTDServer_x64.dll (64-bit Excel), which lie in %1. They are registered at every start of the "
        "service.\n\nThe system's decimal separator must be \".\".\n\nA request has the form "
        "\"Topic,Symbol\", for example: =RTD(\"mv.comv\";;\"BID,AUDUSD\")\n\nSupported topics: BID, ASK, "
        "OPEN, HIGH, LOW, DATE, TIME.\n\nExamples lie in %1Example.")
                                .arg(wd);
    return LangText(
        QStringLiteral(
            "Сервис передает данные в Excel через библиотеки RTD сервера RTDServer.dll (32-разрядный Excel) и "
            "RTDServer_x64.dll (64-разрядный Excel), которые находятся в %1. Они регистрируются при каждом запуске "
            "сервиса.\n\nРазделитель дробной части в системе должен быть \".\".\n\nЗапрос имеет вид "
            "\"Topic,Symbol\", например: =RTD(\"mv.comv\";;\"BID,AUDUSD\")\n\nПоддерживаемые темы: BID, ASK, OPEN, "
            "HIGH, LOW, DATE, TIME.\n\nПримеры находятся в %1Example.")
            .arg(wd),
        english);
}

QString TfrmRTDServer::NotHereHelpText()
{
    const QString english = QStringLiteral(
        "Excel RTD is not available on this system: Excel takes the data through the RTD server libraries "
        "RTDServer.dll and RTDServer_x64.dll, which are registered as COM objects in the Windows registry; this "
        "system has neither.\n\nOn Windows a request has the form \"Topic,Symbol\", for example: "
        "=RTD(\"mv.comv\";;\"BID,AUDUSD\")\n\nSupported topics: BID, ASK, OPEN, HIGH, LOW, DATE, TIME.");
    return LangText(
        QStringLiteral(
            "Сервис Excel RTD на этой системе недоступен: Excel получает данные через библиотеки RTD сервера "
            "RTDServer.dll и RTDServer_x64.dll, которые регистрируются как COM-объекты в реестре Windows; в этой "
            "системе нет ни того, ни другого.\n\nВ Windows запрос имеет вид \"Topic,Symbol\", например: "
            "=RTD(\"mv.comv\";;\"BID,AUDUSD\")\n\nПоддерживаемые темы: BID, ASK, OPEN, HIGH, LOW, DATE, TIME."),
        english);
}

// A window without an RTD service gets the full help, the same as one whose service can work here.
// In that branch the workbook's path is appended without checking that the file exists.
QString TfrmRTDServer::shownHelp() const
{
    auto* rtd = qobject_cast<TSrRTDServer*>(Sr.data());
    if (!rtd || rtd->AvailableHere())
        return HelpText() + QStringLiteral("\n\n") + ExamplePath();
    // Where the libraries cannot work, the help tells nothing of registering them, and names the
    // example workbook only when one lies in the work folder.
    QString text = NotHereHelpText();
    if (QFileInfo::exists(ExamplePath()))
        text += QStringLiteral("\n\n") + LangText(QStringLiteral("Пример:"), QStringLiteral("Example:"))
            + QStringLiteral(" ") + ExamplePath();
    return text;
}

TfrmRTDServer::TfrmRTDServer(QWidget* parent)
    : TfrmObject(parent)
{
    TabHelp = new QWidget(Page);
    TabHelp->setObjectName(QStringLiteral("TabHelp"));
    auto* box = new QVBoxLayout(TabHelp);
    mmHelp = NamedWidget<QPlainTextEdit>(TabHelp, "mmHelp");
    mmHelp->setReadOnly(true);
    box->addWidget(mmHelp);
    pnExample = NamedWidget<QWidget>(TabHelp, "pnExample");
    auto* row = new QHBoxLayout(pnExample);
    cmdOpenExample = NamedWidget<QPushButton>(pnExample, "cmdOpenExample");
    cmdOpenExample->setText(QStringLiteral("Открыть пример"));
    row->addWidget(cmdOpenExample);
    row->addStretch();
    box->addWidget(pnExample);
    Page->insertTab(1, TabHelp, QStringLiteral("Помощь"));
    // shownHelp reads Sr, which is in place by now because the base constructor has already run.
    mmHelp->setPlainText(shownHelp());
    connect(cmdOpenExample, &QPushButton::clicked, this, &TfrmRTDServer::cmdOpenExampleClick);
    if (auto* rtd = qobject_cast<TSrRTDServer*>(Sr.data()); rtd && !rtd->AvailableHere())
        SayNotAvailable(TSrRTDServer::NotAvailableText());
}

// The help is assembled from strings picked by language at the moment of the call, so a language
// change needs it built anew; the base translation runs first and cannot overwrite it.
void TfrmRTDServer::TranslateForm()
{
    TfrmObject::TranslateForm();
    mmHelp->setPlainText(shownHelp());
}

// The disk is checked at each showing, so a workbook added or removed since the last time changes
// both the help and the button's panel.
void TfrmRTDServer::FormShow()
{
    TfrmObject::FormShow();
    mmHelp->setPlainText(shownHelp());
    pnExample->setVisible(QFileInfo::exists(ExamplePath()));
}

void TfrmRTDServer::cmdOpenExampleClick()
{
    // Exceptions are stopped here because Qt does not support letting them leave a slot and pass
    // through its event loop.
    try {
        QDesktopServices::openUrl(QUrl::fromLocalFile(ExamplePath()));
    } catch (const std::exception& e) {
        Eo(windowTitle() + QStringLiteral(".cmdOpenExampleClick: ") + whatText(e));
    }
}
