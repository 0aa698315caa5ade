// A hostile engine at the gate: every answer, text, switch byte and key map word comes from
// the input. Input: one byte that picks the machine, one byte for the number of keys, the
// keys (one byte each, an index into the keys of the form), then the bytes the engine
// answers with, used over and over. Every buffer the program hands over must lie in its
// shared block, memory outside what the program owns must stay as it was, and the program
// must keep coming back for keys.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/entry.h"
#include "engine/operations.h"
#include "pcmodel/keyboard_layout.h"
#include "pcmodel/pc.h"
#include "platform/machine.h"
#include "support/finding.h"
#include "support/image_watch.h"

namespace {

constexpr size_t PROFILE_COUNT = 7;
constexpr size_t MAX_KEYS = 48;
constexpr int GAP_POLLS = 3;
// Longest the program may go without looking at the keyboard: a capture with its pauses
// takes well under a second.
constexpr uint64_t STUCK_NS = 30'000'000'000;

constexpr uint16_t ENGINE_SEGMENT = 0x0900;  // @AJAA:AACA
constexpr uint16_t ENGINE_ENTRY = 0x0020;
constexpr uint16_t TEXT_BYTES = 80;
constexpr uint16_t TEXT_OVERRUN = 20;  // a careless engine writes past the 80 bytes

using namespace pcmodel::key;
constexpr uint16_t f7 = f1 + 0x0600;
constexpr uint16_t ctrl_a = 0x1E01, ctrl_l = 0x260C, ctrl_s = 0x1F13;
constexpr uint16_t named_keys[] = {
    enter,     esc,       tab, shift_tab, up,    down, left, right,      home,   end,    page_up,
    page_down, backspace, del, insert,    space, f1,   f7,   ctrl_break, ctrl_a, ctrl_l, ctrl_s};
// Digits and letters for the editors and hotkeys, the default keying keys and the switches.
constexpr char typed_chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ;'[]\\:.-";

uint16_t form_key(uint8_t pick) {
    constexpr size_t named = std::size(named_keys);
    if (pick < named) return named_keys[pick];
    return pcmodel::key_word_for_char(
        static_cast<uint8_t>(typed_chars[(pick - named) % (sizeof typed_chars - 1)]));
}

uint32_t linear(uint16_t offset) {
    return pcmodel::Memory::linear(pcmodel::DATA_SEGMENT, offset);
}

class HostileEngine {
  public:
    explicit HostileEngine(std::span<const uint8_t> answers) : answers_(answers) {}

    void operate(pcmodel::Pc& pc, machine::Registers& r) {
        const uint16_t buffer = r.ax;
        switch (r.bx) {
            case ENG_ATTACH:
                FUZZ_CHECK(r.ax == pcmodel::DATA_SEGMENT && r.dx == pcmodel::CODE_SEGMENT,
                           "ENG_ATTACH with data %04X, code %04X", r.ax, r.dx);
                break;
            case ENG_GET_SWITCHES:
                fill(pc, r.bx, buffer, 10, 10);
                break;
            case ENG_SET_KEYMAP:
                check_buffer(r.bx, buffer, 12);
                break;
            case ENG_GET_KEYMAP:
                fill(pc, r.bx, buffer, 12, 12);
                break;
            case ENG_GET_DIRECTORY:
            case ENG_GET_PROGRAM_NAME:
            case ENG_GET_MACRO_NAME:
                write_text(pc, r.bx, buffer);
                break;
            case ENG_SET_PROGRAM_PATH:
            case ENG_SET_MACRO_PATH:
                check_text(pc, r.bx, buffer);
                break;
            case ENG_SAVE:
                check_buffer(r.bx, buffer, 512);
                break;
            case ENG_SNAPSHOT:
                fill(pc, r.bx, buffer, 512, 512);
                break;
            default:
                break;
        }
        r.ax = word();
        r.dx = word();
    }

  private:
    uint8_t byte() {
        if (answers_.empty()) return 0;
        const uint8_t b = answers_[next_];
        next_ = (next_ + 1) % answers_.size();
        return b;
    }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }

    static void check_buffer(uint16_t code, uint16_t offset, uint16_t bytes) {
        const uint32_t begin = pcmodel::SHARED_DATA_OFFSET;
        const uint32_t end = begin + machine::SHARED_DATA_SIZE;
        FUZZ_CHECK(offset >= begin && uint32_t{offset} + bytes <= end,
                   "operation %u hands over %u bytes at %04X, outside the shared block", code,
                   bytes, offset);
    }

