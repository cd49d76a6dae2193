#include "platform/runtime/life.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(RuntimeLife, TokensOutliveTheirLifeAndReadGone) {
    rt::Life::Token early;
    EXPECT_TRUE(early.Gone());
    EXPECT_TRUE(early.Superseded());
    {
        std::optional<rt::Life> life(std::in_place);
        early = life->Now();
        const rt::Life::Token copy = early;
        EXPECT_FALSE(early.Gone());
        life.reset();
        EXPECT_TRUE(early.Gone());
        EXPECT_TRUE(copy.Gone());
        EXPECT_TRUE(copy.Superseded());
        EXPECT_FALSE(copy.Finished());
    }

    // An ended life gives gone tokens until it is renewed; the old ones stay gone.
    rt::Life life{rt::Life::NotBegun{}};
    EXPECT_FALSE(life.Alive());
    EXPECT_TRUE(life.Now().Gone());
    life.Begin();  // nothing to begin in an ended life
    EXPECT_TRUE(life.Now().Gone());
    life.Renew();
    const rt::Life::Token first = life.Now();
    EXPECT_TRUE(life.Alive());
    EXPECT_FALSE(first.Gone());
    life.Renew();
    EXPECT_TRUE(first.Gone());
    EXPECT_FALSE(life.Now().Gone());
    life.End();
    EXPECT_FALSE(life.Alive());
    EXPECT_TRUE(life.Now().Gone());
}

TEST(RuntimeLife, ALaterCallSupersedesAndACopyKeepsItsCall) {
    rt::Life life;
    const rt::Life::Token lifeToken = life.Now();
    const rt::Life::Token first = life.Begin();
    const rt::Life::Token copy = first;
    EXPECT_FALSE(first.Superseded());
    EXPECT_TRUE(lifeToken.Superseded());  // taken before the call began

    const rt::Life::Token second = life.Begin();
    EXPECT_TRUE(first.Superseded());
    EXPECT_TRUE(copy.Superseded());
    EXPECT_FALSE(first.Gone());  // superseded is not gone: the owner is still there
    EXPECT_FALSE(second.Superseded());

    // A cancel drops the running call without another; a token taken after it runs on.
    life.Supersede();
    EXPECT_TRUE(second.Superseded());
    EXPECT_FALSE(second.Gone());
    EXPECT_FALSE(life.Now().Superseded());

    // Ending the life supersedes every call.
    const rt::Life::Token last = life.Now();
    life.End();
    EXPECT_TRUE(last.Superseded());
}

TEST(RuntimeLife, FinishedCountsForTheRunningCallOnly) {
    rt::Life life;
    const rt::Life::Token first = life.Begin();
    EXPECT_FALSE(first.Finished());
    life.Finish();
    EXPECT_TRUE(first.Finished());
    EXPECT_FALSE(first.Superseded());
    EXPECT_TRUE(life.Now().Finished());  // a token taken after the end reads it too

    // A new call is not finished, and the old one, superseded, no longer reads finished.
    const rt::Life::Token second = life.Begin();
    EXPECT_FALSE(second.Finished());
    EXPECT_FALSE(first.Finished());
    life.Supersede();
    life.Finish();
    EXPECT_FALSE(second.Finished());
    EXPECT_TRUE(life.Now().Finished());
}

}  // namespace
