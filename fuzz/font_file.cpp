// Takes arbitrary bytes as the fonts file Marrowind.frm and loads the font records the program
// keeps there. No input may crash, and a loaded record stays usable: a name of bounded length,
// a size and height in range, a pitch of 0..2.
#include "FuzzSilence.h"
#include "model/mn_AppContext.h"
#include "model/mn_FontIni.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    static int argc = 1;
    static char name[] = "fuzz_font_file";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir(
        QDir("/dev/shm").exists() ? "/dev/shm/font_file-XXXXXX" : QDir::tempPath() + "/font_file-XXXXXX");
    TAppContext ctx(dir.path());
    ctx.LogMode = 0;
    ctx.SetSound(std::make_unique<TSilentSound>());
    {
        QFile f(FontIniFileName());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    for (const auto& [section, prefix] :
        {std::pair{"frmMain", "fdlg"}, std::pair{"Fly", "fdlg2"}, std::pair{"frmMain", "fdlg2"}}) {
        TFontRecord font;
        LoadFontFromIni(QString::fromLatin1(section), QString::fromLatin1(prefix), font);
        if (font.Size < 1 || font.Size > 1638 || font.Pitch < 0 || font.Pitch > 2 || font.Name.size() > 4096
            || font.Height == 0)
            std::abort();
    }
    return 0;
}
