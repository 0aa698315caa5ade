// A PC of our own making: a 1 MiB real-mode memory image with the BIOS data area and text
// video memory, the BIOS video and keyboard services, the timer tick, the CRT status port and
// far-call targets. The setup program runs on it through the seam of platform/machine.h.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pcmodel/memory.h"
#include "pcmodel/profiles.h"
#include "platform/machine.h"

namespace pcmodel {

class Pc;

// What a front end lends the PC model. Every hook is optional.
class Host {
  public:
    virtual ~Host() = default;
    // A keyboard poll found the BIOS buffer empty: the place to feed keys, and to wait a
    // little for input instead of letting the program spin.
    virtual void keyboard_idle(Pc& pc) { (void)pc; }
    // Model time moved on by about a millisecond (also during pauses and busy loops). Time
    // that a jump skips (see next_input_ns) is not reported.
    virtual void time_passed(Pc& pc) { (void)pc; }
    // Asked right after keyboard_idle: the earliest model time at which keyboard_idle may do
    // anything (feed a key, change what the program reads, stop the run). Until then a
    // program that polls the empty keyboard in a loop may be jumped over. 0: at any time.
    virtual uint64_t next_input_ns(const Pc& pc) const {
        (void)pc;
        return 0;
    }
};

// A key as the keyboard reports it: pressed, repeated by its auto-repeat, or released, at a
// model time no later than the moment it reaches the PC.
struct KeyStroke {
    enum class Kind : uint8_t { press, repeat, release };
    uint16_t key_word = 0;
    Kind kind = Kind::press;
    uint64_t at_ns = 0;
    bool release_follows = false;  // the keyboard reports releases: this press will have one
};

enum class TimeMode {
    virtual_time,  // time moves only as the program runs: deterministic and instant
    // Model time is paced to the wall clock from the program's first wait for input on; its
    // start (drawing, calibrating its pause) runs as fast as the host can, as nothing a person
    // sees or does depends on the pace of it.
    real_time,
};

inline bool same_registers(const machine::Registers& a, const machine::Registers& b) {
    return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.flags == b.flags;
}

// A run of identical calls (target and registers in and out) is one record with its count.
struct FarCall {
    machine::FarAddress target;
    machine::Registers in;
    machine::Registers out;
    uint64_t count = 1;
};

inline bool same_call(const FarCall& a, const FarCall& b) {
    return a.target.segment == b.target.segment && a.target.offset == b.target.offset &&
           same_registers(a.in, b.in) && same_registers(a.out, b.out);
}

struct RunResult {
    bool ended;      // false: stopped while waiting for a key
    uint8_t status;  // exit status when ended
};

// Model time each kind of access costs. One pass of the program's counting loop reads the tick
// word on two passes of three, so a pass costs one microsecond.
namespace cost_ns {
constexpr uint64_t memory_access = 1500;
constexpr uint64_t port_access = 1000;
constexpr uint64_t interrupt = 5000;
constexpr uint64_t far_call = 5000;
}  // namespace cost_ns

constexpr uint16_t CODE_SEGMENT = 0x1000;
constexpr uint16_t DATA_SEGMENT = 0x2000;
constexpr uint16_t SHARED_DATA_OFFSET = 0x0100;
constexpr uint16_t FAR_RETURN_OFFSET = 0x0000;  // nothing is registered there

class Pc {
  public:
    explicit Pc(Profile profile = Profile::vga, TimeMode mode = TimeMode::virtual_time);
    ~Pc();
    Pc(const Pc&) = delete;
    Pc& operator=(const Pc&) = delete;

    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    const ProfileInfo& profile() const { return profile_info(profile_); }
    void set_host(Host* host) { host_ = host; }

    // Time.
    uint64_t now_ns() const { return now_ns_; }
    void advance(uint64_t ns);
    // Real-time mode: catch model time up with the wall clock (after waiting for input).
    void sync_to_wall_clock();
    // Real-time mode: the model time of a moment on the steady clock (nanoseconds since its
    // epoch); before the program first waited for a person, now.
    uint64_t model_time_of(uint64_t steady_ns) const;
    // Moves model time on to `ns`, never back, as waiting until then would.
    void advance_to(uint64_t ns);
    uint32_t ticks() const;
    // Called on every timer tick, as a resident program's tick hook would be.
    void add_tick_hook(std::function<void()> hook) { tick_hooks_.push_back(std::move(hook)); }
    // Called as model time reaches the next deadline (see add_deadline), and after anything
    // that may have moved it: resident code that keeps its own time finer than the tick (an
    // engine that speeds the timer up).
    void add_time_hook(std::function<void()> hook) { time_hooks_.push_back(std::move(hook)); }

