#include "shell/mn_EndRequest.h"
#include "support/TestWorkDir.h"

#include <gtest/gtest.h>

TEST(EndRequest, BeforeTheWindowClosesTheQuestionAfterItEndsTheWindow)
{
    struct Case {
        bool QuestionHook;
        bool WindowHook;
        int Questions;
        int Windows;
    };
    const Case cases[] = {
        {false, false, 0, 0},
        {true, false, 1, 0},
        {true, true, 0, 1},
        {false, true, 0, 1},
    };
    for (const auto& c : cases) {
        TestWorkDir work;
        TEndRequest end;
        int questions = 0, windows = 0;
        if (c.QuestionHook)
            end.CloseQuestion = [&] { ++questions; };
        if (c.WindowHook)
            end.EndWindow = [&] { ++windows; };
        EXPECT_FALSE(end.Requested());
        end.Request(15);
        EXPECT_TRUE(end.Requested()) << "the start does not go on to the main window";
        EXPECT_EQ(questions, c.Questions);
        EXPECT_EQ(windows, c.Windows);
    }
}
