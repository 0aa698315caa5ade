// The engine's own program on Linux, once resident: the keyer core's home on the monotonic
// clock, with the engine's devices (sound, game port, serial and parallel lines) and the link
// that setup attaches to. One loop waits on all of them and on the keyer's next deadline, so
// that an idle engine never wakes.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "enginehost/home.h"
#include "enginehost/hosted_engine.h"
#include "enginelink/protocol.h"
#include "linuxengine/desktop_keyboard.h"
#include "linuxengine/engine_sound.h"
#include "linuxengine/game_port.h"
#include "linuxengine/switch_lines.h"

namespace linuxengine {

struct DaemonOptions {
    std::string state_path;
    std::string socket_path;
    std::string log_path;  // empty: standard error
    sound::SoundOptions sound;
    int joystick = 0;
    std::string input_folder = "/dev/input";  // where keyboards' event devices appear
};

class Daemon final : public enginehost::Home {
  public:
    explicit Daemon(const DaemonOptions& options);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // The element page, the settings file (a file it cannot read leaves the defaults, said in
    // `note`), the sound; false with a message for what the engine cannot run without.
    bool prepare(std::string& note, std::string& error);
    // The keyboard it keys from and types into instead of the one the settings choose (tests).
    void use_keyboard(std::unique_ptr<DesktopKeyboard> keyboard);
    // Takes the socket that `listen_fd` is bound to and listening on.
    void serve(int listen_fd) { listen_fd_ = listen_fd; }
    // Until an end signal or a stop asked over the link.
    void run();
    // A connection of the user's own, taken as if accepted (tests hand in one end of a pair).
    void adopt(int fd, pid_t pid);
    // One turn of the loop: waits up to `timeout_ms` and does what came.
    void turn_once(int timeout_ms) { turn(timeout_ms, false); }
    bool stopping() const { return stop_; }
    // Lets what was scheduled sound and finishes the sound file; false with a message.
    bool finish(std::string& error);
    // What --status prints.
    std::string status_text() const;

    // The home's side.
    uint64_t now_ns() const override;
    uint8_t peek(uint16_t segment, uint16_t offset) override;
    void poke(uint16_t segment, uint16_t offset, uint8_t value) override;
    void type_key(uint16_t key_word) override;
    bool wait_for_input(uint64_t until_ns) override;

  private:
    struct Connection {
        int fd = -1;
        pid_t pid = 0;
        bool greeted = false;
        bool attached = false;
        bool dead = false;
    };

    void turn(int timeout_ms, bool nested);
    int timeout_ms() const;
    void service();
    void accept_connection();
    void read_connection(Connection& c, bool nested);
    // False when the message is one this connection may not send: it is then closed.
    bool handle(Connection& c, const uint8_t* data, size_t length, bool nested);
    bool hello(Connection& c, enginelink::Reader& r, uint32_t id);
    bool call(Connection& c, enginelink::Reader& r, uint32_t id);
    bool stroke(Connection& c, enginelink::Reader& r, uint32_t id);
    void view(Connection& c, uint32_t id);
    void drop(Connection& c, const std::string& why);
    void sweep();
    void tell_changes();
    std::string change_key() const;
    Connection* attached();
    // The keyboard in force and why, for --status; for the panel only what is news.
    std::string keyboard_text(bool for_panel) const;
    void log(const std::string& line) const;

    DaemonOptions options_;
    uint64_t epoch_ns_ = 0;
    int page_fd_ = -1;
    uint8_t* page_ = nullptr;
    enginehost::HostedEngine engine_;
    EngineSound sound_;
    GamePort game_;
    SwitchLines lines_;
    std::unique_ptr<DesktopKeyboard> keyboard_;  // none: setup's terminal
    std::string keyboard_said_;                  // why not the keyboard set or looked for
    bool keyboard_told_lost_ = false;
    bool error_tone_due_ = false;  // a letter found the desktop's typing queue full
    int listen_fd_ = -1;
    std::vector<Connection> connections_;
    bool stop_ = false;
    // The piece of setup's data segment the call being answered carries.
    uint8_t window_[512] = {};
    uint16_t window_offset_ = 0;
    uint16_t window_length_ = 0;
    bool in_call_ = false;
    std::string told_;  // what the attached setup was last told changed
    uint32_t keys_dropped_ = 0;
};

}  // namespace linuxengine
