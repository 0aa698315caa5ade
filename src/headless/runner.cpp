/*
 * Parses the runner's command line and plays one scripted run of setup on the PC model in virtual
 * time. parse_options fills Options; run checks the script and files, builds the model, the
 * optional engine and the sound file, and then starts either the host build or a DOS program.
 * During the run the model calls Typist whenever the program finds no key waiting, and Typist
 * takes the next token from the ScriptReader when its time has come. Afterwards run reports errors
 * on one stream and writes the requested dumps to the other.
 */
#include "headless/runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <ostream>

#include "app/entry.h"
#include "cpu/dos_program.h"
#include "cpu/fatal_signals.h"
#include "cpu/program_file.h"
#include "enginehost/hosted_engine.h"
#include "enginehost/printable.h"
#include "enginehost/settings_lock.h"
#include "enginehost/special_file.h"
#include "headless/dumps.h"
#include "headless/script.h"
#include "pcmodel/pc.h"
#include "sound/wav_file.h"

namespace headless {
namespace {

// Scripts and options give times in milliseconds, the model's clock counts nanoseconds.
constexpr uint64_t ms_ns = 1'000'000;
// With the script used up, the program may go on inside a capture (its pauses and flushes)
// before it ends the capture; a program stuck there is stopped after this long.
constexpr uint64_t capture_grace_ns = 60'000 * ms_ns;
// A program that has not looked at the keyboard for this long, of model time or of the wall
// clock (on the emulated CPU model time may run slower than the wall's), takes no keys, and in
// virtual time it would go on for ever (a loop through the engine gate, say). Setup looks at
// it every few milliseconds while it runs, and in the engine's own waits.
constexpr uint64_t keyboard_unread_ns = 10'000 * ms_ns;

// The steady clock is not moved by changes to the system time. Its starting point is arbitrary, so
// its readings mean something only as differences.
uint64_t steady_ns() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Owns one descriptor and closes it at the end of its scope, which covers the many early returns
// of run and open_script. Copying is ruled out because two owners would close the same number
// twice.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(-1); }
    // Closes what is held before taking over the new descriptor; -1 holds nothing. The argument
    // must not be the descriptor already held, since it would be closed and then kept.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

// A new name here also needs its branch in the dump loop of run, and a mention in the usage and in
// the error text of split_dumps.
const char* const dump_names[] = {"screen", "attrs",    "cursor", "state",
                                  "trace",  "settings", "keying"};

// Types the script into the keyboard buffer as a person would, hands the engine its capture
// answers and element bytes, and ends the run once the script is used up and the program
// waits for a key that nothing will bring. A person types the next key only once the program
// has found the buffer empty for the typing gap. Strokes (a key with hold:N, down or up before
// a key) are keying: they come at their own times, the waits before them counted from the
// last thing typed, whatever the program does meanwhile.
class Typist : public pcmodel::Host {
  public:
    // Keeps a reference to the script and a plain pointer to the engine, so both must outlive the
    // run. The engine is null with --engine none.
    Typist(ScriptReader& script, enginehost::HostedEngine* engine, const Options& options)
        : script_(script),
          engine_(engine),
          typing_gap_ns_(options.typing_gap_ms * ms_ns),
          before_token_(options.before_token),
          typed_holds_keys_(options.typed_holds_keys) {}

    // Raises a flag and leaves the stopping to others: run hands hanging() to the DOS program as
    // its end check. Once raised, the flag is not taken back by a later look at the keyboard.
    void time_passed(pcmodel::Pc& pc) override {
        if (pc.now_ns() - looked_ns_ >= keyboard_unread_ns) hanging_ = true;
        // The wall clock is read only now and then: a look costs more than a millisecond's
        // work of the model.
        if (++passed_since_wall_ % 64 == 0 && steady_ns() - looked_wall_ns_ >= keyboard_unread_ns)
            hanging_ = true;
    }
    // The program has not looked at the keyboard for keyboard_unread_ns.
    bool hanging() const { return hanging_; }

