// The settings window's reserve list: "Нет" and every other quote-providing service, with the
// service's stored reserve selected and kept by an apply.
#include "gui/services/fm_Object.h"
#include "gui/shell/mn_ServiceForms.h"
#include "model/mn_IniFiles.h"
#include "services/sr_RND.h"
#include "support/ServiceFixture.h"

#include <QComboBox>
#include <gtest/gtest.h>

// Service 5 counts as a quote source itself, yet its list must leave it out. The three items are
// "Нет", First and Reserve.
TEST(ReserveChoiceForm, ListsTheOtherQuoteServicesAndSelectsTheStoredOne)
{
    ServiceFixture fx;
    InstallServiceForms();
    // Stored before service 5 and its window exist, so whichever of them reads the key finds 3.
    Services().Ini().WriteInteger("Service_5", "cntServiceID", 3);
    TService* first = fx.Make<TService>(2);
    first->qServer = true;
    first->Caption = "First";
    TService* reserve = fx.Make<TService>(3);
    reserve->qServer = true;
    reserve->Caption = "Reserve";
    // qServer is not set here, the one difference from the two services that must be listed.
    TService* silent = fx.Make<TService>(4);
    silent->Caption = "No quotes";
    Services().NewServiceFormClass = "TfrmRND";
    auto* rnd = fx.Make<TSrRND>(5);
    rnd->qServer = true;
    rnd->MakeForm();
    auto* form = dynamic_cast<TfrmObject*>(rnd->fm);
    ASSERT_NE(form, nullptr);
    form->show();
    QComboBox* list = form->lbCntServiceID;
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), "Нет");
    EXPECT_EQ(list->itemData(0).toInt(), 0);
    EXPECT_EQ(list->itemText(1), "First");
    EXPECT_EQ(list->itemText(2), "Reserve");
    // Item data holds the service ID, not the position: Reserve sits at index 2 and carries 3.
    EXPECT_EQ(list->currentData().toInt(), 3);
    form->cmdApplyClick();
    EXPECT_EQ(rnd->cntServiceID, 3);
    EXPECT_EQ(Services().Ini().ReadInteger("Service_5", "cntServiceID", 0), 3);
    delete form;
    Services().FormFactory = nullptr;
}