    // Keyboard. A key from outside passes the keyboard hooks (a resident program may take
    // it, as one hooking the keyboard interrupt would), then enters the BIOS ring buffer;
    // when the buffer is full it is dropped as the BIOS drops it. True when it was stored.
    bool type_key(uint16_t key_word) {
        return key_stroke({key_word, KeyStroke::Kind::press, now_ns_});
    }
    // The same for any stroke: a release passes the hooks only, as the BIOS keeps no breaks.
    bool key_stroke(const KeyStroke& stroke);
    // The hooks alone: true when a resident program took the stroke.
    bool offer_stroke(const KeyStroke& stroke);
    bool push_key(uint16_t key_word);
    bool keyboard_empty() const;
    // A hook answers true when it took the stroke.
    using KeyboardHook = std::function<bool(const KeyStroke&)>;
    void add_stroke_hook(KeyboardHook hook) { keyboard_hooks_.push_back(std::move(hook)); }
    // A hook that sees presses alone, by their key word.
    void add_keyboard_hook(std::function<bool(uint16_t)> hook) {
        keyboard_hooks_.push_back([hook = std::move(hook)](const KeyStroke& s) {
            return s.kind == KeyStroke::Kind::press && hook(s.key_word);
        });
    }

    // Resident code (a far-call handler) that waits for input calls this in its loop: time
    // moves on and the front end may feed keys, as in a keyboard poll that found none. A
    // loop that also ends at `until_ns` says so, so that the wait can be jumped over up to it.
    void wait_for_input(uint64_t until_ns = UINT64_MAX) {
        skip_quiet_steps(cost_ns::interrupt, until_ns);
        advance(cost_ns::interrupt);
        waiting_ = true;
        keyboard_idle();
        waiting_ = false;
    }

    // During keyboard_idle: whether the program waits for input, in the BIOS, in resident
    // code, or in a loop of identical passes that poll the empty keyboard. An empty poll on
    // its own (a flush of the keyboard) is no wait: a front end does not sleep in it.
    bool waiting() const { return waiting_; }

    // Resident code says when it next has work of its own (UINT64_MAX: none); jumps over a
    // waiting program stop there, and a front end waiting for input wakes then.
    void add_deadline(std::function<uint64_t()> next_ns) {
        deadlines_.push_back(std::move(next_ns));
    }
    uint64_t next_deadline_ns() const;
    // The model time at which the next timer tick falls, and the first tick at or after `ns`.
    uint64_t next_tick_ns() const;
    uint64_t tick_at_or_after_ns(uint64_t ns) const;

    // In virtual time a program that polls the empty keyboard in a loop of identical passes
    // is jumped over to the next event: the polls skipped count as made, and the far calls
    // of those passes as repeated (see FarRepeat). Off: every pass runs (for comparisons).
    void allow_jumps(bool on) { jumps_allowed_ = on; }
    uint64_t polls_skipped() const { return polls_skipped_; }

    // A hook on the interrupt vectors answers before the BIOS when it returns true, as a
    // resident program or an odd adapter BIOS that took the vector would.
    using InterruptHook = std::function<bool(uint8_t vector, machine::Registers&)>;
    void set_interrupt_hook(InterruptHook hook) { interrupt_hook_ = std::move(hook); }

    // Far code.
    using FarHandler = std::function<void(machine::Registers&)>;
    // Asked whether a call it answered (registers in and out) may be taken as made `times`
    // more times without running it, as a jump over a waiting loop needs: false, with nothing
    // done, for a call that changes anything; true once it has counted them. `times` 0 only
    // asks. Without one a handler's calls are never repeated.
    using FarRepeat = std::function<bool(const machine::Registers& in,
                                         const machine::Registers& out, uint64_t times)>;
    void set_far_handler(machine::FarAddress target, FarHandler handler, FarRepeat repeat = {});
    // Where far code is registered, as linear addresses (an emulated CPU watches for them).
    std::vector<uint32_t> far_handler_addresses() const;
    const std::vector<FarCall>& far_calls() const { return far_calls_; }
    // How a call is recorded: a program on the emulated CPU has it shown in the host build's
    // layout of segments and buffers.
    using CallView = std::function<void(FarCall&)>;
    void set_call_view(CallView view) { call_view_ = std::move(view); }
    // The record above is for traces and tests; a long interactive run does without it.
    void record_far_calls(bool on) { record_far_calls_ = on; }

    // The program's arguments after its name, as DOS would split its command tail.
    void set_arguments(std::vector<std::string> args);

    // Runs a program entry (argc, argv) until it ends or a stop is requested while it waits
    // for a key. One program runs at a time.
    RunResult run(void (*entry)(int, char**));
    // Runs any code of the program on this PC the same way (for tests of its parts).
    RunResult run(const std::function<void()>& code);
    // Makes this PC the one the seam reaches, without a run (for tests of single routines).
    void activate() { current_ = this; }
    void request_stop() { stop_requested_ = true; }

