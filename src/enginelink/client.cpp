#include "enginelink/client.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/operations.h"
#include "enginehost/hosted_engine.h"
#include "enginehost/resident.h"
#include "enginelink/socket_io.h"

namespace enginelink {
namespace {

constexpr size_t PAGE_BYTES = 4096;
// An engine that has not answered a call by then is taken as gone (a capture waits 10 s).
constexpr int CALL_LIMIT_MS = 30'000;
// A capture not answered this soon lets the PC wait for input meanwhile: it waits for the
// keys setup reads.
constexpr int QUICK_ANSWER_MS = 2;
constexpr size_t MAX_KEPT_READS = 32;
constexpr uint64_t SPIN_NS = 100'000;

}  // namespace

EngineLink::~EngineLink() {
    if (fd_ >= 0) close(fd_);
    if (page_fd_ >= 0) close(page_fd_);
}

EngineLink::Attached EngineLink::attach(const std::string& socket_path, std::string& error) {
    fd_ = connect_to(socket_path);
    if (fd_ < 0) {
        if (errno == ENOENT || errno == ECONNREFUSED) return Attached::no_engine;
        error = socket_path + ": " + std::strerror(errno);
        return Attached::failed;
    }
    const uint32_t id = next_id();
    std::string answer;
    uint8_t buf[MAX_MESSAGE];
    size_t length = 0;
    int got_fd = -1;
    if (!send_message(fd_, Writer(Kind::hello, id)
                               .u32(PROTOCOL_VERSION)
                               .u32(static_cast<uint32_t>(getpid()))
                               .u8(1)
                               .data()) ||
        receive_message(fd_, buf, length, 5000, &got_fd) != Received::message) {
        lost("it does not answer");
        error = "the engine at " + socket_path + " does not answer";
        return Attached::failed;
    }
    Reader r(buf, length);
    Kind kind{};
    uint32_t got_id = 0;
    r.header(kind, got_id);
    const auto welcome = static_cast<Welcome>(r.u8());
    engine_pid_ = static_cast<pid_t>(r.u32());
    holder_pid_ = static_cast<pid_t>(r.u32());
    engine_file_ = r.text();
    if (kind != Kind::answer || got_id != id || !r.done() ||
        (welcome == Welcome::attached && got_fd < 0) || welcome == Welcome::refused ||
        welcome == Welcome::asked) {
        if (got_fd >= 0) close(got_fd);
        lost("it speaks another protocol");
        error = "the engine at " + socket_path + " speaks another protocol";
        return Attached::failed;
    }
    if (welcome == Welcome::busy) {
        lost("another setup is attached");
        return Attached::busy;
    }
    page_fd_ = got_fd;
    return Attached::attached;
}

bool EngineLink::install(pcmodel::Pc& pc, std::string& error) {
    pc_ = &pc;
    namespace layout = enginehost::layout;
    uint8_t* at = pc.memory().pointer(layout::segment, 0);
    if (mmap(at, PAGE_BYTES, PROT_READ, MAP_SHARED | MAP_FIXED, page_fd_, 0) == MAP_FAILED) {
        error = std::string("the engine's page cannot be mapped: ") + std::strerror(errno);
        return false;
    }
    pc.set_far_handler({layout::segment, layout::entry},
                       [this](machine::Registers& regs) { operate(regs); });
    pc.add_stroke_hook([this](const pcmodel::KeyStroke& s) { return stroke(s); });
    return true;
}

std::string EngineLink::argument() const {
    return enginehost::entry_argument();
}

void EngineLink::lost(const std::string& why) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (ended_.empty()) ended_ = why;
    ++generation_;
}

bool EngineLink::take(const uint8_t* data, size_t length) {
    Reader r(data, length);
    Kind kind{};
    uint32_t id = 0;
    if (!r.header(kind, id)) return false;
    switch (kind) {
        case Kind::answer:
            answers_.emplace_back(id,
                                  std::string(reinterpret_cast<const char*>(data) + 8, length - 8));
            return true;
        case Kind::typed: {
            const uint16_t word = r.u16();
            if (!r.done()) return false;
            // A letter typed may arm an Auto-SPACE: the kept answers no longer hold.
            kept_sync_.held = kept_status_.held = false;
            // Into the buffer as a key typed on the keyboard; a full buffer drops it.
            if (pc_ != nullptr && !pc_->push_key(word)) pc_->ring_bell();
            ++generation_;
            return true;
        }
        case Kind::changed:
            // An Auto-SPACE armed is a change too, told also when the letter went elsewhere
            // (a desktop's keyboard).
            kept_sync_.held = kept_status_.held = false;
            ++generation_;
            return r.done();
        default:
            return false;
    }
}