    // One poll of an empty keyboard. A call does at most one thing, in this order: the release
    // that is due, a stroke, an ordinary token, or the end of the script. If nothing is due it
    // returns, and a later poll tries again. next_input_ns follows the same order, so a change
    // here must be made there too.
    void keyboard_idle(pcmodel::Pc& pc) override {
        looked_ns_ = pc.now_ns();
        looked_wall_ns_ = steady_ns();
        // A character the engine typed was a key press too: the next one waits its turn.
        if (engine_ != nullptr && engine_->keys_typed() != keys_typed_) {
            // The new count is noted in either case, or the difference would show up again at the
            // next poll. Clearing idle_ makes the block below start the typing gap afresh from
            // now.
            keys_typed_ = engine_->keys_typed();
            if (typed_holds_keys_) idle_ = false;
        }
        // Marks the first empty poll after something was typed. Later polls leave the time alone,
        // so the gap is counted from when the program became ready, not from the latest look.
        if (!idle_) {
            idle_ = true;
            idle_since_ns_ = pc.now_ns();
        }
        // While a held key waits for its release, nothing further is taken from the script. The
        // release carries its due time, not the time of the poll: a key pressed at 1000 ms with
        // hold:120 is released at 1120 ms even if the poll comes at 1125.
        if (release_pending_) {
            if (pc.now_ns() < release_due_ns_) return;
            release_pending_ = false;
            stroke(pc, {release_key_, pcmodel::KeyStroke::Kind::release, release_due_ns_});
            return;
        }
        // Waits are taken off the script at once and added up in extra_wait_ns_, which keeps the
        // sum over later polls until something uses it. wait:100 wait:50 counts as 150 ms.
        while (const Token* wait = script_.peek()) {
            if (wait->kind != Token::Kind::wait) break;
            extra_wait_ns_ += wait->value * ms_ns;
            script_.pop();
        }
        if (script_.peek() == nullptr && !script_.error().empty()) {
            pc.request_stop();  // a fault in a script checked as it is read: nothing after it
            return;
        }
        // A stroke is timed from the last action and not from the idle poll, so neither the typing
        // gap nor the program's own delays shift it. After a release at 1120 ms, wait:80 puts the
        // next stroke at 1200.
        if (stroke_ahead(0)) {
            const uint64_t due = last_action_ns_ + extra_wait_ns_;
            if (pc.now_ns() < due) return;
            extra_wait_ns_ = 0;
            if (before_token_) before_token_(pc);
            take_stroke(pc, due);
            return;
        }
        // The gap also has to pass once the script is used up, which gives the program time to
        // answer the last key before finish is asked to end the run.
        if (pc.now_ns() - idle_since_ns_ < typing_gap_ns_ + extra_wait_ns_) return;
        extra_wait_ns_ = 0;
        if (script_.peek() == nullptr) {
            finish(pc);
            return;
        }
        if (before_token_) before_token_(pc);
        // Copied before it is popped, so that its use below does not depend on what the reader
        // does with its storage.
        const Token token = *script_.peek();
        script_.pop();
        const auto value = static_cast<uint16_t>(token.value);
        switch (token.kind) {
            case Token::Kind::key:
                pc.type_key(value);
                break;
            // Without an engine, elem and cap tokens are still used up and still start a new
            // typing gap, but have no other effect.
            case Token::Kind::element:
                if (engine_ != nullptr) engine_->set_element(static_cast<uint8_t>(value));
                break;
            case Token::Kind::capture:
                if (engine_ != nullptr) engine_->deliver_capture(value);
                break;
            case Token::Kind::wait:
            case Token::Kind::hold:
            case Token::Kind::down:
            case Token::Kind::up:
                break;  // a stroke's parts are taken whole above
        }
        // An ordinary token counts as an action too: the waits before a stroke that follows it run
        // from here. Clearing idle_ then makes the next ordinary key wait for a new empty poll and
        // a full gap.
        last_action_ns_ = pc.now_ns();
        idle_ = false;
    }

