/*
 * Adds a read-only help page to the common service window. The constructor and TranslateForm both
 * take the text from HelpText, so a language change only needs the text to be set again.
 */
#include "gui/feeds/fm_DDEServer.h"

#include "feeds/sr_DDEServer.h"
#include "model/mn_AppContext.h"
#include "shell/mn_Lang.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

// The language is chosen on each call and nothing is cached, so a caller has to ask again after
// the language changes.
QString TfrmDDEServer::HelpText()
{
    const QString english = QStringLiteral(
        "DDE Server sends text data only.\n\nThe DDE server name is Marrowind (MV in earlier versions).\n\nExcel "
        "is "
        "served by the \"Excel RTD\" service.\n\nSupported topics: TBID, TASK, TTIME, TDATE, TOPEN, THIGH, TLOW, "
        "TPRICE, TALL.\n\nItems are full symbol names, or ALL for TBID, TASK and TPRICE.\n\nTALL gives all data.");
    return LangText(
        QStringLiteral(
            "DDE Server передает только текстовые данные.\n\nИмя DDE сервера: Marrowind (в ранних версиях MV).\n\nДля "
            "Excel используйте сервис \"Excel RTD\".\n\nПоддерживаемые темы (topic): TBID, TASK, TTIME, TDATE, TOPEN, "
            "THIGH, TLOW, TPRICE, TALL.\n\nЭлементы (item) - полные имена символов, или ALL для TBID, TASK и "
            "TPRICE.\n\n"
            "TALL выдает все данные."),
        english);
}

TfrmDDEServer::TfrmDDEServer(QWidget* parent)
    : TfrmObject(parent)
{
    TabHelp = new QWidget(Page);
    TabHelp->setObjectName(QStringLiteral("TabHelp"));
    auto* box = new QVBoxLayout(TabHelp);
    mmHelp = NamedWidget<QPlainTextEdit>(TabHelp, "mmHelp");
    mmHelp->setReadOnly(true);
    mmHelp->setPlainText(HelpText());
    box->addWidget(mmHelp);
    // Index 1 makes this the second tab, after the first common one.
    Page->insertTab(1, TabHelp, QStringLiteral("Помощь"));
    // If the service is of another type or absent, the cast gives null and no notice is shown.
    if (auto* dde = qobject_cast<TSrDDEServer*>(Sr.data()))
        SayNotAvailable(dde->NotAvailableText());
}

void TfrmDDEServer::TranslateForm()
{
    TfrmObject::TranslateForm();
    // The help is plain text set by code, so it is replaced here after the base class has handled
    // the rest.
    mmHelp->setPlainText(HelpText());
}
