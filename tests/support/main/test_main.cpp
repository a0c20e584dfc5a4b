// Entry point of every test program: a Qt application object exists for the whole run
// (QApplication for the window tests, QCoreApplication for the rest), on the offscreen platform.
#include <gtest/gtest.h>

#include <QtGlobal>
#ifdef MARROWIND_TEST_GUI
// The program's own application object, with its last-chance handler.
#include "gui/shell/mn_Application.h"
using TestApp = TApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TestApp app(argc, argv);
    return RUN_ALL_TESTS();
}
