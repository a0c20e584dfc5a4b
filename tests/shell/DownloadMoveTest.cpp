// A finished download of the web terminal moves to where the save dialog said; the file already
// there is replaced only by a whole new one.
#include "shell/mn_WebTerminal.h"
#include "support/TestWorkDir.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(DownloadMove, TheFileGoesWhereTheSaveDialogSaid)
{
    struct Case {
        const char* What;
        const char* Chosen; // relative to the work folder; "" for the download path itself
        bool OldFileThere;
        bool Moved;
    };
    const Case cases[] = {
        {"the suggested place", "", false, true},
        {"another folder", "Other/report.pdf", false, true},
        {"over an older file", "Other/report.pdf", true, true},
        {"a folder that does not exist", "Missing/report.pdf", false, false},
    };
    for (const Case& c : cases) {
        TestWorkDir dir;
        dir.Write("Downloads/report.pdf", "new body");
        dir.Write("Other/.keep", "");
        if (c.OldFileThere)
            dir.Write(c.Chosen, "old body");
        const QString downloaded = dir.File("Downloads/report.pdf");
        const QString chosen = QLatin1String(c.Chosen).isEmpty() ? downloaded : dir.File(c.Chosen);
        EXPECT_EQ(TWebTerminal::MoveDownload(downloaded, chosen), c.Moved) << c.What;
        if (c.Moved) {
            EXPECT_EQ(dir.Read(QLatin1String(c.Chosen).isEmpty() ? "Downloads/report.pdf" : c.Chosen), "new body")
                << c.What;
            if (chosen != downloaded)
                EXPECT_FALSE(QFile::exists(downloaded)) << c.What;
        } else {
            EXPECT_TRUE(QFile::exists(downloaded)) << c.What << ": the download is not lost";
        }
    }
    // The start of the save dialog: the download folder and the suggested name's base name.
    EXPECT_EQ(TWebTerminal::DownloadPath("/home/u/Downloads", "../../etc/report.pdf"),
        QStringLiteral("/home/u/Downloads/report.pdf"));
}
