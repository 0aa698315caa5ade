#include "pcmodel/pc.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/bios_data.h"

namespace pcmodel {

Pc* Pc::current_ = nullptr;

namespace {

uint64_t wall_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

constexpr uint64_t host_call_interval_ns = 1'000'000;
constexpr uint64_t min_pacing_sleep_ns = 250'000;
// The timer ticks 1193182 / 65536 = 18.2065 times a second; the BIOS count wraps at midnight.
constexpr uint64_t ticks_per_day = 0x1800B0;

uint32_t far_key(machine::FarAddress a) {
    return Memory::linear(a.segment, a.offset);
}

// The low byte of the BIOS tick count: a program that waits for the next tick reads it until
// it changes (a counting loop reads the word).
const uint32_t tick_byte = Memory::linear(bios_data::segment, bios_data::timer_ticks);

}  // namespace

Pc::Pc(Profile profile, TimeMode mode) : profile_(profile), mode_(mode) {
    const ProfileInfo& info = profile_info(profile);
    using namespace bios_data;
    memory_.write16(segment, equipment_word, static_cast<uint16_t>(0x0001 | info.equipment));
    memory_.write16(segment, keyboard_head, keyboard_buffer);
    memory_.write16(segment, keyboard_tail, keyboard_buffer);
    // text_segment reads this byte, so the mode must be stored before the text memory is filled
    // below.
    memory_.write8(segment, video_mode, info.video_mode);
    memory_.write16(segment, video_columns, info.columns);
    memory_.write16(segment, cursor_shape, info.cursor_shape);
    memory_.write16(segment, crt_base_port, info.crt_base_port);
    if (info.co_signature) {
        memory_.write8(system_rom::segment, system_rom::signature, 'C');
        memory_.write8(system_rom::segment, system_rom::signature + 1, 'O');
    }
    memory_.write8(system_rom::segment, system_rom::machine_id, info.machine_id);
    // Text memory after power-on: blanks in light grey.
    const uint16_t seg = text_segment();
    for (uint16_t cell = 0; cell < 0x4000; ++cell) {
        memory_.write16(seg, static_cast<uint16_t>(cell * 2), 0x0720);
    }
    wall_start_ns_ = wall_ns();
}

Pc::~Pc() {
    if (current_ == this) current_ = nullptr;
}

uint16_t Pc::text_segment() const {
    return memory_.read8(bios_data::segment, bios_data::video_mode) == 7
               ? video_memory::mono_segment
               : video_memory::color_segment;
}

void Pc::advance(uint64_t ns) {
    now_ns_ += ns;
    ++accesses_;
    if (now_ns_ >= next_tick_store_ns_) store_ticks();
    if (now_ns_ >= time_hooks_due_ns_) run_time_hooks();
    if (now_ns_ - last_host_call_ns_ >= host_call_interval_ns) {
        last_host_call_ns_ = now_ns_;
        // The front end goes first, so that a frame it sends is not held up by the pacing.
        if (host_ != nullptr) {
            host_->time_passed(*this);
            note_change();  // the front end may have changed anything
        }
        // Resident code may have been given work from outside (a switch of a port): its
        // deadlines are asked again, and its hooks run once one is due.
        if (!time_hooks_.empty())
            time_hooks_due_ns_ = std::min(time_hooks_due_ns_, next_deadline_ns());
        if (mode_ == TimeMode::real_time && paced_) {
            // A sleep costs a wake, about a tenth of a millisecond with the timer slack: a
            // lead shorter than that is left to grow until a sleep is worth it.
            const uint64_t wall = wall_ns() - wall_start_ns_;
            if (now_ns_ >= wall + min_pacing_sleep_ns)
                std::this_thread::sleep_for(std::chrono::nanoseconds(now_ns_ - wall));
        }
    }
}

void Pc::run_time_hooks() {
    for (auto& hook : time_hooks_) hook();
    // The deadlines are asked after the hooks have run, since a hook may move them. With no hooks,
    // UINT64_MAX keeps advance from coming here until something resets the time to 0.
    time_hooks_due_ns_ = time_hooks_.empty() ? UINT64_MAX : next_deadline_ns();
}

uint64_t Pc::model_time_of(uint64_t steady_ns) const {
    if (mode_ != TimeMode::real_time || !paced_ || steady_ns < wall_start_ns_) return now_ns_;
    return steady_ns - wall_start_ns_;
}

void Pc::tick_byte_read(uint8_t value) {
    // The same value read twice in a row, nothing else between: the program waits for the
    // tick. Once per run of such reads, so that a tick that leaves the count as it was (a
    // resident program that holds the clock) makes the program spin as it would.
    const bool again = accesses_ == tick_read_access_ + 1 && value == tick_read_value_;
    const bool first_again = again && !tick_wait_jumped_;
    tick_wait_jumped_ = again && tick_wait_jumped_;
    tick_read_access_ = accesses_;
    tick_read_value_ = value;
    if (!first_again || !jumps_allowed_ || !tick_hooks_.empty()) return;
    tick_wait_jumped_ = true;
    const uint64_t limit = next_tick_ns();
    if (limit <= now_ns_) return;
    // Every skipped read ends before the tick; the read that reaches it is made. Time moves
    // on to each moment the front end or resident code is due, where a read would have
    // reached it, so that they see it pass as they would (a frame goes out, a key is taken, a
    // deadline is met) and every dump reads as if each read ran.
    constexpr uint64_t step = cost_ns::memory_access;
    uint64_t reads = (limit - now_ns_ - 1) / step;
    while (reads > 0) {
        const uint64_t due =
            std::min(last_host_call_ns_ + host_call_interval_ns, time_hooks_due_ns_);
        const uint64_t to_due = due > now_ns_ ? (due - now_ns_ + step - 1) / step : 1;
        const uint64_t n = std::min(reads, to_due);
        advance(n * step);
        reads -= n;
    }
    tick_read_access_ = accesses_;
}

// Unlike advance, this neither sleeps nor calls the host, and it runs the time hooks whether or
// not they are due.
void Pc::advance_to(uint64_t ns) {
    if (ns <= now_ns_) return;
    now_ns_ = ns;
    store_ticks();
    run_time_hooks();
}

void Pc::sync_to_wall_clock() {
    if (mode_ != TimeMode::real_time || !paced_) return;
    const uint64_t wall = wall_ns() - wall_start_ns_;
    if (wall > now_ns_) advance_to(wall);
}

namespace {
// In microseconds the products stay inside 64 bits for months of model time.
constexpr uint64_t timer_hz = 1193182;
constexpr uint64_t us_per_tick_times_hz = 65536ull * 1'000'000ull;

uint64_t ticks_at(uint64_t ns) {
    return ns / 1000 * timer_hz / us_per_tick_times_hz;
}
// Rounds up to the first whole microsecond at which ticks_at gives this tick. Tick 1 starts at
// 54926 us, as 54925 us still counts as tick 0; rounding down would name a moment before the tick.
uint64_t tick_start_ns(uint64_t tick) {
    return (tick * us_per_tick_times_hz + timer_hz - 1) / timer_hz * 1000;
}
}  // namespace

uint32_t Pc::ticks() const {
    return static_cast<uint32_t>(ticks_at(now_ns_));
}

uint64_t Pc::next_tick_ns() const {
    return tick_start_ns(ticks_at(now_ns_) + 1);
}

// ticks_at rounds down, so the tick it finds serves only if it starts exactly at ns: 54926000 is
// returned as it is, 54926001 gives 109851000.
uint64_t Pc::tick_at_or_after_ns(uint64_t ns) const {
    const uint64_t start = tick_start_ns(ticks_at(ns));
    return start >= ns ? start : tick_start_ns(ticks_at(ns) + 1);
}

uint64_t Pc::next_deadline_ns() const {
    uint64_t next = UINT64_MAX;
    for (const auto& deadline : deadlines_) next = std::min(next, deadline());
    return next;
}

void Pc::store_ticks() {
    const uint32_t now = ticks();
    next_tick_store_ns_ = tick_start_ns(uint64_t{now} + 1);
    while (stored_ticks_ != now) {
        ++stored_ticks_;
        memory_.write16(bios_data::segment, bios_data::timer_ticks,
                        static_cast<uint16_t>(stored_ticks_ % ticks_per_day));
        memory_.write16(bios_data::segment, bios_data::timer_ticks + 2,
                        static_cast<uint16_t>((stored_ticks_ % ticks_per_day) >> 16));
        if (stored_ticks_ % ticks_per_day == 0) {
            memory_.write8(bios_data::segment, bios_data::timer_overflow, 1);
        }
        for (auto& hook : tick_hooks_) hook();
    }
}

bool Pc::offer_stroke(const KeyStroke& stroke) {
    time_hooks_due_ns_ = 0;  // a stroke may give resident code work
    // The first hook to take the stroke ends the search, so hooks added later do not see it.
    for (auto& hook : keyboard_hooks_) {
        if (hook(stroke)) return true;
    }
    return false;
}

bool Pc::key_stroke(const KeyStroke& stroke) {
    if (offer_stroke(stroke)) return true;
    if (stroke.kind == KeyStroke::Kind::release) return false;
    return push_key(stroke.key_word);
}

bool Pc::push_key(uint16_t key_word) {
    using namespace bios_data;
    const uint16_t head = memory_.read16(segment, keyboard_head);
    const uint16_t tail = memory_.read16(segment, keyboard_tail);
    uint16_t next = static_cast<uint16_t>(tail + 2);
    if (next >= keyboard_buffer_end) next = keyboard_buffer;
    // One slot stays free, because a tail that caught up with the head would read as an empty
    // buffer in keyboard_empty.
    if (next == head) {
        ++bells_;  // the BIOS beeps and drops the key
        return false;
    }
    memory_.write16(segment, tail, key_word);
    memory_.write16(segment, keyboard_tail, next);
    return true;
}

bool Pc::keyboard_empty() const {
    return memory_.read16(bios_data::segment, bios_data::keyboard_head) ==
           memory_.read16(bios_data::segment, bios_data::keyboard_tail);
}

void Pc::keyboard_idle() {
    if (mode_ == TimeMode::real_time && waiting_ && !paced_) {
        // The program waits for a person for the first time: from here on its time is the
        // wall clock's, as if the PC had been switched on that long ago.
        paced_ = true;
        // Puts the start now_ns_ in the past, so that wall time and model time agree at the
        // switch: after 3 s of model time the start lies 3 s back, and pacing begins without a
        // jump or a long sleep.
        wall_start_ns_ = wall_ns() - now_ns_;
    }
    if (host_ != nullptr) host_->keyboard_idle(*this);
    time_hooks_due_ns_ = 0;
}

void Pc::set_far_handler(machine::FarAddress target, FarHandler handler, FarRepeat repeat) {
    far_handlers_[far_key(target)] = {std::move(handler), std::move(repeat)};
}

std::vector<uint32_t> Pc::far_handler_addresses() const {
    std::vector<uint32_t> addresses;
    for (const auto& entry : far_handlers_) addresses.push_back(entry.first);
    return addresses;
}

void Pc::set_arguments(std::vector<std::string> args) {
    arguments_ = std::move(args);
}

RunResult Pc::run(void (*entry)(int, char**)) {
    std::vector<std::string> texts;
    texts.emplace_back("C:\\TAPKY\\TPKSETUP.EXE");
    texts.insert(texts.end(), arguments_.begin(), arguments_.end());
    std::vector<char*> argv;
    // Pointers are taken only once texts is complete, as growing the vector could move the strings
    // and leave the pointers dangling.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    // The closing null is not counted in argc. exit_program jumps to the inner run, so the vectors
    // of this frame are still destroyed normally.
    return run([&] { entry(static_cast<int>(argv.size() - 1), argv.data()); });
}

RunResult Pc::run(const std::function<void()>& code) {
    current_ = this;
    running_ = true;
    stop_requested_ = false;
    reset_passes();
    RunResult result{true, 0};
    // exit_program and stop_program come back here. They are reached only from the seam
    // functions, whose frames and the program's hold nothing that needs destroying.
    const int how = setjmp(exit_point_);
    if (how == 0) {
        code();
        result = {true, 0};
    } else if (how == 1) {
        result = {true, exit_status_};
    } else {
        result = {false, 0};
    }
    running_ = false;
    return result;
}

void Pc::exit_program(uint8_t status) {
    // The status travels in a member because the longjmp value only picks the branch in run.
    exit_status_ = status;
    std::longjmp(exit_point_, 1);
}

void Pc::stop_program() {
    std::longjmp(exit_point_, 2);
}

void Pc::interrupt(uint8_t vector, machine::Registers& regs) {
    advance(cost_ns::interrupt);
    // Only the keyboard poll may belong to a pass of a waiting loop; it says so itself.
    if (vector != 0x16 || (regs.ax >> 8) != 0x01) note_change();
    if (interrupt_hook_ && interrupt_hook_(vector, regs)) {
        note_change();
        return;
    }
    switch (vector) {
        case 0x10:
            video_service(regs);
            break;
        case 0x16:
            keyboard_service(regs);
            break;
        default:
            break;  // no handler: an IRET
    }
}

uint8_t Pc::peek_byte(uint16_t segment, uint16_t offset) {
    advance(cost_ns::memory_access);
    const uint32_t where = Memory::linear(segment, offset);
    const uint8_t value = memory_.read8(segment, offset);
    note({PassEvent::Kind::read, where, {value, 1, 0, 0, 0}, {}, {}});
    if (where == tick_byte) tick_byte_read(value);
    return value;
}

uint16_t Pc::peek_word(uint16_t segment, uint16_t offset) {
    advance(cost_ns::memory_access);
    const uint16_t value = memory_.read16(segment, offset);
    // The width stored beside the value keeps a word read distinct from a byte read of the same
    // address and value.
    note({PassEvent::Kind::read, Memory::linear(segment, offset), {value, 2, 0, 0, 0}, {}, {}});
    return value;
}

void Pc::poke_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    advance(cost_ns::memory_access);
    note_change();
    if (Memory::in_video(Memory::linear(segment, offset))) ++video_byte_writes_;
    memory_.write8(segment, offset, value);
}

