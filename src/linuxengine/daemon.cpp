/*
 * Runs the engine in a single poll loop and serves setup over sockets. Each turn waits for
 * signals, connections and devices, answers messages, then lets service() move the engine and
 * devices on and wake the attached setup if something changed. The daemon is also the engine's
 * host, so the engine calls back into it for memory, typing and waiting, and a wait inside a call
 * runs a nested turn. prepare() must succeed before run(), since memory access relies on the
 * shared page. Connections are marked dead first and removed later by sweep().
 */
#include "linuxengine/daemon.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/operations.h"
#include "enginehost/resident.h"
#include "enginehost/settings.h"
#include "enginelink/socket_io.h"
#include "enginelink/view.h"
#include "linuxengine/desktop_choice.h"
#include "terminal/signals.h"

#ifndef F_SEAL_FUTURE_WRITE
// Older system headers lack this name; the value is the Linux kernel's own.
#define F_SEAL_FUTURE_WRITE 0x0010
#endif

namespace linuxengine {
namespace {

using enginelink::Kind;
using enginelink::Reader;
using enginelink::Writer;

constexpr size_t PAGE_BYTES = 4096;
constexpr uint8_t FAR_RETURN = 0xCB;
// Setups at once, attached or asking; more are turned away.
constexpr size_t MAX_CONNECTIONS = 8;
// Messages read from one connection in one turn, so that none can hold the loop.
constexpr int MESSAGES_A_TURN = 64;

}  // namespace

Daemon::Daemon(const DaemonOptions& options)
    : options_(options),
      epoch_ns_(enginelink::monotonic_ns()),
      engine_(*this),
      game_(options.joystick) {}

// Each resource is tested before it is given back, because prepare() may have stopped part way.
Daemon::~Daemon() {
    for (Connection& c : connections_) {
        if (c.fd >= 0) close(c.fd);
    }
    if (page_ != nullptr) munmap(page_, PAGE_BYTES);
    if (page_fd_ >= 0) close(page_fd_);
}

bool Daemon::prepare(std::string& note, std::string& error) {
    // The page setup maps where the engine's memory would be: its signature, the live
    // element byte, its entry. Sealed, so that setup can only ever read it.
    page_fd_ = memfd_create("tapikeyer-engine", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // A new memfd is empty, so it gets its size before it is mapped, and before the seals below
    // forbid it to grow.
    if (page_fd_ < 0 || ftruncate(page_fd_, PAGE_BYTES) != 0) {
        error = std::string("no shared page for setup: ") + std::strerror(errno);
        return false;
    }
    void* p = mmap(nullptr, PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, page_fd_, 0);
    if (p == MAP_FAILED) {
        error = std::string("no shared page for setup: ") + std::strerror(errno);
        return false;
    }
    // Stored at once, so that the destructor unmaps the page even when sealing fails below.
    page_ = static_cast<uint8_t*>(p);
    namespace layout = enginehost::layout;
    std::memcpy(page_ + layout::signature, "RVT", 3);
    page_[layout::entry] = FAR_RETURN;
    // The future-write seal refuses new writable mappings but leaves existing ones working. The
    // daemon's own mapping therefore has to be made first, or poke() would have nothing to write
    // through. The last seal fixes the set of seals itself.
    if (fcntl(page_fd_, F_ADD_SEALS,
              F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0) {
        error = std::string("the shared page cannot be sealed: ") + std::strerror(errno);
        return false;
    }
    // A file read in part says which lines it could not take, one a line; one not read at all
    // leaves the built-in settings.
    std::string why;
    if (!engine_.use_state_file(options_.state_path, why)) {
        note = why + "; the engine runs with its built-in settings";
    } else {
        note = why;
    }
    // Unlike an unreadable settings file, a sound output that will not open ends the preparation.
    if (!sound_.open(options_.sound, engine_, error)) {
        error = "--sound-file: " + error;
        return false;
    }
    // A keyboard handed over by use_keyboard() beforehand is kept. Otherwise the choice depends on
    // a setting, so it has to come after the state file is read.
    if (!keyboard_) {
        KeyboardChoice choice = choose_keyboard(engine_.settings().keyboard, std::getenv("DISPLAY"),
                                                options_.input_folder, epoch_ns_);
        keyboard_ = std::move(choice.keyboard);
        keyboard_said_ = std::move(choice.said);
        if (!keyboard_said_.empty()) log("keyboard: " + keyboard_said_);
    }
    return true;
}

void Daemon::use_keyboard(std::unique_ptr<DesktopKeyboard> keyboard) {
    keyboard_ = std::move(keyboard);
    // The reason belonged to the earlier choice and must not be shown for this one.
    keyboard_said_.clear();
}

uint64_t Daemon::now_ns() const {
    // Nanoseconds since the daemon was constructed. Stamps that arrive from setup are on the raw
    // monotonic clock, and stroke() takes off the same epoch.
    return enginelink::monotonic_ns() - epoch_ns_;
}

uint8_t Daemon::peek(uint16_t segment, uint16_t offset) {
    // Two memories answer here: the shared page under the engine's segment, and for other segments
    // the window that came with the current call. Outside both a read gives 0.
    if (segment == enginehost::layout::segment) return offset < PAGE_BYTES ? page_[offset] : 0;
    // The subtraction wraps, so one comparison checks both ends. With a window of 16 bytes at
    // 0x100, offset 0x105 becomes 5, while 0xFF becomes 0xFFFF and falls outside.
    const uint16_t at = static_cast<uint16_t>(offset - window_offset_);
    return in_call_ && at < window_length_ ? window_[at] : 0;
}

void Daemon::poke(uint16_t segment, uint16_t offset, uint8_t value) {
    if (segment == enginehost::layout::segment) {
        if (offset < PAGE_BYTES) page_[offset] = value;
        return;
    }
    const uint16_t at = static_cast<uint16_t>(offset - window_offset_);
    // What is written to the window reaches setup when call() sends the window back; a write
    // outside it is dropped.
    if (in_call_ && at < window_length_) window_[at] = value;
}

void Daemon::type_key(uint16_t key_word) {
    // Into the focused program, as the BIOS buffer would be read; a full queue beeps.
    if (keyboard_ && keyboard_->working()) {
        // The key stops here even when the queue is full, so it does not turn up in setup instead.
        // The beep is flagged for service() to sound, rather than calling back into the engine
        // from its own call.
        if (!keyboard_->type(key_word)) error_tone_due_ = true;
        return;
    }
    Connection* c = attached();
    if (c != nullptr && enginelink::send_message(c->fd, Writer(Kind::typed).u16(key_word).data()))
        return;
    // Nothing to type into until the engine has a keyboard of its own.
    if (keys_dropped_++ == 0) log("a letter was keyed with no setup attached: not typed");
}

bool Daemon::wait_for_input(uint64_t until_ns) {
    // False tells the engine to give up waiting, because the daemon is stopping or setup is gone.
    // True promises no input: the time may be up or a device may have been due, so the caller
    // looks again.
    if (stop_ || attached() == nullptr) return false;
    const uint64_t now = now_ns();
    // Rounded up, since a remainder under a millisecond would otherwise become a wait of 0 and
    // spin the loop until the time came.
    const uint64_t left_ms = until_ns > now ? (until_ns - now + 999'999) / 1'000'000 : 0;
    // The devices' own deadlines hold meanwhile: a parallel port's switch answers a capture.
    const int due = timeout_ms();
    const uint64_t wait_ms = due < 0 ? left_ms : std::min<uint64_t>(left_ms, due);
    // One round lasts a second at most. The turn is nested because the engine is still inside the
    // call that waits.
    turn(static_cast<int>(std::min<uint64_t>(wait_ms, 1000)), true);
    return !stop_ && attached() != nullptr;
}

Daemon::Connection* Daemon::attached() {
    for (Connection& c : connections_) {
        // A connection marked dead stays in the list until sweep(), but no longer counts as the
        // attached setup.
        if (c.attached && !c.dead) return &c;
    }
    return nullptr;
}

void Daemon::run() {
    // The devices come up before the first wait, whose length their deadlines are part of:
    // a line opens at once, with no setup to wake the engine.
    service();
    while (!stop_) turn(timeout_ms(), false);
}

int Daemon::timeout_ms() const {
    const uint64_t now = now_ns();
    // The earliest deadline of the engine and its devices decides; UINT64_MAX stands for none, and
    // poll() then gets -1 and waits until a descriptor wakes it.
    uint64_t next = std::min({engine_.next_deadline_ns(), sound_.next_deadline_ns(),
                              game_.next_deadline_ns(), lines_.next_deadline_ns(),
                              keyboard_ ? keyboard_->next_deadline_ns() : UINT64_MAX});
    if (next == UINT64_MAX) return -1;
    if (next <= now) return 0;
    // Rounded up so that the deadline has passed on waking: 1.5 ms becomes 2. The cap of an hour
    // keeps the number within an int, and waking early merely computes the wait anew.
    return static_cast<int>(std::min<uint64_t>((next - now + 999'999) / 1'000'000, 3'600'000));
}

void Daemon::turn(int timeout, bool nested) {
    constexpr int keyboard_fds = 16;
    constexpr int most = 4 + static_cast<int>(MAX_CONNECTIONS) + GamePort::MAX_WAKE_FDS +
                         SwitchLines::MAX_WAKE_FDS + keyboard_fds + 2;
    pollfd fds[most];
    int n = 0;
    // The places matter: the signal descriptor is at 0 and the listener, when polled, at 1, and
    // both are read by those numbers below.
    fds[n++] = {terminal::signal_wake_fd(), POLLIN, 0};
    // While a capture waits inside a call, only the setup it waits for is read.
    if (!nested && listen_fd_ >= 0) fds[n++] = {listen_fd_, POLLIN, 0};
    const int first_connection = n;
    for (const Connection& c : connections_) {
        if (!c.dead && (!nested || c.attached)) fds[n++] = {c.fd, POLLIN, 0};
    }
    const int connection_end = n;
    // Devices append behind what is there and are told how much room is left, so the array cannot
    // overrun while they keep to it.
    n += sound_.wake_fds(fds + n, most - n);
    n += game_.wake_fds(fds + n, most - n);
    n += lines_.wake_fds(fds + n, most - n);
    if (keyboard_) n += keyboard_->wake_fds(fds + n, std::min(keyboard_fds, most - n));
    const int ready = poll(fds, static_cast<nfds_t>(n), timeout);
    if (ready > 0 && (fds[0].revents & POLLIN)) terminal::drain_signal_wake();
    // Looked at whatever poll() returned, since a signal can also make it fail with nothing marked
    // ready.
    if (terminal::pending_end_signal() != 0) stop_ = true;
    if (ready > 0) {
        if (!nested && listen_fd_ >= 0 && (fds[1].revents & POLLIN)) accept_connection();
        for (int i = first_connection; i < connection_end; ++i) {
            // Hangups and errors count as well as data, so that reading finds out that the peer
            // has gone.
            if (fds[i].revents == 0) continue;
            for (Connection& c : connections_) {
                // Dead connections got no place in the array, so a place there is not an index in
                // the list and the descriptor has to match. Descriptors of listed connections are
                // closed in sweep() alone, so none of them can change hands during the loop.
                if (c.fd == fds[i].fd && !c.dead) read_connection(c, nested);
            }
        }
    }
    // Runs after a plain timeout too, which is how deadlines are met.
    service();
    // A nested turn neither accepts nor sweeps: the outer turn still holds a reference into the
    // list, which adding or erasing could leave dangling.
    if (!nested) sweep();
}

void Daemon::service() {
    const uint64_t now = now_ns();
    engine_.tick();
    sound_.service(now, true);
    game_.poll(engine_, now, true);
    lines_.poll(engine_, now, true);
    if (keyboard_) {
        // Handed over before polling, so that a changed key assignment already holds for the
        // strokes read now.
        keyboard_->take_keys(engine_.keying_keys());
        keyboard_->poll(engine_, now);
        // Logged once, at the first turn that finds the keyboard lost; from then on type_key()
        // sends letters to the attached setup.
        if (!keyboard_->working() && !keyboard_told_lost_) {
            keyboard_told_lost_ = true;
            log("keyboard: " + keyboard_->status() + "; setup's terminal is the keyboard now");
        }
    }
    // Comes after the engine and the devices, where a letter refused by a full queue may have set
    // the flag in this same turn.
    if (error_tone_due_) {
        error_tone_due_ = false;
        engine_.sound_error();
    }
    // Last, so that a single wake covers what the steps above changed.
    tell_changes();
}

void Daemon::accept_connection() {
    // Non-blocking, because read_connection() reads on until no message is left and must not stall
    // the loop there.
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // The kernel supplies these credentials, not the peer, so the user compared below is not the
    // peer's claim.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
        log("a connection of user " + std::to_string(cred.uid) + " (process " +
            std::to_string(cred.pid) + ") was closed unanswered: the engine is this user's");
        close(fd);
        return;
    }
    adopt(fd, cred.pid);
}

void Daemon::adopt(int fd, pid_t pid) {
    // The descriptor belongs to this method from here on, so a connection turned away is closed
    // here. Dead ones still count until they are swept.
    if (connections_.size() >= MAX_CONNECTIONS) {
        log("a connection of process " + std::to_string(pid) + " was closed: too many");
        close(fd);
        return;
    }
    connections_.push_back({fd, pid});
}

void Daemon::read_connection(Connection& c, bool nested) {
    uint8_t buf[enginelink::MAX_MESSAGE];
    // Messages beyond the limit stay in the socket, which keeps it readable, so the next turn
    // takes them up without waiting.
    for (int i = 0; i < MESSAGES_A_TURN && !c.dead; ++i) {
        size_t length = 0;
        const enginelink::Received got = enginelink::receive_message(c.fd, buf, length, 0);
        if (got == enginelink::Received::none) return;
        if (got == enginelink::Received::closed) {
            // An ordinary close gives no reason, and drop() then logs nothing.
            drop(c, "");
            return;
        }
        if (got == enginelink::Received::malformed || !handle(c, buf, length, nested)) {
            drop(c, "a malformed request");
            return;
        }
    }
}

// False means that the request was malformed or out of place, and read_connection() then drops the
// connection. A failed send is no such case: it is reported as handled.
bool Daemon::handle(Connection& c, const uint8_t* data, size_t length, bool nested) {
    Reader r(data, length);
    Kind kind{};
    uint32_t id = 0;
    if (!r.header(kind, id)) return false;
    if (!c.greeted) {
        // The first message has to be the greeting. A second one falls through to the default
        // below and costs the connection.
        if (kind != Kind::hello) return false;
        return hello(c, r, id);
    }
    switch (kind) {
        case Kind::call:
            // One call at a time: a capture's wait takes keys, never another call.
            if (!c.attached || nested) return false;
            return call(c, r, id);
        case Kind::stroke:
            if (!c.attached) return false;
            return stroke(c, r, id);
        // Viewing, status and stopping need a greeting but no attachment, so they work while
        // another setup is attached.
        case Kind::view:
            if (!r.done()) return false;
            view(c, id);
            return true;
        case Kind::status:
            if (!r.done()) return false;
            enginelink::send_message(c.fd, Writer(Kind::answer, id).text(status_text()).data());
            return true;
        case Kind::stop:
            if (!r.done()) return false;
            log("asked to stop by process " + std::to_string(c.pid));
            enginelink::send_message(c.fd, Writer(Kind::answer, id).u8(1).data());
            // The answer goes out before the flag is set, so the asker hears of it before the loop
            // ends with this turn.
            stop_ = true;
            return true;
        default:
            return false;
    }
}

bool Daemon::hello(Connection& c, Reader& r, uint32_t id) {
    const uint32_t version = r.u32();
    const uint32_t pid = r.u32();
    const bool attach = r.u8() != 0;
    if (!r.done()) return false;
    (void)pid;  // the kernel's word for it is SO_PEERCRED's
    // Set even when the attachment is then refused or busy; such a client may still ask for the
    // status or a view.
    c.greeted = true;
    using enginelink::Welcome;
    Writer w(Kind::answer, id);
    // Taken before this connection attaches, so the answer names the process already attached, or
    // 0 when there is none.
    const Connection* holder = attached();
    Welcome welcome = Welcome::asked;
    if (version != enginelink::PROTOCOL_VERSION) {
        welcome = Welcome::refused;
    } else if (attach && holder != nullptr) {
        welcome = Welcome::busy;
    } else if (attach) {
        welcome = Welcome::attached;
    }
    w.u8(static_cast<uint8_t>(welcome)).u32(static_cast<uint32_t>(getpid()));
    w.u32(holder != nullptr ? static_cast<uint32_t>(holder->pid) : 0);
    w.text(options_.state_path);
    // The page's descriptor travels with the answer, and goes to a setup that attaches and to no
    // other.
    if (!enginelink::send_message(c.fd, w.data(), welcome == Welcome::attached ? page_fd_ : -1)) {
        c.dead = true;
        return true;
    }
    if (welcome == Welcome::attached) {
        // Set after the answer has been sent, so a failed send leaves no attachment to undo.
        c.attached = true;
        // A change key is never empty, so clearing this makes the next tell_changes() wake the new
        // setup whatever the state is.
        told_.clear();
        log("setup attached: process " + std::to_string(c.pid));
    }
    return true;
}

bool Daemon::call(Connection& c, Reader& r, uint32_t id) {
    machine::Registers regs{};
    regs.bx = r.u16();
    regs.ax = r.u16();
    regs.cx = r.u16();
    regs.dx = r.u16();
    const uint16_t offset = r.u16();
    const uint16_t length = r.u16();
    // The window must be the one the operation carries, no more.
    if (r.failed() || length != enginelink::call_window(regs.bx) || length > sizeof window_ ||
        !r.bytes(window_, length) || !r.done()) {
        return false;
    }
    window_offset_ = offset;
    window_length_ = length;
    // Opens the window to peek() and poke() for the length of the call. Left set, it would let
    // later accesses reach bytes of a call already answered.
    in_call_ = true;
    engine_.operate(regs);
    in_call_ = false;
    Writer w(Kind::answer, id);
    w.u16(regs.ax).u16(regs.dx).bytes(window_, length);
    // The engine may have run nested turns meanwhile and setup may have gone in one of them, so
    // the connection is tested again before the answer.
    if (!c.dead && !enginelink::send_message(c.fd, w.data())) c.dead = true;
    return true;
}

bool Daemon::stroke(Connection& c, Reader& r, uint32_t id) {
    pcmodel::KeyStroke s;
    s.key_word = r.u16();
    const uint8_t kind = r.u8();
    s.release_follows = r.u8() != 0;
    const uint64_t at = r.u64();
    // The range is tested while the kind is still a plain number, before the cast below makes it
    // an enumerator.
    if (!r.done() || kind > static_cast<uint8_t>(pcmodel::KeyStroke::Kind::release)) return false;
    s.kind = static_cast<pcmodel::KeyStroke::Kind>(kind);
    const uint64_t now = now_ns();
    // A stamp from before the engine began, or ahead of it, is taken as now.
    s.at_ns = at >= epoch_ns_ ? std::min(at - epoch_ns_, now) : now;
    const bool taken = engine_.key_stroke(s);
    // The answer tells setup whether the engine took the stroke.
    if (!enginelink::send_message(c.fd, Writer(Kind::answer, id).u8(taken).data())) c.dead = true;
    return true;
}

void Daemon::view(Connection& c, uint32_t id) {
    enginelink::EngineView v;
    v.settings = engine_.settings();
    v.keying = engine_.keying_view();
    v.meter = engine_.keying_figures();
    v.feedback_count = engine_.feedback_count();
    v.last_feedback = engine_.last_feedback();
    v.save = engine_.last_save();
    v.sound = sound_.device_text();
    v.audible = sound_.audible();
    v.game = game_.status();
    v.lines = lines_.status();
    // The panel's wording, which is empty when there is nothing worth telling.
    v.keyboard = keyboard_text(true);
    v.desktop_keys = keyboard_ && keyboard_->working();
    v.problems = lines_.problems();
    if (keyboard_) {
        for (const std::string& p : keyboard_->problems()) v.problems.push_back(p);
    }
    // A server lost while the engine ran is told at exit; a machine without sound is not news.
    for (const std::string& p : sound_.problems()) {
        if (!p.starts_with("no sound device")) v.problems.push_back(p);
    }
    v.now_ns = now_ns();
    Writer w(Kind::answer, id);
    enginelink::write_view(w, v);
    if (!enginelink::send_message(c.fd, w.data())) c.dead = true;
}

void Daemon::drop(Connection& c, const std::string& why) {
    if (!why.empty()) log("process " + std::to_string(c.pid) + " sent " + why + ": closed");
    // Marks and no more: callers are still walking the list or holding a reference into it, so
    // closing and erasing wait for sweep().
    c.dead = true;
}

void Daemon::sweep() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (!it->dead) {
            ++it;
            continue;
        }
        if (it->attached) {
            // Setup went away: nothing it began may go on without it.
            engine_.setup_gone();
            log("setup detached: process " + std::to_string(it->pid));
        }
        close(it->fd);
        // Erasing moves the later entries down, so the walk goes on from the iterator that erase()
        // returns.
        it = connections_.erase(it);
    }
}

// What the panel shows that may change without a call: a wake for the attached setup when
// it has.
std::string Daemon::change_key() const {
    const enginehost::KeyingView k = engine_.keying_view();
    const enginehost::KeyingFigures f = engine_.keying_figures();
    std::string key;
    key += static_cast<char>(k.element);
    // Three flags share one character: a held key with a space armed and no letter open gives 2 +
    // 4 = 6.
    key += static_cast<char>(k.letter_open | k.held << 1 | k.space_armed << 2);
    // The line breaks keep neighbouring texts apart; without them "ab" before "c" would look the
    // same as "a" before "bc".
    key += k.recent + '\n' + f.letters + '\n' + std::to_string(f.elements) + ' ' +
           std::to_string(engine_.feedback_count()) + ' ' +
           std::to_string(engine_.last_save().count) + '\n' + sound_.device_text() + '\n' +
           game_.status() + '\n' + lines_.status() + '\n' + keyboard_text(true);
    return key;
}

void Daemon::tell_changes() {
    Connection* c = attached();
    if (c == nullptr) return;
    std::string key = change_key();
    if (key == told_) return;
    // Kept before sending, so one state is announced once. The message carries no details; a view
    // request fetches them.
    told_ = std::move(key);
    if (!enginelink::send_message(c->fd, Writer(Kind::changed).data())) c->dead = true;
}

bool Daemon::finish(std::string& error) {
    return sound_.finish(now_ns(), error);
}

std::string Daemon::status_text() const {
    std::string out = "engine: process " + std::to_string(getpid()) + ", settings file " +
                      options_.state_path + "\n";
    const Connection* holder = nullptr;
    for (const Connection& c : connections_) {
        // Repeats the search of attached(), which is not const and cannot be called from here.
        if (c.attached && !c.dead) holder = &c;
    }
    out += holder != nullptr ? "setup: process " + std::to_string(holder->pid) + " attached\n"
                             : std::string("setup: none attached\n");
    out += "sound: " + sound_.device_text() + "\n";
    out += "game port: " + game_.status() + "\n";
    if (const std::string l = lines_.status(); !l.empty()) out += "lines: " + l + "\n";
    out += "keyboard: " + keyboard_text(false) + "\n";
    out +=
        "log: " + (options_.log_path.empty() ? std::string("standard error") : options_.log_path) +
        "\n";
    const enginehost::SaveOutcome& save = engine_.last_save();
    // Without the count, an engine that has not yet tried to save would look like one whose save
    // failed.
    if (save.count > 0 && !save.saved) out += "last save failed: " + save.reason + "\n";
    out += "# the settings in force\n";
    out += enginehost::settings_text(engine_.settings());
    return out;
}

std::string Daemon::keyboard_text(bool for_panel) const {
    if (keyboard_ && keyboard_->working()) return keyboard_->status();
    std::string why = keyboard_said_;
    // The status of a keyboard that stopped working replaces the reason noted when the choice was
    // made.
    if (keyboard_) why = keyboard_->status();  // it was, and is no more
    const bool set = engine_.settings().keyboard == "setup";
    // Setup's terminal because nothing else is there is not news on the panel.
    if (for_panel && why.empty() && !set) return "";
    std::string text = "setup's terminal";
    if (set) text += " (keyboard = setup)";
    if (!why.empty()) text += ": " + why;
    return text;
}

void Daemon::log(const std::string& line) const {
    char stamp[32];
    // Log lines carry local wall clock time, not the time since start that the deadlines use.
    const std::time_t t = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&t));
    std::fprintf(stderr, "%s tapikeyer-engine: %s\n", stamp, line.c_str());
    std::fflush(stderr);
}

}  // namespace linuxengine
