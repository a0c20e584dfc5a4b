/*
 * Checks how the window drawing path is chosen from the stored render mode, the QT_QUICK_BACKEND
 * value and the name of the OpenGL renderer. The renderer name comes through a callback, so the
 * test sees whether it was asked for as well as which path came out. A second test reads
 * RenderMode from a settings file and shows which stored values fall back to automatic.
 */
#include "model/mn_IniFiles.h"
#include "model/mn_MainKeys.h"
#include "shell/mn_DrawPath.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

TEST(DrawPath, ChoiceBySettingEnvironmentAndRenderer)
{
    const std::optional<QString> none;
    struct Case {
        int mode;
        const char* backend;
        // An empty optional stands for OpenGL that is not available; in automatic mode that leads
        // to software drawing.
        std::optional<QString> renderer;
        TDrawPath path;
        // False when the choice is left to the environment: Path still tells which way it goes.
        bool set;
        bool probes;
        const char* logged;
    };
    // The word LLVM alone does not make a renderer a software one: the radeonsi row names LLVM
    // 15.0.6 and still gets OpenGL.
    const Case cases[] = {
        // Automatic: the renderer decides.
        {rmAuto, "", QString("llvmpipe (LLVM 15.0.6, 256 bits)"), TDrawPath::Software, true, true,
            "Отрисовка окон: программная (OpenGL без ускорения: llvmpipe (LLVM 15.0.6, 256 bits))"},
        {rmAuto, "", QString("softpipe"), TDrawPath::Software, true, true, "softpipe"},
        {rmAuto, "", QString("Mesa DRI Intel(R) HD Graphics (SWR (LLVM))"), TDrawPath::Software, true, true, "SWR"},
        {rmAuto, "", QString("Google SwiftShader"), TDrawPath::Software, true, true, "SwiftShader"},
        {rmAuto, "", QString("Software Rasterizer"), TDrawPath::Software, true, true, "Rasterizer"},
        {rmAuto, "", none, TDrawPath::Software, true, true, "Отрисовка окон: программная (OpenGL недоступен)"},
        {rmAuto, "", QString("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), TDrawPath::OpenGL, true, true,
            "Отрисовка окон: OpenGL (Mesa Intel(R) UHD Graphics 620 (KBL GT2))"},
        {rmAuto, "", QString("NVIDIA GeForce RTX 3060/PCIe/SSE2"), TDrawPath::OpenGL, true, true, "NVIDIA"},
        {rmAuto, "", QString("virgl (NVIDIA GeForce)"), TDrawPath::OpenGL, true, true, "virgl"},
        {rmAuto, "", QString("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)"), TDrawPath::OpenGL, true,
            true, "radeonsi"},
        // The setting forces either path without asking the renderer.
        {rmSoftware, "", QString("NVIDIA GeForce"), TDrawPath::Software, true, false,
            "Отрисовка окон: программная ([Main] RenderMode=2)"},
        {rmOpenGL, "", QString("llvmpipe"), TDrawPath::OpenGL, true, false,
            "Отрисовка окон: OpenGL ([Main] RenderMode=1)"},
        {rmOpenGL, "software", none, TDrawPath::OpenGL, true, false, "RenderMode=1"},
        // Automatic with the environment's choice: left to it.
        {rmAuto, "software", QString("NVIDIA"), TDrawPath::Software, false, false, "QT_QUICK_BACKEND=software"},
        {rmAuto, " rhi ", QString("llvmpipe"), TDrawPath::OpenGL, false, false, "QT_QUICK_BACKEND=rhi"},
        // A value out of range counts as automatic.
        {7, "", QString("llvmpipe"), TDrawPath::Software, true, true, "llvmpipe"},
    };
    for (const Case& c : cases) {
        int probes = 0;
        const TDrawChoice got = ChooseDrawPath(c.mode, QString::fromUtf8(c.backend), [&] {
            ++probes;
            return c.renderer;
        });
        const std::string what
            = std::to_string(c.mode) + " " + c.backend + " " + c.renderer.value_or("-").toStdString();
        EXPECT_EQ(got.Path, c.path) << what;
        EXPECT_EQ(got.Set, c.set) << what;
        // A forced mode or an environment choice must settle the path without a probe; otherwise
        // the renderer is asked exactly once.
        EXPECT_EQ(probes, c.probes ? 1 : 0) << what;
        // The expected text may be just a part of the line. For " rhi " it also shows that the
        // blanks around the value are dropped.
        EXPECT_TRUE(got.LogLine.contains(QString::fromUtf8(c.logged))) << got.LogLine.toStdString();
    }
}

TEST(DrawPath, RenderModeKeyDefaultsToAutomatic)
{
    TestWorkDir w;
    TMVIniFile ini(w.File("Marrowind.ini"));
    // Nothing has been stored yet, so this reads the default.
    EXPECT_EQ(ReadMainInt(ini, "RenderMode"), rmAuto);
    const struct {
        const char* stored;
        int read;
    } cases[] = {{"1", rmOpenGL}, {"2", rmSoftware}, {"3", rmAuto}, {"-1", rmAuto}, {"x", rmAuto}};
    // 3 and -1 are out of range and x is no number; they read as automatic instead of reaching the
    // caller as stored.
    for (const auto& c : cases) {
        ini.WriteString("Main", "RenderMode", c.stored);
        EXPECT_EQ(ReadMainInt(ini, "RenderMode"), c.read) << c.stored;
    }
}
