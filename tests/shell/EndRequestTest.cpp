/*
 * Checks what an end request does through the hooks of TEndRequest. Request records the end and
 * calls hooks that were assigned before it; hooks left unset are skipped. The signal number
 * decides whether the end counts as coming from outside.
 */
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
    // EndWindow takes precedence: with both hooks set the question is not closed separately,
    // giving 0 questions and 1 window. With neither set the request is still recorded.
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

TEST(EndRequest, AnsweredAtOnceAndOnlyTheUsersOwnEndIsNotFromOutside)
{
    // SIGTERM and SIGHUP: another copy or the session (this copy then asks nobody else to end);
    // SIGINT: the user's Ctrl+C in the terminal, an end as a close of the window.
    struct Case {
        int Signal;
        bool FromOutside;
    };
    const Case cases[] = {{15, true}, {1, true}, {2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Signal);
        TestWorkDir work;
        TEndRequest end;
        int answers = 0, stops = 0;
        end.Answer = [&] { ++answers; };
        end.StopEnding = [&] { ++stops; };
        end.Request(c.Signal);
        EXPECT_EQ(end.FromOutside(), c.FromOutside);
        // The answer is given within Request itself, also for signal 2, which is not from outside.
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(stops, 1) << "this copy's own end of the others stops waiting";
    }
}
