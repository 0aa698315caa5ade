// The test screen end to end with the simulated engine, through the headless runner: the
// engine keys on the ; and ' keys, fills the live element byte and delivers what it decoded.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_double.h"

namespace {

constexpr size_t ROW = 21;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TestScreenWithTheSimulatedEngine, TypedKeysAreLookedUpAndSounded) {
    const support::InProcessRun run = support::run_in_process({}, "\"t\" \"e\" \"A\"");
    ASSERT_GT(run.screen.size(), ROW);
    EXPECT_TRUE(has(run.screen[ROW], " <Esc> │     ∙- │ eA ")) << run.screen[ROW];
    EXPECT_TRUE(has(run.trace, "ENG_KEY_TO_CODE 1265")) << run.trace;
    EXPECT_TRUE(has(run.trace, "ENG_PLAY_CODE 0003")) << run.trace;
    EXPECT_TRUE(has(run.trace, "ENG_PLAY_CODE 0006")) << run.trace;
}

TEST(TestScreenWithTheSimulatedEngine, KeyedCharactersAreWrittenButNotLookedUp) {
    // Dot, dash: the engine decodes A once the letter timeout has passed.
    const support::InProcessRun run = support::run_in_process({}, "\"t\" \";\" \"'\" wait:150");
    ASSERT_GT(run.screen.size(), ROW);
    EXPECT_TRUE(has(run.screen[ROW], " <Esc> │     ∙- │ A ")) << run.screen[ROW];
    EXPECT_FALSE(has(run.trace, "ENG_KEY_TO_CODE 1E")) << run.trace;
    EXPECT_FALSE(has(run.trace, "ENG_PLAY_CODE 0006")) << run.trace;
}

TEST(TestScreenWithTheSimulatedEngine, ElementsFromTheScriptShowAsTheyCome) {
    const support::InProcessRun run = support::run_in_process({}, "\"t\" elem:3 elem:6");
    ASSERT_GT(run.screen.size(), ROW);
    EXPECT_TRUE(has(run.screen[ROW], " <Esc> │     ∙- │ ")) << run.screen[ROW];
    EXPECT_FALSE(has(run.trace, "ENG_KEY_TO_CODE")) << run.trace;
}

}  // namespace