    // The model time at which keyboard_idle next has something to do, worked out without changing
    // anything. 0 asks for a poll right away, and UINT64_MAX says that no input will come from
    // here. A time later than the one keyboard_idle uses would bring a key late.
    uint64_t next_input_ns(const pcmodel::Pc& pc) const override {
        if (release_pending_) return release_due_ns_;
        // Not yet idle, or the engine has typed: the next poll decides.
        if (!idle_ || (engine_ != nullptr && engine_->keys_typed() != keys_typed_)) return 0;
        if (!script_.error().empty()) return 0;
        uint64_t waits = extra_wait_ns_;
        size_t i = 0;
        // Waits still in the script are added to those already popped, by looking ahead. The index
        // i then stands at the first token that is not a wait, which decides between stroke timing
        // and the typing gap.
        for (; script_.peek(i) && script_.peek(i)->kind == Token::Kind::wait; ++i) {
            waits += script_.peek(i)->value * ms_ns;
        }
        if (stroke_ahead(i)) return last_action_ns_ + waits;
        // Idle since 1000 ms with a gap of 50 ms and a wait:200 ahead, the next key is due at 1250
        // ms.
        const uint64_t due = idle_since_ns_ + typing_gap_ns_ + waits;
        if (pc.now_ns() < due || script_.peek() != nullptr || engine_ == nullptr) return due;
        // The script is used up and its last gap is over, yet the run goes on (see finish).
        if (engine_->awaiting_capture()) return 0;
        if (engine_->keying()) return UINT64_MAX;  // the engine's deadline ends it
        // The same limit as in finish, which stops the run at the first poll from this time on if
        // the capture is still open.
        if (engine_->capturing()) return idle_since_ns_ + capture_grace_ns;
        return 0;
    }

  private:
    // The token `at` places on starts a stroke: down or up before a key, a key held.
    bool stroke_ahead(size_t at) const {
        // A key is a stroke only if hold comes right after it, so two tokens are looked at. At the
        // end of the script there is no second token, and the key is an ordinary one.
        const Token* t = script_.peek(at);
        if (t == nullptr) return false;
        if (t->kind == Token::Kind::down || t->kind == Token::Kind::up) return true;
        const Token* next = script_.peek(at + 1);
        return t->kind == Token::Kind::key && next != nullptr && next->kind == Token::Kind::hold;
    }

    // Takes both tokens of a stroke off the script. To be called only when stroke_ahead(0) is
    // true, as the first token is used without a check. at_ns is when the stroke was due, which
    // may be a little before now.
    void take_stroke(pcmodel::Pc& pc, uint64_t at_ns) {
        using Kind = pcmodel::KeyStroke::Kind;
        const Token first = *script_.peek();
        script_.pop();
        const Token* second = script_.peek();  // checked as the script was read
        if (second == nullptr) return;
        // What the second token means depends on the first: after a key it is the hold time in
        // milliseconds, after down or up it is the key word.
        const uint32_t value = second->value;
        script_.pop();
        if (first.kind == Token::Kind::key) {  // held: the release follows by itself
            // The release is worked out from the planned press: due at 1000 ms with hold:180, the
            // key comes up at 1180. keyboard_idle sends it from these three fields.
            release_pending_ = true;
            release_key_ = static_cast<uint16_t>(first.value);
            release_due_ns_ = at_ns + value * ms_ns;
            stroke(pc, {release_key_, Kind::press, at_ns, true});
            return;
        }
        const auto key = static_cast<uint16_t>(value);
        stroke(pc,
               {key, first.kind == Token::Kind::down ? Kind::press : Kind::release, at_ns, true});
    }

    // The one way for strokes to reach the model, so that held_ stays right. A second press of a
    // key already down is passed on but not listed twice, and the release of a key that is not
    // down leaves the list alone.
    void stroke(pcmodel::Pc& pc, const pcmodel::KeyStroke& s) {
        pc.key_stroke(s);
        // The stroke's own time and not the present, so that late polls do not add up over a long
        // row of strokes.
        last_action_ns_ = s.at_ns;
        idle_ = false;
        const auto held = std::find(held_.begin(), held_.end(), s.key_word);
        if (s.kind == pcmodel::KeyStroke::Kind::release && held != held_.end()) held_.erase(held);
        if (s.kind == pcmodel::KeyStroke::Kind::press && held == held_.end()) {
            held_.push_back(s.key_word);
        }
    }

    // Reached at each poll after the script and its last gap are over, so it may be called many
    // times. A call lets go of a key, answers a capture, waits, or stops the run.
    void finish(pcmodel::Pc& pc) {
        // The script's end lets go of every key still down, or a held key would key forever.
        if (!held_.empty()) {
            // One key a call, the latest pressed first. stroke clears idle_, so the next release
            // comes a typing gap later.
            const uint16_t key = held_.back();
            stroke(pc, {key, pcmodel::KeyStroke::Kind::release, pc.now_ns(), true});
            return;
        }
        if (engine_ != nullptr) {
            if (engine_->awaiting_capture()) {
                engine_->deliver_capture(0);  // nothing more is pressed: the capture finds none
                // Gives the program a new typing gap in which to act on the answer before the run
                // can be stopped.
                idle_ = false;
                return;
            }
            if (engine_->keying()) return;  // a decoded character is on its way
            // Past the grace time the run is stopped although the capture is still open.
            if (engine_->capturing() && pc.now_ns() - idle_since_ns_ < capture_grace_ns) return;
        }
        // Called once more with the script used up, so that the callback also sees the state in
        // which the run ends.
        if (before_token_) before_token_(pc);
        pc.request_stop();
    }