void EngineLink::pump() {
    uint8_t buf[MAX_MESSAGE];
    while (fd_ >= 0) {
        size_t length = 0;
        const Received got = receive_message(fd_, buf, length, 0);
        if (got == Received::none) return;
        if (got != Received::message || !take(buf, length)) {
            lost(got == Received::closed ? "it ended" : "it sent what setup cannot read");
            return;
        }
    }
}

bool EngineLink::request(const std::string& message, uint32_t id, std::string& answer,
                         bool long_wait) {
    if (fd_ < 0) return false;
    if (!send_message(fd_, message)) {
        lost("it ended");
        return false;
    }
    return await_answer(id, answer, long_wait);
}

bool EngineLink::await_answer(uint32_t id, std::string& answer, bool long_wait) {
    const uint64_t start = monotonic_ns();
    uint8_t buf[MAX_MESSAGE];
    for (;;) {
        const auto found = std::find_if(answers_.begin(), answers_.end(),
                                        [id](const auto& a) { return a.first == id; });
        if (found != answers_.end()) {
            answer = std::move(found->second);
            answers_.erase(found);
            return true;
        }
        if (fd_ < 0) return false;
        const uint64_t waited_ms = (monotonic_ns() - start) / 1'000'000;
        if (waited_ms >= static_cast<uint64_t>(CALL_LIMIT_MS)) {
            lost("it stopped answering");
            return false;
        }
        const bool let_pc_wait = long_wait && pc_ != nullptr && waited_ms >= QUICK_ANSWER_MS;
        // An answer mostly comes sooner than a sleep and its wake would take: looked for
        // without sleeping for a moment first.
        const bool spin = monotonic_ns() - start < SPIN_NS;
        size_t length = 0;
        const Received got =
            receive_message(fd_, buf, length, let_pc_wait || spin ? 0 : QUICK_ANSWER_MS);
        if (got == Received::message) {
            if (!take(buf, length)) lost("it sent what setup cannot read");
            continue;
        }
        if (got != Received::none) {
            lost("it ended");
            return false;
        }
        // The wait of a call that takes long (a capture) is the program's wait for input:
        // the screen and the keys go on, and the answer's arrival ends it.
        if (let_pc_wait) pc_->wait_for_input();
    }
}

namespace {

// Whether a call may change what the panel shows. The status a waiting form asks for on
// every pass changes nothing but a pending Auto-SPACE, which the engine tells of itself;
// were every call a change, the panel would look again after each and the wait would spin.
bool may_change_view(uint16_t code) {
    return !only_reads_engine(code) && code != ENG_SYNC && code != ENG_GET_STATUS;
}

// Whether a call leaves the engine's settings as they were: what reads them, into words or
// setup's buffers, and what only puts out a pending Auto-SPACE.
bool leaves_settings(uint16_t code) {
    switch (code) {
        case ENG_SYNC:
        case ENG_GET_STATUS:
        case ENG_SNAPSHOT:
        case ENG_GET_SWITCHES:
        case ENG_GET_KEYMAP:
        case ENG_GET_DIRECTORY:
        case ENG_GET_PROGRAM_NAME:
        case ENG_GET_MACRO_NAME:
            return true;
        default:
            return only_reads_engine(code);
    }
}

// What the form reads as it starts, words alone, each with AX, CX and DX 0: one round trip
// for all of them rather than one each before the first frame.
constexpr uint16_t startup_reads[] = {
    ENG_GET_DISPLAY, ENG_GET_ELEMENT_PTR,    ENG_GET_WPM,
    ENG_GET_TONE,    ENG_GET_LETTER_TIMEOUT, ENG_GET_SPACE_TIMEOUT,
    ENG_GET_HELP,    ENG_GET_MACRO_LIMIT,    ENG_VERSION};

}  // namespace

// ENG_SYNC and ENG_GET_STATUS only put out a pending Auto-SPACE, and the status tells whether
// one is lit; the engine arms one only as it types a letter, which it tells (the letter, and
// a change of what the panel shows). So from an answer until the next letter or change each
// answers the same and changes nothing: the form asks for both after every key and on the
// passes of its wait, and need not ask the engine.
EngineLink::KeptAnswer* EngineLink::kept_answer(uint16_t code) {
    if (code == ENG_SYNC) return &kept_sync_;
    if (code == ENG_GET_STATUS) return &kept_status_;
    return nullptr;
}