void Pc::poke_word(uint16_t segment, uint16_t offset, uint16_t value) {
    advance(cost_ns::memory_access);
    note_change();
    if (Memory::in_video(Memory::linear(segment, offset))) ++video_word_writes_;
    memory_.write16(segment, offset, value);
}

uint8_t Pc::port_in(uint16_t port) {
    advance(cost_ns::port_access);
    note_change();  // the CRT status changes with every read
    // Taken from the BIOS data area on every read, so the status port follows the adapter: a base
    // of 0x3D4 puts it at 0x3DA.
    const uint16_t base = memory_.read16(bios_data::segment, bios_data::crt_base_port);
    if (port == base + 6) return crt_status();
    return 0xFF;  // nothing on the bus
}

void Pc::far_call(machine::FarAddress target, machine::Registers& regs) {
    advance(cost_ns::far_call);
    const machine::Registers in = regs;
    auto found = far_handlers_.find(far_key(target));
    // With no handler the registers come back unchanged, but the call has still cost its time and
    // is noted like any other.
    if (found != far_handlers_.end()) {
        found->second.handler(regs);
        time_hooks_due_ns_ = 0;  // resident code was called: its deadlines may have moved
    }
    note({PassEvent::Kind::far_call, far_key(target), in, regs, target});
    if (!record_far_calls_) return;
    FarCall record{target, in, regs};
    // The view changes only the record, not the program's registers. It runs before the
    // comparison, so calls merge by what the view shows.
    if (call_view_) call_view_(record);
    // Only neighbours merge: calls A, A, B, A leave three records with counts 2, 1 and 1.
    if (!far_calls_.empty() && same_call(far_calls_.back(), record)) {
        ++far_calls_.back().count;
        return;
    }
    far_calls_.push_back(record);
}

}  // namespace pcmodel
