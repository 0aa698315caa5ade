// Jumps over a program that waits for a key: whatever a run records must read the same with
// and without them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pcmodel/pc.h"
#include "platform/machine.h"

namespace {

using pcmodel::Pc;

// Every far call in these tests goes to this one address, so a handler set for it answers them
// all, and calls can differ only by their registers.
constexpr machine::FarAddress ENGINE{0x5000, 0x0010};
// Model time counts in nanoseconds, so this is one millisecond: 300 * MS is 300,000,000.
constexpr uint64_t MS = 1'000'000;

// Types one key at a model time it announces, then stops the run at the next wait.
class ScheduledHost : public pcmodel::Host {
  public:
    // Not constant, because a test may move the key to another moment while the run is under way.
    uint64_t key_at_ns = 300 * MS;
    bool tells = true;  // false: next_input_ns says it cannot tell
    bool typed = false;

    // Goes through three stages: before key_at_ns it does nothing, the first poll at or after that
    // time types the key, and the next poll after that ends the run. The program must therefore
    // poll again after reading its key, or no stop is requested here.
    void keyboard_idle(Pc& pc) override {
        if (pc.now_ns() < key_at_ns) return;
        if (typed) {
            pc.request_stop();
            return;
        }
        pc.type_key(0x1C0D);
        typed = true;
    }
    // The answer has to agree with keyboard_idle, since a jump relies on nothing arriving before
    // the announced time. Zero stands for an unknown time. After the key is typed the answer stays
    // the same and then names a past moment.
    uint64_t next_input_ns(const Pc& pc) const override {
        (void)pc;
        return tells ? key_at_ns : 0;
    }
};

// BIOS keyboard function AH = 1 looks without removing: the zero flag is set while the buffer is
// empty and clear when a key waits.
bool key_waiting() {
    machine::Registers r{0x0100, 0, 0, 0, 0};
    machine::bios_interrupt(0x16, r);
    return (r.flags & machine::FLAG_ZERO) == 0;
}

// BIOS keyboard function AH = 0 takes the key out of the buffer, and waits if there is none.
uint16_t read_key() {
    machine::Registers r{0x0000, 0, 0, 0, 0};
    machine::bios_interrupt(0x16, r);
    return r.ax;
}

struct Observed {
    // Three calls with BX 71 answered by AX 7 give the line "71->7 x3", so a jump that miscounts
    // the repeats changes the text.
    std::string calls;  // the far-call log, one "BX->AX xCOUNT" a run
    std::string ticks;  // the model time of every tick hook, in microseconds
    uint64_t key_read_ns = 0;
    // Counted inside the program's own loop, so a pass that was jumped over is missing here. That
    // makes it differ between the two runs, unlike the three fields above.
    uint64_t passes = 0;  // passes the program itself made
    uint64_t skipped = 0;
};

struct Case {
    const char* name;
    // The wait: what one pass of the program does besides the poll.
    std::function<void(Pc&)> pass;
    // Set-up of the PC and the host before the run.
    std::function<void(Pc&, ScheduledHost&)> setup;
    bool jumps;  // whether the run with jumps may skip polls at all
};

// Runs the same scenario on a fresh PC and host each time, so that the jumps setting is the only
// difference between two calls with the same case. The program polls, does its pass, reads the
// key, notes the time and polls on until the host stops it.
Observed observe(const Case& c, bool jumps) {
    Pc pc;
    ScheduledHost host;
    pc.set_host(&host);
    pc.allow_jumps(jumps);
    Observed seen;
    pc.add_tick_hook([&] { seen.ticks += std::to_string(pc.now_ns() / 1000) + ' '; });
    // An empty function means that the case needs no set-up. This comes after the defaults, so a
    // case can still change the host before the run begins.
    if (c.setup) c.setup(pc, host);
    pc.run([&] {
        while (!key_waiting()) {
            ++seen.passes;
            c.pass(pc);
        }
        read_key();
        seen.key_read_ns = pc.now_ns();
        // No second key comes. This loop only gives the host the further idle poll at which it
        // requests the stop.
        while (!key_waiting()) {
        }
    });
    for (const pcmodel::FarCall& call : pc.far_calls()) {
        seen.calls += std::to_string(call.in.bx) + "->" + std::to_string(call.out.ax) + " x" +
                      std::to_string(call.count) + '\n';
    }
    seen.skipped = pc.polls_skipped();
    return seen;
}

void status_call(Pc&) {
    machine::Registers r{0, 71, 0, 0, 0};
    machine::far_call(ENGINE, r);
}

// The third argument of a far handler: returning true accepts that a call may be repeated without
// running the handler again.
bool repeats_all(const machine::Registers&, const machine::Registers&, uint64_t) {
    return true;
}

class Waiting : public ::testing::TestWithParam<Case> {};

TEST_P(Waiting, ReadsTheSameWithAndWithoutJumps) {
    const Case& c = GetParam();
    const Observed stepped = observe(c, false);
    const Observed jumped = observe(c, true);
    EXPECT_EQ(jumped.calls, stepped.calls);
    EXPECT_EQ(jumped.ticks, stepped.ticks);
    EXPECT_EQ(jumped.key_read_ns, stepped.key_read_ns);
    EXPECT_EQ(stepped.skipped, 0u);
    // With 20 passes in the jumped run, the stepped run must have made more than 2000. Where jumps
    // are not allowed, not a single poll may be skipped.
    if (c.jumps) {
        EXPECT_GT(jumped.skipped, 0u);
        EXPECT_LT(jumped.passes * 100, stepped.passes) << "the jumps skip most passes";
    } else {
        EXPECT_EQ(jumped.skipped, 0u);
    }
}

const Case cases[] = {
    {"AStatusPollIsJumpedToTheKeyWithItsCallsCounted", status_call,
     [](Pc& pc, ScheduledHost&) {
         pc.set_far_handler(
             ENGINE, [](machine::Registers& r) { r.ax = 7; }, repeats_all);
     },
     true},
    {"ACallWithoutAHandlerIsRepeatedToo", status_call, nullptr, true},
    {"AMemoryReadIsPartOfThePass", [](Pc&) { machine::peek_byte(0x0A00, 0x0008); }, nullptr, true},
    {"AnAnswerThatChangesOnATickIsSeenOnThatTick", status_call,
     [](Pc& pc, ScheduledHost&) {
         // AX follows the tick count, so each tick starts a new line in the call log. A jump that
         // ran past a tick would give the old answer too high a count.
         pc.set_far_handler(
             ENGINE, [&pc](machine::Registers& r) { r.ax = static_cast<uint16_t>(pc.ticks()); },
             repeats_all);
     },
     true},
    {"AnAnswerThatChangesAtADeadlineIsSeenThen", status_call,
     [](Pc& pc, ScheduledHost&) {
         pc.set_far_handler(
             ENGINE, [&pc](machine::Registers& r) { r.ax = pc.now_ns() >= 123'456'789 ? 2 : 1; },
             repeats_all);
         // The answer changes with time alone, so the PC has to be told when. Handler and deadline
         // agree at the boundary: at exactly 123,456,789 ns the answer is already 2 and the
         // deadline is UINT64_MAX, meaning no further one.
         pc.add_deadline([&pc] { return pc.now_ns() < 123'456'789 ? 123'456'789 : UINT64_MAX; });
     },
     true},
    {"AHandlerThatRefusesIsCalledEveryPass", status_call,
     [](Pc& pc, ScheduledHost&) {
         pc.set_far_handler(
             ENGINE, [](machine::Registers& r) { r.ax = 1; },
             [](const machine::Registers&, const machine::Registers&, uint64_t) { return false; });
     },
     false},
    {"AHandlerWithoutARepeatIsCalledEveryPass", status_call,
     [](Pc& pc, ScheduledHost&) {
         pc.set_far_handler(ENGINE, [](machine::Registers& r) { r.ax = 1; });
     },
     false},
    {"APassThatWritesIsNeverJumped", [](Pc&) { machine::poke_byte(0xB800, 0, 'x'); }, nullptr,
     false},
    {"APassThatReadsThePortIsNeverJumped", [](Pc&) { machine::port_in(0x3DA); }, nullptr, false},
    {"AHostThatCannotTellIsAskedEveryPoll", status_call,
     [](Pc&, ScheduledHost& host) { host.tells = false; }, false},
};

// The case names become test names, so they must be unique and made of letters, digits or
// underscores, without spaces.
INSTANTIATE_TEST_SUITE_P(Jumps, Waiting, ::testing::ValuesIn(cases),
                         [](const auto& p) { return std::string(p.param.name); });

// The calls differ in BX, 71 and then 36, so a pass is not one call repeated and the log
// alternates between two records.
TEST(Waiting, TwoDifferentCallsInAPassAreNotJumped) {
    const Case c{"",
                 [](Pc& pc) {
                     status_call(pc);
                     machine::Registers r{0, 36, 0, 0, 0};
                     machine::far_call(ENGINE, r);
                 },
                 nullptr, false};
    EXPECT_EQ(observe(c, true).calls, observe(c, false).calls);
    EXPECT_EQ(observe(c, true).skipped, 0u);
}

// Resident code that waits inside a far call (a key capture), and the BIOS wait for a key.
TEST(Waiting, AResidentWaitAndTheBiosWaitAreJumpedAlike) {
    for (const bool resident : {true, false}) {
        uint64_t read_ns[2] = {};
        uint64_t skipped[2] = {};
        for (const bool jumps : {false, true}) {
            Pc pc;
            ScheduledHost host;
            pc.set_host(&host);
            pc.allow_jumps(jumps);
            pc.run([&] {
                if (resident) {
                    // The limit of 200 ms lies before the host's key at 300 ms, so this wait must
                    // end by time with the buffer still empty. Only then is the key moved to 250
                    // ms for the BIOS wait below.
                    const uint64_t until = 200 * MS;
                    while (pc.keyboard_empty() && pc.now_ns() < until) pc.wait_for_input(until);
                    EXPECT_EQ(pc.now_ns(), until) << "the resident wait ends at its own limit";
                    host.key_at_ns = 250 * MS;
                }
                read_key();
                // The bool serves as the index: 0 holds the run without jumps, 1 the run with
                // them.
                read_ns[jumps] = pc.now_ns();
                skipped[jumps] = pc.polls_skipped();
                while (!key_waiting()) {
                }
            });
        }
        EXPECT_EQ(read_ns[1], read_ns[0]) << (resident ? "resident" : "bios");
        EXPECT_GT(skipped[1], 0u);
    }
}

TEST(Timer, TickMomentsAreTheFirstWithTheNewCount) {
    Pc pc;
    for (int i = 0; i < 40; ++i) {
        const uint64_t next = pc.next_tick_ns();
        const uint32_t before = pc.ticks();
        // Stops one nanosecond short of the tick, where the old count must still hold. The next
        // tick must lie in the future, or this unsigned subtraction would wrap.
        pc.advance(next - pc.now_ns() - 1);
        EXPECT_EQ(pc.ticks(), before);
        pc.advance(1);
        EXPECT_EQ(pc.ticks(), before + 1);
        // The search includes its starting point: a tick moment gives itself, not the tick after
        // it.
        EXPECT_EQ(pc.tick_at_or_after_ns(next), next);
        EXPECT_EQ(pc.tick_at_or_after_ns(next - 1), next);
        // Moves off the boundary so that the next round does not start exactly on a tick.
        pc.advance(1234);
    }
}

TEST(FarCalls, ARunOfIdenticalCallsIsOneRecordWithItsCount) {
    Pc pc;
    pc.set_far_handler(ENGINE, [](machine::Registers& r) { r.ax = static_cast<uint16_t>(r.cx); });
    // Only neighbours merge: 1, 1, 1, 2, 1 gives three records with counts 3, 1 and 1. The last 1
    // does not join the first record, because the 2 stands between them.
    for (uint16_t cx : {1, 1, 1, 2, 1}) {
        machine::Registers r{0, 71, cx, 0, 0};
        pc.far_call(ENGINE, r);
    }
    ASSERT_EQ(pc.far_calls().size(), 3u);
    EXPECT_EQ(pc.far_calls()[0].count, 3u);
    EXPECT_EQ(pc.far_calls()[1].out.ax, 2);
    EXPECT_EQ(pc.far_calls()[2].count, 1u);
    // With recording off, a call with a new BX value adds no record, and the three earlier ones
    // stay.
    pc.record_far_calls(false);
    machine::Registers r{0, 72, 0, 0, 0};
    pc.far_call(ENGINE, r);
    EXPECT_EQ(pc.far_calls().size(), 3u);
}

// The addresses sit on the edges of the range: B800:7FFE covers its last two bytes, up to 0xBFFFF,
// while A000:FFFF is 0xAFFFF, just below it, and C000:0000 is just above. So 1 + 2 bytes count,
// and touch_video adds one more without a write.
TEST(Memory, CountsWritesToTheVideoMemoryOnly) {
    pcmodel::Memory m;
    m.write8(0xB000, 0x0000, 1);
    m.write16(0xB800, 0x7FFE, 2);  // two bytes
    m.write8(0xA000, 0xFFFF, 3);
    m.write8(0xC000, 0x0000, 4);
    EXPECT_EQ(m.video_writes(), 3u);
    m.touch_video();
    EXPECT_EQ(m.video_writes(), 4u);
}

}  // namespace