    ScriptReader& script_;
    enginehost::HostedEngine* engine_;
    uint64_t typing_gap_ns_;
    // May be empty. Called before a scripted stroke or ordinary token is carried out and before
    // the final stop, but not before the releases that Typist adds by itself.
    std::function<void(const pcmodel::Pc&)> before_token_;
    bool typed_holds_keys_;
    // True from the first empty poll after the last thing typed; idle_since_ns_ means something
    // only while it is set.
    bool idle_ = false;
    uint64_t idle_since_ns_ = 0;
    // Waits popped from the script and not yet used up by a stroke or a typing gap.
    uint64_t extra_wait_ns_ = 0;
    // The engine's key count as last seen; a different count means that the engine has typed
    // since.
    uint32_t keys_typed_ = 0;
    uint64_t last_action_ns_ = 0;
    bool release_pending_ = false;
    std::vector<uint16_t> held_;  // pressed by the script and not yet released
    // Valid, like the due time below, only while release_pending_ is set.
    uint16_t release_key_ = 0;
    uint64_t release_due_ns_ = 0;
    uint64_t looked_ns_ = 0;
    // Starts at construction, so that a program that never looks at the keyboard is also measured
    // against the wall clock.
    uint64_t looked_wall_ns_ = steady_ns();
    uint32_t passed_since_wall_ = 0;
    bool hanging_ = false;
};

bool known_dump(const std::string& name) {
    for (const char* known : dump_names) {
        if (name == known) return true;
    }
    return false;
}

// Replaces the list instead of adding to it, so the last --dump wins and the default goes. Order
// and repeats are kept: a name given twice is printed twice.
bool split_dumps(const std::string& list, std::vector<std::string>& dumps, std::string& error) {
    dumps.clear();
    size_t at = 0;
    // The end position itself is still a turn, so an empty list or a comma at the end gives an
    // empty name, which is refused. For "screen," the second turn starts at 7, the size of the
    // list. Without a further comma, at becomes size + 1 and the loop ends.
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        std::string name = list.substr(at, comma - at);
        if (!known_dump(name)) {
            error = "unknown dump '" + enginehost::printable(name) +
                    "' (screen, attrs, cursor, state, trace, settings, keying)";
            return false;
        }
        dumps.push_back(std::move(name));
        at = comma + 1;
    }
    return true;
}

bool parse_engine_setting(const std::string& text, Options& options, std::string& error) {
    // The first equals sign splits, so dir=A=B sets dir to "A=B". An empty value is let through,
    // an empty name is not. Whether the engine knows the name comes out only in run, at preset.
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "--engine-set needs NAME=VALUE, not '" + enginehost::printable(text) + "'";
        return false;
    }
    options.engine_settings.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    return true;
}

// What only the simulated engine can do.
bool check_engine_options(const Options& options, std::string& error) {
    if (options.engine) return true;
    // Later tests overwrite earlier ones, so with several such options the message names the last
    // one found.
    const char* needs = nullptr;
    if (!options.engine_settings.empty()) needs = "--engine-set";
    if (!options.state_file.empty()) needs = "--state";
    if (!options.sound.file.empty()) needs = "--sound-file";
    for (const std::string& d : options.dumps) {
        if (d == "settings") needs = "--dump settings";
        if (d == "keying") needs = "--dump keying";
    }
    if (needs == nullptr) return true;
    error = std::string(needs) + " needs --engine sim";
    return false;
}

std::string cannot_read(const std::string& path, const std::string& reason) {
    return "cannot read '" + enginehost::printable(path) + "': " + reason;
}