    // Writes up to `most` bytes of the buffer, as many as the input says.
    void fill(pcmodel::Pc& pc, uint16_t code, uint16_t offset, uint16_t bytes, uint16_t most) {
        check_buffer(code, offset, bytes);
        const uint16_t n = static_cast<uint16_t>(byte() % (most + 1));
        uint8_t* at = pc.memory().pointer(pcmodel::DATA_SEGMENT, offset);
        for (uint16_t i = 0; i < n; ++i) at[i] = byte();
    }

    // A text of any length up to a little past the buffer, with or without its zero.
    void write_text(pcmodel::Pc& pc, uint16_t code, uint16_t offset) {
        check_buffer(code, offset, TEXT_BYTES);
        const uint32_t room =
            linear(pcmodel::SHARED_DATA_OFFSET) + machine::SHARED_DATA_SIZE - linear(offset);
        uint16_t n = static_cast<uint16_t>(byte() % (TEXT_BYTES + TEXT_OVERRUN + 1));
        const bool zero = byte() & 1;
        if (n + zero > room) n = static_cast<uint16_t>(room - zero);
        uint8_t* at = pc.memory().pointer(pcmodel::DATA_SEGMENT, offset);
        for (uint16_t i = 0; i < n; ++i) {
            const uint8_t b = byte();
            at[i] = b == 0 ? 'A' : b;
        }
        if (zero) at[n] = 0;
    }

    // A text the engine is given must end inside the shared block.
    static void check_text(pcmodel::Pc& pc, uint16_t code, uint16_t offset) {
        check_buffer(code, offset, 1);
        const uint8_t* at = pc.memory().pointer(pcmodel::DATA_SEGMENT, offset);
        const uint32_t room =
            linear(pcmodel::SHARED_DATA_OFFSET) + machine::SHARED_DATA_SIZE - linear(offset);
        uint32_t n = 0;
        while (n < room && at[n] != 0) ++n;
        FUZZ_CHECK(n < room, "operation %u hands over a text at %04X without a zero in the block",
                   code, offset);
    }

    std::span<const uint8_t> answers_;
    size_t next_ = 0;
};

class KeyFeeder : public pcmodel::Host {
  public:
    KeyFeeder(std::span<const uint8_t> keys, fuzz::ImageWatch& watch)
        : keys_(keys), watch_(watch) {}

    void keyboard_idle(pcmodel::Pc& pc) override {
        last_poll_ns_ = pc.now_ns();
        if (++polls_ < GAP_POLLS) return;
        polls_ = 0;
        watch_.check(pc.memory(), "hostile engine");
        if (next_ == keys_.size()) {
            pc.request_stop();
            return;
        }
        pc.type_key(form_key(keys_[next_++]));
    }

    void time_passed(pcmodel::Pc& pc) override {
        FUZZ_CHECK(pc.now_ns() - last_poll_ns_ < STUCK_NS,
                   "no look at the keyboard for %llu ms of model time after key %zu",
                   static_cast<unsigned long long>((pc.now_ns() - last_poll_ns_) / 1'000'000),
                   next_);
    }

  private:
    std::span<const uint8_t> keys_;
    fuzz::ImageWatch& watch_;
    size_t next_ = 0;
    int polls_ = 0;
    uint64_t last_poll_ns_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return -1;
    const auto profile = static_cast<pcmodel::Profile>(data[0] % PROFILE_COUNT);
    const size_t key_count = std::min<size_t>(data[1] % (MAX_KEYS + 1), size - 2);
    const std::span<const uint8_t> keys(data + 2, key_count);
    const std::span<const uint8_t> answers(data + 2 + key_count, size - 2 - key_count);

    pcmodel::Pc pc(profile);
    pc.record_far_calls(false);
    pcmodel::Memory& m = pc.memory();
    m.write8(ENGINE_SEGMENT, 0, 'R');
    m.write8(ENGINE_SEGMENT, 1, 'V');
    m.write8(ENGINE_SEGMENT, 2, 'T');
    HostileEngine engine(answers);
    pc.set_far_handler({ENGINE_SEGMENT, ENGINE_ENTRY},
                       [&](machine::Registers& r) { engine.operate(pc, r); });
    fuzz::ImageWatch watch(fuzz::program_writable());
    watch.take(m);
    KeyFeeder feeder(keys, watch);
    pc.set_host(&feeder);
    pc.set_arguments({"@AJAA:AACA"});
    pc.run(program_entry);
    watch.check(m, "hostile engine, at the end");
    return 0;
}
