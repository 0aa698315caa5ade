// The game port with SDL's virtual joystick: plugged in while the program runs, its buttons
// answer the key capture with the switch masks, and held presses key dots and dashes in
// one-key mode, whose letters arrive on the test screen.
#include "linuxengine/game_port.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/entry.h"
#include "enginehost/hosted_engine.h"
#include "pcmodel/pc.h"
#include "support/pc_support.h"

namespace {

constexpr uint64_t MS = 1'000'000;
constexpr uint16_t KEY_C = 0x2E43;
constexpr uint16_t KEY_T = 0x1454;
constexpr int TEST_ROW = 21;
constexpr int SCRATCH_COL = 32;

// At a model time: type a key, or set a button of the virtual joystick.
struct Step {
    uint64_t at_ms;
    int button;  // -1: a key
    bool down;
    uint16_t key;
};

Step key(uint64_t at_ms, uint16_t word) {
    return {at_ms, -1, false, word};
}
Step press(uint64_t at_ms, int button) {
    return {at_ms, button, true, 0};
}
Step release(uint64_t at_ms, int button) {
    return {at_ms, button, false, 0};
}

class GamePortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        ASSERT_TRUE(port.open(reason)) << reason;
    }
    void TearDown() override {
        if (virtual_index >= 0) SDL_JoystickDetachVirtual(virtual_index);
    }

    void preset(const char* name, const char* value) {
        std::string error;
        ASSERT_TRUE(engine.preset(name, value, error)) << error;
    }

    // Runs setup with the steps; the joystick is plugged in a moment after the start.
    void run(std::vector<Step> steps, uint64_t end_ms) {
        engine.install();
        pc.set_arguments({engine.argument()});
        size_t next = 0;
        auto act = [&](pcmodel::Pc& p) {
            const uint64_t now_ms = p.now_ns() / MS;
            if (virtual_index < 0 && now_ms >= 200) {
                virtual_index =
                    SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 2, 0);
                ASSERT_GE(virtual_index, 0) << SDL_GetError();
            }
            while (next < steps.size() && now_ms >= steps[next].at_ms) {
                const Step& s = steps[next++];
                if (s.button < 0) {
                    p.type_key(s.key);
                } else {
                    SDL_Joystick* j =
                        SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(virtual_index));
                    ASSERT_NE(j, nullptr) << "the game port has not opened the joystick";
                    SDL_JoystickSetVirtualButton(j, s.button, s.down ? 1 : 0);
                }
            }
            port.poll(engine, p.now_ns());
            if (now_ms >= end_ms) p.request_stop();
        };
        host.on_idle = act;
        host.on_time = act;
        pc.set_host(&host);
        pc.run(program_entry);
    }

    std::string scratch(int length) const {
        std::string out;
        for (int i = 0; i < length; ++i) {
            out += static_cast<char>(support::cell(pc, 0xB800, SCRATCH_COL + i, TEST_ROW) & 0xFF);
        }
        return out;
    }

    pcmodel::Pc pc;
    enginehost::HostedEngine engine{pc};
    linuxengine::GamePort port{0};
    support::LambdaHost host;
    int virtual_index = -1;
};

TEST_F(GamePortTest, PluggedInWhileRunningAndCapturedAsTheSwitchMasks) {
    preset("interface", "1");
    preset("keys", "2");
    preset("keymap", "0x0036,0x0027,0x0028,0x0030,0x0020,0x0010");
    run({key(1000, KEY_C), press(1500, 0), release(1550, 0), press(2500, 1), release(2550, 1)},
        3500);
    EXPECT_NE(port.status().find("joystick 0: "), std::string::npos) << port.status();
    EXPECT_EQ(engine.settings().key_map[4], 0x10);  // button 1: the left switch, the dot
    EXPECT_EQ(engine.settings().key_map[5], 0x20);  // button 2: the right switch, the dash
}

TEST_F(GamePortTest, HeldPressesKeyDotsAndDashesInOneKeyMode) {
    preset("interface", "1");
    preset("keys", "1");
    // 12 wpm: a dot is 100 ms; held shorter than two dots is a dot. A is dot dash, N dash dot.
    run({key(1000, KEY_T), press(1500, 0), release(1580, 0), press(1700, 1), release(2000, 1),
         press(3000, 0), release(3320, 0), press(3400, 1), release(3470, 1)},
        4500);
    // The Auto-SPACE follows A six dots after its last element.
    EXPECT_EQ(scratch(3), "A N");
}

// SDL comes up only once the program waits with GAME the interface; before, the port costs
// nothing: no descriptor, no deadline.
TEST(GamePortOnDemand, ComesUpOnlyOnceTheProgramWaitsWithGame) {
    pcmodel::Pc pc;
    enginehost::HostedEngine engine{pc};
    std::string error;
    linuxengine::GamePort port{0};
    pollfd fds[linuxengine::GamePort::MAX_WAKE_FDS];

    ASSERT_TRUE(engine.preset("interface", "0", error)) << error;
    port.poll(engine, 10 * MS, true);
    EXPECT_NE(port.status().find("once GAME is the interface"), std::string::npos) << port.status();
    EXPECT_EQ(port.next_deadline_ns(), UINT64_MAX);
    EXPECT_EQ(port.wake_fds(fds, linuxengine::GamePort::MAX_WAKE_FDS), 0);

    ASSERT_TRUE(engine.preset("interface", "1", error)) << error;
    port.poll(engine, 20 * MS, false);  // still starting: the first wait is ended for it
    EXPECT_NE(port.status().find("once GAME is the interface"), std::string::npos) << port.status();
    EXPECT_EQ(port.next_deadline_ns(), 22 * MS);

    port.poll(engine, 22 * MS, true);
    EXPECT_EQ(port.status(), "no joystick 0 (plug one in)");
    // Nothing is looked at on a clock while no joystick keys.
    EXPECT_EQ(port.next_deadline_ns(), UINT64_MAX);
}

}  // namespace
