// A smoke test of the real web engine: the terminal view loads a page served from 127.0.0.1 and
// the model records it. Skipped when the engine does not start on this display, and in builds
// with the address sanitizer (the engine's own library trips it).
#include "gui/shell/mn_WebTerminalView.h"
#include "model/mn_IniFiles.h"
#include "shell/LocalHttpServer.h"
#include "support/TestWorkDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define MARROWIND_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MARROWIND_ASAN 1
#endif
#endif

#ifdef MARROWIND_HAS_WEBENGINE
TEST(WebTerminalSmoke, LoadsALocalPageAndRecordsIt)
{
#ifdef MARROWIND_ASAN
    GTEST_SKIP() << "the web engine library itself trips the address sanitizer (new-delete-type-mismatch inside "
                    "QtWebEngineCore); this test runs in builds without sanitizers";
#endif
    if (qEnvironmentVariableIsSet("MARROWIND_NO_WEBENGINE"))
        GTEST_SKIP() << "the web engine is switched off for this run";
    TestWorkDir work;
    TMVIniFile ini(work.File("Marrowind.ini"));
    LocalHttpServer server;
    server.Responses["/page.html"] = LocalHttpServer::Raw(
        200, "<html><head><title>Local page</title></head><body>hello</body></html>", "text/html");
    TTerminalView view(ini);
    view.resize(400, 300);
    view.show();
    const QString url = "http://" + server.Host() + "/page.html";
    view.Model().OpenAddress(QUrl(url));
    const bool loaded = WaitBounded([&] { return !view.Model().History().isEmpty(); }, 60000);
    if (!loaded && server.Paths.isEmpty())
        GTEST_SKIP() << "the web engine did not start on this display";
    ASSERT_TRUE(loaded);
    EXPECT_EQ(view.Model().History().front(), url.toLower());
    EXPECT_TRUE(WaitBounded([&] { return view.Model().Title() == "Local page"; }));
    EXPECT_FALSE(view.Model().AutoRefresh());
    EXPECT_TRUE(QFileInfo(work.File("cef")).isDir());
}
#endif
