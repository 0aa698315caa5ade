// The desktop's keyboard on an X server: the engine's keys taken by passive grabs on the root
// window, with the server's own press and release times; what the engine types sent through
// XTEST into the focused window. On xcb, whose errors come with their request and whose lost
// connection is only a state to read, never an exit.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "linuxengine/desktop_keyboard.h"

struct xcb_connection_t;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace linuxengine {

class X11Keyboard final : public DesktopKeyboard {
  public:
    // A spare keycode stays bound to its character this long after its last use: a client
    // reads the changed keymap only when the key's event reaches it.
    static constexpr uint64_t SPARE_HOLD_NS = 1'000'000'000;
    // How long letters wait for the user's modifiers to be let go, or for another program to
    // let go of the keyboard, before they are dropped with the error tone.
    static constexpr uint64_t TYPE_WAIT_NS = 2'000'000'000;
    // Keycodes lent to characters the keymap lacks, at most.
    static constexpr int SPARE_KEYS = 4;

    // `display` as DISPLAY names it; the engine's clock is CLOCK_MONOTONIC less `epoch_ns`.
    X11Keyboard(std::string display, uint64_t epoch_ns);
    // Gives back the spare keycodes it bound and lets go of its keys.
    ~X11Keyboard() override;
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    // Connects: false with the reason when there is no display, or it lacks XKB or XTEST.
    bool open(std::string& error);
    // Waits until the server has done all it was asked (the grabs in place, the letters
    // typed), for a caller that must know; false once the display is lost.
    bool sync();

    void take_keys(const std::vector<uint16_t>& codes) override;
    int wake_fds(pollfd* out, int max) const override;
    uint64_t next_deadline_ns() const override;
    void poll(enginehost::HostedEngine& engine, uint64_t now_ns) override;
    bool type(uint16_t key_word) override;
    bool working() const override;
    std::string status() const override;
    const std::vector<std::string>& problems() const override;

  private:
    struct Key {
        uint16_t code = 0;    // KeyMap code
        uint8_t keycode = 0;  // X keycode
        bool taken = true;    // false once another client's grab was reported
        bool down = false;
        std::vector<uint32_t> sequences;  // of its grab requests, to match their errors
    };
    struct Spare {
        uint8_t keycode = 0;
        uint32_t keysym = 0;  // 0: unbound
        uint64_t used_ns = 0;
    };
    // A key to press for a character: its keycode, and the Shift key held around it (0:
    // none).
    struct Stroke {
        uint8_t keycode = 0;
        uint8_t shift_key = 0;
    };

    uint64_t now_ns() const;
    uint64_t stamp_ns(uint32_t server_ms) const;
    void problem(const std::string& text);
    bool check_connection();
    bool load_keymap();
    void grab_all();
    void ungrab_all();
    void handle_event(enginehost::HostedEngine& engine, const uint8_t* event);
    void mapping_changed();
    void let_go_if_up();
    void take_keymap_probe(enginehost::HostedEngine& engine);
    void send_probe();
    void take_probe(enginehost::HostedEngine& engine, uint64_t now);
    void type_queue(uint64_t now);
    bool stroke_for(uint32_t keysym, Stroke& out) const;
    bool spare_for(uint32_t keysym, uint64_t now, uint8_t& keycode);
    void fake_key(uint8_t keycode, bool down);
    bool grabbed(uint8_t keycode) const;

    std::string display_;
    uint64_t epoch_ns_;
    xcb_connection_t* conn_ = nullptr;
    uint32_t root_ = 0;
    int32_t device_ = 0;  // the core keyboard's XKB device id
    uint8_t xkb_event_ = 0;
    bool working_ = false;
    std::string why_not_ = "not opened";
    std::vector<std::string> problems_;

    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* sim_ = nullptr;  // for what a key gives under the server's locks and group
    uint16_t numlock_ = 0;
    std::vector<uint8_t> modifier_keys_;  // every keycode of the modifier map
    std::vector<uint8_t> shift_keys_;     // the Shift row's keycodes

    std::vector<uint16_t> codes_;  // as take_keys told them
    std::vector<Key> keys_;

    std::deque<uint16_t> queue_;
    std::array<Spare, SPARE_KEYS> spares_{};
    int spare_count_ = 0;
    // The check before typing: another client's grab and the user's modifiers.
    bool probing_ = false;
    uint32_t grab_probe_ = 0;
    uint32_t state_probe_ = 0;
    uint32_t probe_end_ = 0;         // the probe's ungrab: a press handled before it lost its grab
    bool modifiers_seen_ = false;    // the last check found them held: the state alone next
    uint64_t blocked_since_ns_ = 0;  // 0: not waiting on the user or another program
    uint64_t retry_ns_ = UINT64_MAX;
    uint64_t spare_wait_ns_ = UINT64_MAX;
    bool regrab_keyboard_ = false;  // holding the keyboard for a press the probe's ungrab let go
    uint32_t keymap_probe_ = 0;     // behind that: which keys are still down
};

}  // namespace linuxengine
