// Rules of the service base that are built and had no test of their own: the connection text
// of SetConnected and the Debug key written back when the service goes.
#include "model/mn_IniFiles.h"
#include "services/sr_Object.h"
#include "support/ServiceFixture.h"

#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The manual clock moves on 5 s before connecting, so a stamp left from construction would differ
// from the moment of SetConnected(true). No further step is taken before the stamps are compared,
// hence the exact equality.
TEST(ServiceRules, SetConnectedSaysConnectedOnceAndRestartsTheConnectionClocks)
{
    ServiceFixture f;
    TService* s = f.Make<TService>(3);
    QStringList lines;
    QObject::connect(s, &TService::LogLine, [&lines](const QString& line) { lines << line; });
    f.Dir().Clock().Advance(5000);
    s->SetConnected(true);
    EXPECT_EQ(s->FComment, QStringLiteral("Связь установлена"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("Связь установлена"));
    const int64_t now = AppContext().Clock().MonotonicMs();
    EXPECT_EQ(s->cntConnectTime, now);
    EXPECT_EQ(s->cntConnectTimeAlt, now);
    // Already connected: no second line.
    s->SetComment(QStringLiteral("x"));
    // The comment "x" is a marker: a repeated SetConnected(true) that rewrote the text would
    // replace it, even if it logged nothing.
    s->SetConnected(true);
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(s->FComment, QStringLiteral("x"));
    // Losing the connection says nothing here, and the clocks stay.
    f.Dir().Clock().Advance(5000);
    // The clock now stands 5000 ms past the noted value, so a stamp renewed on disconnection would
    // show as now + 5000.
    s->SetConnected(false);
    EXPECT_FALSE(s->cntConnected);
    EXPECT_EQ(s->cntConnectTime, now);
    EXPECT_EQ(lines.size(), 1);
}

TEST(ServiceRules, DebugIsWrittenBackWhenTheServiceGoes)
{
    ServiceFixture f;
    TIniFile& ini = Services().Ini();
    TService* s = f.Make<TService>(3);
    // Copied while the service exists; after Delete(s) the pointer may not be read any more.
    const QString section = s->Sini;
    ini.DeleteKey(section, QStringLiteral("Debug"));
    Services().Delete(s);
    EXPECT_TRUE(ini.ValueExists(section, QStringLiteral("Debug")));
    // The default is the opposite of the expected value, so a false result can come from the
    // stored key but not from a missing one.
    EXPECT_FALSE(ini.ReadBool(section, QStringLiteral("Debug"), true));

    ini.WriteBool(QStringLiteral("Service_4"), QStringLiteral("Debug"), true);
    // The section must hold Debug before the service is made, because FDebug is taken from it
    // then. Deleting the service later writes FDebug back over whatever the file says by that
    // time.
    TService* t = f.Make<TService>(4);
    EXPECT_TRUE(t->FDebug);
    ini.WriteBool(QStringLiteral("Service_4"), QStringLiteral("Debug"), false); // changed meanwhile
    Services().Delete(t);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Service_4"), QStringLiteral("Debug"), false)) << "the service's own value";
}

/// A service with the two path settings and one other text setting.
class TPathService : public TService {
public:
    // The settings are bound by member address, and the key decides how a path is written:
    // BaseFile as a file, HistPath as a folder, OtherPath as plain text.
    TPathService()
    {
        svStr(&BaseFile, QStringLiteral("BaseFile"), QString());
        svStr(&HistPath, QStringLiteral("HistPath"), QString());
        svStr(&Other, QStringLiteral("OtherPath"), QString());
    }
    QString BaseFile, HistPath, Other;
};

/// A settings window of three edits, found by name.
class TPathForm : public IServiceForm {
public:
    // Each control is named "ed" plus a key of TPathService, which is how an edit finds its
    // setting. The controls are children of root and are deleted with it; the list holds bare
    // pointers.
    TPathForm()
    {
        for (const char* name : {"edBaseFile", "edHistPath", "edOtherPath"}) {
            auto* o = new QObject(&root);
            o->setObjectName(QLatin1String(name));
            controls << o;
        }
    }
    QObject* FormObject() override { return &root; }
    QList<QObject*> BindableControls() override { return controls; }
    bool Checked(QObject*) const override { return false; }
    void SetChecked(QObject*, bool) override { }
    // Texts are kept by object name, and a control that was given no text reads as an empty
    // string.
    QString Text(QObject* c) const override { return texts.value(c->objectName()); }
    void SetText(QObject* c, const QString& v) override { texts[c->objectName()] = v; }
    int ItemCount(QObject*) const override { return 0; }
    int ItemIndex(QObject*) const override { return -1; }
    void SetItemIndex(QObject*, int) override { }
    int ItemObject(QObject*, int) const override { return 0; }
    void ServiceGone() override { }
    QObject root;
    QList<QObject*> controls;
    QHash<QString, QString> texts;
};

// WorkDir is joined to the relative part without a separator, so the test counts on it ending in
// one.
TEST(ServiceRules, PathsInsideTheWorkFolderAreWrittenRelativeToIt)
{
    ServiceFixture f;
    auto* s = f.Make<TPathService>(3);
    TPathForm form;
    const QString work = AppContext().WorkDir;
    form.texts["edBaseFile"] = work + QStringLiteral("Bases/Mine.q1");
    form.texts["edHistPath"] = work + QStringLiteral("History/Down");
    form.texts["edOtherPath"] = work + QStringLiteral("History/Down");
    s->Show(&form);
    // Entered again after Show, so that Apply reads these paths whatever Show has put into the
    // edits.
    form.texts["edBaseFile"] = work + QStringLiteral("Bases/Mine.q1");
    form.texts["edHistPath"] = work + QStringLiteral("History/Down");
    form.texts["edOtherPath"] = work + QStringLiteral("History/Down");
    s->Apply();
    TIniFile& ini = Services().Ini();
    EXPECT_EQ(ini.ReadString(s->Sini, QStringLiteral("BaseFile"), QString()), QStringLiteral("Bases\\Mine.q1"))
        << "a file keeps no trailing separator";
    // The folder key gets a closing backslash and has its slashes turned: "History/Down" becomes
    // "History\Down\". OtherPath is given the same input and stays absolute, so the difference
    // comes from the key alone.
    EXPECT_EQ(ini.ReadString(s->Sini, QStringLiteral("HistPath"), QString()), QStringLiteral("History\\Down\\"));
    EXPECT_EQ(ini.ReadString(s->Sini, QStringLiteral("OtherPath"), QString()), work + QStringLiteral("History/Down"))
        << "other keys are written as they are";
    // Outside the work folder the path stays as given.
    form.texts["edBaseFile"] = QStringLiteral("/elsewhere/db/Other.q1");
    s->Apply();
    EXPECT_EQ(ini.ReadString(s->Sini, QStringLiteral("BaseFile"), QString()), QStringLiteral("/elsewhere/db/Other.q1"));
    // The form is declared after the fixture and so is destroyed first; without this the service
    // would keep a pointer to a dead form during teardown.
    s->fm = nullptr;
}

} // namespace