// A --keys-file other than standard input, open at its start. A regular file is checked in
// full first, so that a malformed one runs nothing; a pipe or a device is checked as it is
// read.
bool open_script(const std::string& path, FileDescriptor& fd, std::string& error) {
    // O_CLOEXEC keeps the descriptor from programs started by exec, and O_NOCTTY keeps a terminal
    // named here from becoming the controlling terminal.
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        error = cannot_read(path, std::strerror(errno));
        return false;
    }
    // Opening a directory for reading succeeds, so it has to be turned away here.
    if (S_ISDIR(st.st_mode)) {
        error = cannot_read(path, std::strerror(EISDIR));
        return false;
    }
    // Checking uses up what it reads, and a pipe cannot be wound back for the run.
    if (!S_ISREG(st.st_mode)) return true;
    ScriptInput in(fd.get());
    if (!check_script(in, error)) {
        // A failed read takes the place of whatever check_script made of the shortened text.
        if (!in.error().empty()) error = cannot_read(path, in.error());
        return false;
    }
    // The run reads on through this same descriptor, which the check has left further on in the
    // file. Without the rewind the checked script would be lost to it.
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) {
        error = cannot_read(path, std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

std::string usage() {
    // Defaults and times in this text are written out by hand, such as the 50 ms typing gap, so a
    // change to them in the options has to be repeated here.
    return "Usage: tapikeyer-headless [options] [-- program arguments]\n"
           "Runs TapiKEYER setup on the PC model with virtual time and prints what it shows.\n" +
           pcmodel::profile_usage() +
           "  --engine sim     the simulated engine goes resident and its address @SSSS:OOOO\n"
           "                   is the program's first argument (the default)\n"
           "  --engine none    run without an engine; only the arguments after -- are passed\n"
           "  --engine-set NAME=VALUE   preset the simulated engine; repeatable:\n"
           "                   keys interface pacing (bytes), wpm tone limit help,\n"
           "                   letter space (half dots), dir name macro (texts, names with\n"
           "                   their extension), keymap (six words, comma-separated),\n"
           "                   iambic (A or B), com1..com4 lpt1..lpt4 (the devices of the\n"
           "                   switch interfaces, which tapikeyer reads), keyboard (x11,\n"
           "                   evdev or setup: where tapikeyer-engine takes its keys),\n"
           "                   version display (words), status (Auto-SPACE lit, 0 or 1),\n"
           "                   attach save retry hotkeys (answers of those operations);\n"
           "                   words in decimal or 0x hex\n"
           "  --state FILE     the simulated engine's settings file, read at start and\n"
           "                   written by a save (default: none, nothing is written); a\n"
           "                   run waits up to 10 s while another engine holds it\n"
           "  --keys SCRIPT    keys to type: \"text\", Enter Esc Tab S-Tab BS Del Ins Home End\n"
           "                   PgUp PgDn Up Down Left Right Space Break F1..F12 C-a..C-z\n"
           "                   A-a..A-z 0xHHHH wait:N (milliseconds); elem:N sets the live\n"
           "                   element byte; cap:N answers the next key capture (a key\n"
           "                   answers it with its code, the end of the script with 0).\n"
           "                   Keying strokes, with the key's release: KEY hold:N holds\n"
           "                   KEY for N ms; down KEY and up KEY press or release it\n"
           "                   alone; a stroke comes the waits before it after the last\n"
           "                   key or stroke, without the typing gap of other keys.\n"
           "                   The typing gap: any other key is typed once the program\n"
           "                   has waited 50 ms for one, and wait:N adds N ms to that, so\n"
           "                   \"a\" wait:200 \"b\" types b 250 ms after the program took a\n"
           "  --keys-file FILE  the same script read from FILE (- for standard input), of\n"
           "                   any length and over any number of lines; instead of --keys.\n"
           "                   A pipe or standard input is checked as it is read: a fault\n"
           "                   in it ends the run there (status 2, no dumps)\n"
           "  --dump LIST      comma-separated: screen attrs cursor state trace settings\n"
           "                   keying (default screen,cursor); in the trace a run of\n"
           "                   identical calls (the status polls of a waiting form) is\n"
           "                   one line ending in xN; keying is the simulated engine's\n"
           "                   measure of how the user keys and the settings that fit\n"
           "  --program FILE.COM\n"
           "                   run the DOS build of setup (a .COM) on the PC model's x86\n"
           "                   CPU instead of the host build; the trace then shows its\n"
           "                   engine calls in the host build's layout: ENG_ATTACH's\n"
           "                   segments as the host build's, a buffer by its place in the\n"
           "                   host build's shared block\n"
           "  --help           this text\n"
           "  --version        the version\n" +
           sound::sound_usage(false) + sound::sound_notes() +
           "Keying on the simulated engine: the assigned dot and dash keys are the engine's,\n"
           "typed without Shift, Ctrl or Alt. The switch interfaces have two switches, the\n"
           "[ key (left) and the ] key (right). With releases (strokes) one key keys a dot\n"
           "when held under two dots, else a dash; two keys with code pacing are Iambic (a\n"
           "held key repeats its element, both held alternate; a key pressed during an\n"
           "element follows it, and in mode B also one held as the element begins),\n"
           "without it a Bug (the dot key repeats dots, the dash key sounds for as long as\n"
           "it is held and reads as a dot under two dots). Keys without releases key one\n"
           "element a press, a dot after the one before; in one-key mode a press opens\n"
           "three dots in which a second press makes a dash, else a dot sounds as they\n"
           "close.\n";
}

std::string version_text() {
    return "tapikeyer-headless (TapiKEYER setup) " TAPIKEYER_VERSION "\n";
}

// Drops the version flag: --version comes back as a plain success in this form.
bool parse_options(int argc, char** argv, Options& options, bool& help, std::string& error) {
    bool version = false;
    return parse_options(argc, argv, options, help, version, error);
}

// Reads the arguments from left to right and stops at the first fault, with error set and the
// options before it already stored. --help and --version return at once, so what follows them is
// not looked at and the checks at the end are skipped.
bool parse_options(int argc, char** argv, Options& options, bool& help, bool& version,
                   std::string& error) {
    help = false;
    version = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            // Everything after -- belongs to the program, even words that look like the runner's
            // own options.
            options.program_arguments.assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg == "--help") {
            help = true;
            return true;
        }
        if (arg == "--version") {
            version = true;
            return true;
        }
        bool sound_value = false;
        const bool sound_option = sound::is_sound_option(arg, sound_value);
        // A sound option without a value is dealt with here, before the test below would call it
        // unknown.
        if (sound_option && !sound_value) {
            if (!sound::apply_sound_option(arg, "", options.sound, error)) return false;
            continue;
        }
        const bool takes_value = arg == "--machine" || arg == "--engine" || arg == "--keys" ||
                                 arg == "--keys-file" || arg == "--dump" || arg == "--engine-set" ||
                                 arg == "--state" || arg == "--program" || sound_value;
        if (!takes_value) {
            error = "unknown option '" + enginehost::printable(arg) + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        // The next argument is taken as it is, even if it starts with dashes: --keys --help makes
        // "--help" the script.
        const std::string value = argv[++i];
        if (sound_option) {
            if (!sound::apply_sound_option(arg, value, options.sound, error)) return false;
        } else if (arg == "--machine") {
            if (!pcmodel::profile_from_name(value, options.machine)) {
                error = "unknown machine '" + enginehost::printable(value) + "' (" +
                        pcmodel::profile_names() + ")";
                return false;
            }
        } else if (arg == "--engine") {
            if (value != "none" && value != "sim") {
                error = "unknown engine '" + enginehost::printable(value) + "' (sim, none)";
                return false;
            }
            options.engine = value == "sim";
        } else if (arg == "--engine-set") {
            if (!parse_engine_setting(value, options, error)) return false;
        } else if (arg == "--state") {
            if (value.empty()) {
                error = "--state needs a file name";
                return false;
            }
            options.state_file = value;
        } else if (arg == "--keys") {
            options.keys = value;
        } else if (arg == "--program") {
            if (value.empty()) {
                error = "--program needs a file name";
                return false;
            }
            options.program = cpu::program_file(std::string(value));
        } else if (arg == "--keys-file") {
            if (value.empty()) {
                error = "--keys-file needs a file name";
                return false;
            }
            options.keys_file = value;
        } else if (!split_dumps(value, options.dumps, error)) {
            // Only --dump is left by this point, and split_dumps has already set the error.
            return false;
        }
    }
    // Tested by content, so an empty --keys beside a --keys-file is no conflict.
    if (!options.keys.empty() && !options.keys_file.empty()) {
        error = "--keys and --keys-file exclude each other";
        return false;
    }
    // Comes after the loop, so the order of options does not matter: --state is refused with
    // --engine none whether it stands before or after it.
    return check_engine_options(options, error);
}

int run(const Options& options, std::ostream& out, std::ostream& err) {
    return run(options, out, err, program_entry);
}

// Returns 2 when the run could not be set up or its script was faulty, 1 when the program stopped
// on a fault, and otherwise 0. The script and the options are checked first, before the settings
// lock is taken or the sound file opened.
int run(const Options& options, std::ostream& out, std::ostream& err, ProgramEntry entry) {
    std::string error;
    const bool from_input = options.keys_file == "-";
    FileDescriptor script_fd;
    if (!options.keys_file.empty() && !from_input &&
        !open_script(options.keys_file, script_fd, error)) {
        err << "tapikeyer-headless: --keys-file: " << error << '\n';
        return 2;
    }
    if (options.keys_file.empty() && !check_script(options.keys, error)) {
        err << "tapikeyer-headless: --keys: " << error << '\n';
        return 2;
    }
    // parse_options makes the same check, but Options may also be filled in by other callers. The
    // settings and keying dumps at the end use the engine without testing it, and rely on this.
    if (!check_engine_options(options, error)) {
        err << "tapikeyer-headless: " << error << '\n';
        return 2;
    }
    cpu::DosProgram program;
    if (const std::string odd =
            options.program.empty() ? "" : enginehost::special_file(options.program);
        !odd.empty()) {
        err << "tapikeyer-headless: --program " << enginehost::printable(options.program, 0) << ": "
            << odd << '\n';
        return 2;
    }
    // Asked before the settings lock is waited for, although the sound file itself is opened much
    // later.
    if (const std::string odd =
            options.sound.file.empty() ? "" : enginehost::special_file(options.sound.file);
        !odd.empty()) {
        err << "tapikeyer-headless: --sound-file: cannot write "
            << enginehost::printable(options.sound.file, 0) << ": " << odd << '\n';
        return 2;
    }
    // Opened now so that a bad file ends the run early. It is loaded only further down, once the
    // engine's address is among the arguments.
    if (!options.program.empty() && !program.open(options.program, error)) {
        err << "tapikeyer-headless: --program " << enginehost::printable(error, 0) << '\n';
        return 2;
    }
    // Declared before the engine, which is built on it and so is destroyed first.
    pcmodel::Pc pc(options.machine, pcmodel::TimeMode::virtual_time);
    pc.allow_jumps(options.jumps);
    // The far calls are kept only for a trace: folded into runs, still one record a key or so.
    pc.record_far_calls(std::find(options.dumps.begin(), options.dumps.end(), "trace") !=
                        options.dumps.end());
    std::unique_ptr<enginehost::HostedEngine> engine;
    std::vector<std::string> arguments = options.program_arguments;
    // One engine at a time on a settings file: another run's save waits for this one's end.
    // Where no lock can be had the run goes on read-only: its saves are refused.
    enginehost::SettingsLock state_lock;
    // The lock comes before the settings are read, so that a save by another run that honours it
    // cannot fall between this run's reading and its own save.
    if (options.engine && !options.state_file.empty()) {
        switch (state_lock.take(options.state_file, options.state_wait_ms, error)) {
            case enginehost::SettingsLock::Result::busy:
                err << "tapikeyer-headless: --state: gave up after waiting "
                    << options.state_wait_ms / 1000.0 << " s: " << error << '\n';
                return 2;
            case enginehost::SettingsLock::Result::unavailable:
                err << "tapikeyer-headless: --state: " << error << "; settings will not be saved\n";
                break;
            case enginehost::SettingsLock::Result::held:
                break;
        }
    }
    if (options.engine) {
        engine = std::make_unique<enginehost::HostedEngine>(pc);
        // A broken file is the engine's to report; it then runs with defaults and will not
        // save over the file.
        error.clear();
        engine->use_state_file(options.state_file, error);
        // The report may have several lines, and each gets the program's name in front. Without a
        // newline, end is the size of the text and the loop stops after one turn.
        for (size_t at = 0; !error.empty() && at <= error.size();) {
            const size_t end = std::min(error.find('\n', at), error.size());
            err << "tapikeyer-headless: " << std::string_view(error).substr(at, end - at) << '\n';
            at = end + 1;
        }
        // Presets come after the settings file, so they are applied on top of what it held, in the
        // order of the command line.
        for (const auto& [name, value] : options.engine_settings) {
            if (!engine->preset(name, value, error)) {
                err << "tapikeyer-headless: --engine-set " << enginehost::printable(name) << '='
                    << enginehost::printable(value) << ": " << error
                    << '\n';
                return 2;
            }
        }
        // Installed after the presets and before its address is asked for. The address goes in
        // front of the user's arguments, as the program expects it first.
        engine->install();
        arguments.insert(arguments.begin(), engine->argument());
    }
    std::unique_ptr<sound::WavFile> wav;
    if (engine != nullptr && !options.sound.file.empty()) {
        wav = std::make_unique<sound::WavFile>(options.sound);
        if (!wav->open(options.sound.file, error)) {
            err << "tapikeyer-headless: --sound-file: " << enginehost::printable(error, 0) << '\n';
            return 2;
        }
        // Joined to the engine before the program starts, so that the file gets the tones from the
        // beginning.
        engine->add_tone_sink(wav.get());
    }
    // Three sources, of which parse_options lets through one at a time: standard input, the opened
    // file, or the text of --keys. Without a file script_fd holds -1.
    std::unique_ptr<ScriptReader> script =
        from_input ? std::make_unique<ScriptReader>(std::cin)
                   : std::make_unique<ScriptReader>(options.keys, script_fd.get());
    Typist typist(*script, engine.get(), options);
    // Has to be in place before the program starts, as the script's keys come through it.
    pc.set_host(&typist);
    pcmodel::RunResult result{};
    std::string fault;
    if (options.program.empty()) {
        // The host build is called through its entry function. This branch leaves fault empty, so
        // status 1 can come only from a DOS program.
        pc.set_arguments(arguments);
        result = pc.run(entry);
    } else {
        cpu::guard_fatal_signals("tapikeyer-headless: " +
                                 enginehost::printable(options.program, 0));
        // This is where hanging() takes effect; the host build is run without such a check.
        program.set_end_check([&typist] { return typist.hanging(); });
        if (!program.load(pc, arguments, error)) {
            err << "tapikeyer-headless: --program " << enginehost::printable(options.program, 0)
                << ": " << enginehost::printable(error, 0) << '\n';
            return 2;
        }
        result = program.run(pc, fault);
        // Replaces whatever run put into fault with the reason and the limit in seconds: 10,000 ms
        // gives "10 s".
        if (program.ended_by_check()) {
            fault = "the program has not looked at the keyboard for " +
                    std::to_string(keyboard_unread_ns / 1'000'000'000) + " s: stopped as hanging";
        }
    }
    // A script read from a pipe or standard input shows its faults only during the run. Returning
    // here leaves out the dumps and the finishing of the sound file.
    if (!script->error().empty()) {
        // A failed read is reported with the name of the source; a fault in the script's text
        // brings its own message.
        const std::string& reason = script->read_error();
        err << "tapikeyer-headless: --keys-file: "
            << (reason.empty() ? script->error()
                               : cannot_read(from_input ? "-" : options.keys_file, reason))
            << '\n';
        return 2;
    }
    // The file follows virtual time on past the run to the end of what was scheduled.
    if (wav != nullptr && !wav->finish(pc.now_ns(), error)) {
        // Reported without changing the exit status, as are the settings messages below.
        err << "tapikeyer-headless: --sound-file: " << enginehost::printable(error, 0) << '\n';
    }
    if (engine != nullptr && !engine->save_error().empty()) {
        err << "tapikeyer-headless: settings not saved: " << engine->save_error() << '\n';
    }
    if (engine != nullptr && !engine->unreadable_copy().empty()) {
        err << "tapikeyer-headless: the settings file that could not be read is kept as "
            << enginehost::printable(engine->unreadable_copy(), 0) << '\n';
    }

    // Dumps come in the order asked for, each under its own heading line.
    for (const std::string& name : options.dumps) {
        out << "== " << name << '\n';
        if (name == "screen") out << dump_screen(pc);
        if (name == "attrs") out << dump_attrs(pc);
        if (name == "cursor") out << dump_cursor(pc);
        if (name == "state") out << dump_state(result, fault);
        if (name == "trace") out << dump_trace(pc.far_calls());
        if (name == "settings") out << engine->settings_text();
        if (name == "keying") out << dump_keying(engine->keying_figures());
    }
    // Comes after the dumps, so the screen and trace at the moment of the fault are still printed.
    if (!fault.empty()) {
        err << "tapikeyer-headless: " << enginehost::printable(options.program, 0) << ": "
            << enginehost::printable(fault, 0) << '\n';
        return 1;
    }
    // The program's own exit status is not passed on; it appears in the state dump.
    return 0;
}

}  // namespace headless
