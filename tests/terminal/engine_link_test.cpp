// Setup's end of the link against the engine's program: what counts as a change the panel
// must look at. The form asks for the status on every pass of its wait and offers every key
// to the engine; were those changes, the panel would ask for the engine's view after each,
// and setup would make a round trip to the engine for nothing at every pass and every key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/operations.h"
#include "enginelink/client.h"
#include "enginelink/paths.h"
#include "pcmodel/pc.h"
#include "support/engine_runtime.h"

namespace {

TEST(EngineLinkChanges, OnlyWhatMayChangeTheViewCountsAsAChange) {
    support::EngineRuntime runtime;
    ASSERT_FALSE(runtime.dir().empty());
    const std::string state = runtime.dir() + "/engine.cfg";
    const std::string start = "XDG_RUNTIME_DIR='" + runtime.dir() +
                              "' '" TAPIKEYER_ENGINE "' --state '" + state +
                              "' --no-sound >/dev/null 2>&1";
    ASSERT_EQ(std::system(start.c_str()), 0);

    enginelink::EngineLink link;
    std::string error;
    const std::string socket = runtime.folder() + "/" + enginelink::socket_name(state, "");
    ASSERT_EQ(link.attach(socket, error), enginelink::EngineLink::Attached::attached) << error;
    pcmodel::Pc pc;
    ASSERT_TRUE(link.install(pc, error)) << error;
    // What the engine tells of itself at the attach comes before the answer of the next call.
    machine::Registers first{0, ENG_VERSION, 0, 0, 0};
    link.operate(first);

    // A key the engine leaves to the program: an arrow, pressed.
    const uint32_t before_key = link.generation();
    EXPECT_FALSE(pc.offer_stroke({0x5000, pcmodel::KeyStroke::Kind::press, pc.now_ns()}));
    EXPECT_EQ(link.generation(), before_key);

    const struct {
        const char* what;
        uint16_t code;
        uint16_t ax;
        bool changes;
    } calls[] = {
        {"the status the waiting form asks for", ENG_GET_STATUS, 0, false},
        {"the sync after each key", ENG_SYNC, 0, false},
        {"a value read", ENG_GET_WPM, 0, false},
        {"a value set", ENG_SET_WPM, 20, true},
    };
    for (const auto& c : calls) {
        const uint32_t before = link.generation();
        machine::Registers regs{c.ax, c.code, 0, 0, 0};
        link.operate(regs);
        ASSERT_TRUE(link.alive()) << c.what;
        EXPECT_EQ(link.generation() != before, c.changes) << c.what;
    }
}

}  // namespace