    // Observations for tests.
    uint64_t retrace_waits() const { return retrace_waits_; }
    uint64_t retrace_waits_interrupts_on() const { return retrace_waits_interrupts_on_; }
    uint64_t video_word_writes() const { return video_word_writes_; }
    uint64_t video_byte_writes() const { return video_byte_writes_; }
    uint64_t bells() const { return bells_; }
    // The speaker's beep of a keyboard that drops a key.
    void ring_bell() { ++bells_; }
    bool interrupts_enabled() const { return interrupts_enabled_; }

    // The seam, for platform/machine.h's implementation.
    static Pc* current() { return current_; }
    void interrupt(uint8_t vector, machine::Registers& regs);
    uint8_t peek_byte(uint16_t segment, uint16_t offset);
    uint16_t peek_word(uint16_t segment, uint16_t offset);
    void poke_byte(uint16_t segment, uint16_t offset, uint8_t value);
    void poke_word(uint16_t segment, uint16_t offset, uint16_t value);
    uint8_t port_in(uint16_t port);
    void set_interrupts(bool enabled) { interrupts_enabled_ = enabled; }
    void far_call(machine::FarAddress target, machine::Registers& regs);
    [[noreturn]] void exit_program(uint8_t status);
    [[noreturn]] void stop_program();
    bool stop_requested() const { return stop_requested_; }
    uint8_t* shared_data() { return memory_.pointer(DATA_SEGMENT, SHARED_DATA_OFFSET); }

    // BIOS services (int10.cpp, int16.cpp) and the CRT status port (crt_status.cpp).
    void video_service(machine::Registers& regs);
    void keyboard_service(machine::Registers& regs);
    uint8_t crt_status();

  private:
    // One access of the program in a pass of a waiting loop, from one empty keyboard poll to
    // the next.
    struct PassEvent {
        enum class Kind : uint8_t { read, far_call, poll } kind;
        uint32_t where;
        machine::Registers in;
        machine::Registers out;
        machine::FarAddress target;  // of a far call
    };
    struct Pass {
        static constexpr int max_events = 8;
        PassEvent events[max_events];
        int count = 0;
        bool quiet = false;  // nothing but reads, far calls that may repeat, and the poll
        uint64_t ns = 0;
    };
    struct FarTarget {
        FarHandler handler;
        FarRepeat repeat;
    };

    void keyboard_idle();
    void store_ticks();
    void run_time_hooks();
    void tick_byte_read(uint8_t value);
    void note(const PassEvent& event);
    void note_change() { pass_[current_pass_].quiet = false; }
    void reset_passes();
    // True when the poll was a pass of a waiting loop.
    bool poll_found_empty(const machine::Registers& in);
    bool same_events(const Pass& a, const Pass& b) const;
    bool repeat_far_calls(const Pass& pass, uint64_t times);
    void skip_quiet_steps(uint64_t step_ns, uint64_t until_ns);
    uint64_t quiet_until_ns(uint64_t until_ns) const;
    void teletype(uint8_t ch);
    uint16_t text_segment() const;

    Memory memory_;
    Profile profile_;
    TimeMode mode_;
    Host* host_ = nullptr;

    uint64_t now_ns_ = 0;
    uint64_t last_host_call_ns_ = 0;
    uint64_t wall_start_ns_ = 0;
    bool paced_ = false;
    uint32_t stored_ticks_ = 0;
    uint64_t next_tick_store_ns_ = 0;
    uint64_t accesses_ = 0;  // calls of advance, to tell reads in a row
    uint64_t tick_read_access_ = UINT64_MAX - 1;
    uint8_t tick_read_value_ = 0;
    bool tick_wait_jumped_ = false;
    std::vector<std::function<void()>> tick_hooks_;
    std::vector<std::function<void()>> time_hooks_;
    uint64_t time_hooks_due_ns_ = 0;  // when they next have work; 0: to be asked
    std::vector<KeyboardHook> keyboard_hooks_;

    InterruptHook interrupt_hook_;
    std::map<uint32_t, FarTarget> far_handlers_;
    std::vector<FarCall> far_calls_;
    CallView call_view_;
    bool record_far_calls_ = true;
    std::vector<std::function<uint64_t()>> deadlines_;

    Pass pass_[2];
    int current_pass_ = 0;
    uint64_t pass_start_ns_ = 0;
    uint64_t pass_quiet_until_ns_ = 0;  // a pass that reaches a tick or a deadline differs
    bool jumps_allowed_ = true;
    bool waiting_ = false;
    uint64_t polls_skipped_ = 0;

    std::vector<std::string> arguments_;
    std::jmp_buf exit_point_{};
    uint8_t exit_status_ = 0;
    bool stop_requested_ = false;
    bool running_ = false;

    bool interrupts_enabled_ = true;
    bool crt_retrace_ = true;  // the first read finds the display drawing
    uint64_t retrace_waits_ = 0;
    uint64_t retrace_waits_interrupts_on_ = 0;
    uint64_t video_word_writes_ = 0;
    uint64_t video_byte_writes_ = 0;
    uint64_t bells_ = 0;

    static Pc* current_;
};

}  // namespace pcmodel