void EngineLink::operate(machine::Registers& regs) {
    if (fd_ < 0) return;  // as an absent engine: the words come back
    const uint16_t code = regs.bx;
    KeptAnswer* kept = kept_answer(code);
    // What the engine told meanwhile first, as it would come before an answer.
    if (kept != nullptr && kept->held) pump();
    if (fd_ < 0) return;
    if (kept != nullptr && kept->held) {
        regs.ax = kept->ax;
        regs.dx = kept->dx;
        return;
    }
    if (code == ENG_ATTACH) {
        data_segment_ = regs.ax;
        kept_sync_.held = kept_status_.held = false;
    }
    const uint16_t window = call_window(code);
    const bool read = only_reads_engine(code) && window == 0;
    if (read) {
        for (const KeptRead& k : reads_) {
            if (k.code != code || k.ax != regs.ax || k.cx != regs.cx || k.dx != regs.dx) continue;
            regs.ax = k.answer_ax;
            regs.dx = k.answer_dx;
            return;
        }
    } else if (!leaves_settings(code)) {
        reads_.clear();
    }
    const machine::Registers in = regs;
    const uint16_t offset = regs.ax;
    uint8_t bytes[512] = {};
    for (uint16_t i = 0; i < window; ++i)
        bytes[i] = pc_->memory().read8(data_segment_, static_cast<uint16_t>(offset + i));
    const uint32_t id = next_id();
    Writer w(Kind::call, id);
    w.u16(code).u16(regs.ax).u16(regs.cx).u16(regs.dx).u16(offset).u16(window).bytes(bytes, window);
    std::string answer;
    if (may_change_view(code)) ++generation_;
    // Only a capture waits for the keys setup reads; during any other call (a slow save) keys
    // stay in the terminal for the form to read afterwards, as when the call was instant.
    if (!send_message(fd_, w.data())) {
        lost("it ended");
        return;
    }
    const auto asked =
        code == ENG_ATTACH ? ask_startup_reads() : std::vector<std::pair<uint16_t, uint32_t>>{};
    if (!await_answer(id, answer, code == ENG_CAPTURE_KEY)) return;
    Reader r(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    const uint16_t ax = r.u16();
    const uint16_t dx = r.u16();
    if (!r.bytes(bytes, window) || !r.done()) {
        lost("it sent what setup cannot read");
        return;
    }
    regs.ax = ax;
    regs.dx = dx;
    if (kept != nullptr) *kept = {true, ax, dx};
    // A few: the form reads each setting by the same words (a key's code, by each key word,
    // is the one read of many).
    if (read && reads_.size() < MAX_KEPT_READS)
        reads_.push_back({code, in.ax, in.cx, in.dx, ax, dx});
    for (uint16_t i = 0; i < window; ++i)
        pc_->memory().write8(data_segment_, static_cast<uint16_t>(offset + i), bytes[i]);
    keep_startup_reads(asked);
}

std::vector<std::pair<uint16_t, uint32_t>> EngineLink::ask_startup_reads() {
    std::vector<std::pair<uint16_t, uint32_t>> asked;
    for (const uint16_t code : startup_reads) {
        const uint32_t id = next_id();
        Writer w(Kind::call, id);
        w.u16(code).u16(0).u16(0).u16(0).u16(0).u16(0);
        if (!send_message(fd_, w.data())) break;
        asked.emplace_back(code, id);
    }
    return asked;
}

void EngineLink::keep_startup_reads(const std::vector<std::pair<uint16_t, uint32_t>>& asked) {
    for (const auto& [code, id] : asked) {
        std::string answer;
        if (!await_answer(id, answer, false)) return;
        Reader r(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
        const uint16_t ax = r.u16();
        const uint16_t dx = r.u16();
        if (!r.done()) {
            lost("it sent what setup cannot read");
            return;
        }
        reads_.push_back({code, 0, 0, 0, ax, dx});
    }
}

bool EngineLink::stroke(const pcmodel::KeyStroke& s) {
    if (fd_ < 0) return false;
    // The stroke's moment on the monotonic clock the engine keeps its time by.
    const uint64_t age = pc_->now_ns() - std::min(s.at_ns, pc_->now_ns());
    const uint64_t at = monotonic_ns() - age;
    const uint32_t id = next_id();
    Writer w(Kind::stroke, id);
    w.u16(s.key_word).u8(static_cast<uint8_t>(s.kind)).u8(s.release_follows).u64(at);
    std::string answer;
    if (!request(w.data(), id, answer, false)) return false;
    const bool taken = answer.size() == 1 && answer[0] != 0;
    // A key the engine leaves to the program changes nothing it shows; what one it takes
    // changes, it tells as well.
    if (taken) ++generation_;
    return taken;
}

bool EngineLink::view(EngineView& v) {
    const uint32_t id = next_id();
    std::string answer;
    if (!request(Writer(Kind::view, id).data(), id, answer, false)) return false;
    Reader r(reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
    if (!read_view(r, v)) {
        lost("it sent what setup cannot read");
        return false;
    }
    return true;
}

}  // namespace enginelink
