/*
 * Puts a page with the generation period second in the common settings window, and on Apply tells
 * the source to take the period over after the base handler has run.
 */
#include "gui/services/fm_RND.h"

#include "services/sr_RND.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

TfrmRND::TfrmRND(QWidget* parent)
    : TfrmObject(parent)
{
    // Null when the current service is not a TSrRND; cmdApplyClick then does the base work alone.
    Sp = qobject_cast<TSrRND*>(Sr.data());
    TabRND = new QWidget(Page);
    TabRND->setObjectName(QStringLiteral("TabRND"));
    auto* form = new QFormLayout(TabRND);
    Label1 = new QLabel(QStringLiteral("Частота генерации котировок в секундах:"), TabRND);
    Label1->setObjectName(QStringLiteral("Label1"));
    edTimerTick = new QLineEdit(TabRND);
    edTimerTick->setObjectName(QStringLiteral("edTimerTick"));
    form->addRow(Label1, edTimerTick);
    Page->insertTab(1, TabRND, QStringLiteral("RND"));
}

void TfrmRND::cmdApplyClick()
{
    TfrmObject::cmdApplyClick();
    if (Sp)
        Sp->ApplyTimerTick();
}
