#include "model/mn_AppContext.h"
#include "model/mn_TopForms.h"
#include "support/TestWorkDir.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>

TEST(TopForms, OrderOfLastActivationAndSelfRemoval)
{
    TestWorkDir work;
    TTopFormList& list = work.Context().Windows.TopFormList;
    QObject a, b;
    auto c = std::make_unique<QObject>();
    TopFormAdd(&a);
    TopFormAdd(&b);
    TopFormAdd(c.get());
    TopFormAdd(&a); // activated again: moves to the end
    TopFormAdd(&a); // already last: unchanged
    EXPECT_EQ(list.Entries(), (QList<QObject*>{&b, c.get(), &a}));

    c.reset(); // a destroyed window drops out without being removed
    EXPECT_EQ(list.Entries(), (QList<QObject*>{&b, &a}));

    TopFormRemove(&b);
    TopFormRemove(&b);
    EXPECT_EQ(list.Entries(), (QList<QObject*>{&a}));

    work.Context().AppClosing = true; // nothing changes while closing
    TopFormAdd(&b);
    TopFormRemove(&a);
    EXPECT_EQ(list.Entries(), (QList<QObject*>{&a}));
}
