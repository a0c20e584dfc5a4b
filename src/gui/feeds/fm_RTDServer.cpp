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

QString TfrmRTDServer::ExamplePath()
{
    return AppContext().WorkDir + QStringLiteral("Example/Marrowind_RTD.xls");
}

QString TfrmRTDServer::HelpText()
{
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
    mmHelp->setPlainText(HelpText() + QStringLiteral("\n\n") + ExamplePath());
    connect(cmdOpenExample, &QPushButton::clicked, this, &TfrmRTDServer::cmdOpenExampleClick);
    if (auto* rtd = qobject_cast<TSrRTDServer*>(Sr.data()); rtd && !rtd->AvailableHere())
        SayNotAvailable(TSrRTDServer::NotAvailableText());
}

void TfrmRTDServer::TranslateForm()
{
    TfrmObject::TranslateForm();
    mmHelp->setPlainText(HelpText() + QStringLiteral("\n\n") + ExamplePath());
}

void TfrmRTDServer::FormShow()
{
    TfrmObject::FormShow();
    pnExample->setVisible(QFileInfo::exists(ExamplePath()));
}

void TfrmRTDServer::cmdOpenExampleClick()
{
    try {
        QDesktopServices::openUrl(QUrl::fromLocalFile(ExamplePath()));
    } catch (const std::exception& e) {
        Eo(windowTitle() + QStringLiteral(".cmdOpenExampleClick: ") + whatText(e));
    }
}
