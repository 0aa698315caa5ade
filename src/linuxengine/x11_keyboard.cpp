/*
 * Takes keys from an X display for the engine and types the engine's words into the focused
 * window. Keys come in through passive grabs on the root window: poll() reads the events and
 * handle_event() passes presses and releases on. Words go out in steps: type() queues them, poll()
 * sends a probe, take_probe() reads its replies on a later call, and type_queue() sends the
 * strokes once neither a modifier nor another program's grab is in the way. Both directions rest
 * on what load_keymap() reads, which is read again when the keymap changes. Once working_ is
 * false, poll() lets held keys go and drops the queue.
 */
#include "linuxengine/x11_keyboard.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
// A field of xkb.h is named as a C++ keyword.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "enginehost/hosted_engine.h"
#include "enginehost/key_words.h"
#include "enginelink/protocol.h"
#include "linuxengine/desktop_choice.h"
#include "linuxengine/scan_codes.h"
#include "pcmodel/cp437.h"

namespace linuxengine {
namespace {

constexpr uint64_t MS = 1'000'000;
// While letters wait for the user's modifiers or another program's grab: how often to look.
constexpr uint64_t RETRY_NS = 20 * MS;
// The X protocol's BadAccess, the error for a key grab that another client already has.
constexpr uint8_t BAD_ACCESS = 10;

// Owns a reply that xcb allocated with malloc. A null reply is allowed: free() ignores it, and the
// bool conversion tells it apart before a field is read.
template <typename T>
struct Freed {
    T* p;
    explicit Freed(T* q) : p(q) {}
    ~Freed() { std::free(p); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The keys a BIOS key word names without a character, and the control characters of keys.
struct NamedWord {
    uint8_t scan;
    uint32_t keysym;
};
constexpr NamedWord key_keysyms[] = {
    {0x47, XKB_KEY_Home},         {0x48, XKB_KEY_Up},    {0x49, XKB_KEY_Prior},
    {0x4B, XKB_KEY_Left},         {0x4D, XKB_KEY_Right}, {0x4F, XKB_KEY_End},
    {0x50, XKB_KEY_Down},         {0x51, XKB_KEY_Next},  {0x52, XKB_KEY_Insert},
    {0x53, XKB_KEY_Delete},       {0x85, XKB_KEY_F11},   {0x86, XKB_KEY_F12},
    {0x0F, XKB_KEY_ISO_Left_Tab},
};

// The low byte is the character, the high byte the scan code; 0 means the word cannot be typed,
// and type_queue() drops it. Examples: 0x3B00 gives F1, 0x4400 gives F10, and 0x1E61 gives the
// letter a from its low byte.
uint32_t keysym_of_word(uint16_t word) {
    const auto ch = static_cast<uint8_t>(word);
    const auto scan = static_cast<uint8_t>(word >> 8);
    switch (ch) {
        case 0x0D:
            return XKB_KEY_Return;
        case 0x08:
            return XKB_KEY_BackSpace;
        case 0x09:
            return XKB_KEY_Tab;
        case 0x1B:
            return XKB_KEY_Escape;
        case 0x20:
            return XKB_KEY_space;
        default:
            break;
    }
    // 0xE0 is both a mark for the grey keys and a CP437 character, and the scan code decides:
    // 0x48E0 is the Up key, as 0x4800 is, while 0x00E0 goes on to the character lookup below.
    if (ch == 0 || (ch == 0xE0 && scan != 0)) {
        if (scan >= 0x3B && scan <= 0x44) return XKB_KEY_F1 + (scan - 0x3B);
        for (const NamedWord& k : key_keysyms) {
            if (k.scan == scan) return k.keysym;
        }
        return 0;
    }
    // Other control codes are Ctrl with a key: nothing a keyer types.
    if (ch < 0x20) return 0;
    const uint32_t sym = xkb_utf32_to_keysym(pcmodel::cp437_to_unicode(ch));
    return sym == XKB_KEY_NoSymbol ? 0 : sym;
}

}  // namespace

X11Keyboard::X11Keyboard(std::string display, uint64_t epoch_ns)
    : display_(std::move(display)), epoch_ns_(epoch_ns) {
    if (display_.empty()) {
        const char* d = std::getenv("DISPLAY");
        if (d != nullptr) display_ = d;
    }
}

X11Keyboard::~X11Keyboard() {
    if (conn_ != nullptr) {
        if (working_) {
            // A lost display skips all this and is only disconnected. Otherwise the grabs go back
            // and the lent keycodes lose their symbols, which would else stay in the server's
            // keymap after the program has ended.
            ungrab_all();
            if (regrab_keyboard_) xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
            for (Spare& s : spares_) {
                if (s.keysym == 0) continue;
                const xcb_keysym_t none[2] = {0, 0};
                xcb_change_keyboard_mapping(conn_, 1, s.keycode, 2, none);
            }
            // Given back before the connection goes.
            sync();
        }
        xcb_disconnect(conn_);
    }
    if (sim_ != nullptr) xkb_state_unref(sim_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    if (xkb_ != nullptr) xkb_context_unref(xkb_);
}

// The monotonic clock counted from epoch_ns_, the scale of every time given to the engine here; 0
// rather than a wrapped value when the epoch lies ahead.
uint64_t X11Keyboard::now_ns() const {
    const uint64_t mono = enginelink::monotonic_ns();
    return mono > epoch_ns_ ? mono - epoch_ns_ : 0;
}

uint64_t X11Keyboard::stamp_ns(uint32_t server_ms) const {
    // The server's milliseconds are the monotonic clock's, cut to 32 bits: the event is the
    // latest such time not after now (it wraps every 49 days).
    const uint64_t mono = enginelink::monotonic_ns();
    const uint64_t mono_ms = mono / MS;
    // The subtraction is done in 32 bits so that a wrap between event and now cancels out.
    // Example: now is 4294967300 ms, cut to 4, and the event says 4294967290; the difference is
    // 10, so the event was at 4294967290 ms. A negative difference means a server time ahead of
    // ours, and now is used instead.
    const auto ago = static_cast<int32_t>(static_cast<uint32_t>(mono_ms) - server_ms);
    uint64_t at = mono;
    if (ago > 0 && static_cast<uint64_t>(ago) <= mono_ms) at = (mono_ms - ago) * MS;
    if (ago == 0) at = mono_ms * MS;
    return at > epoch_ns_ ? at - epoch_ns_ : 0;
}

void X11Keyboard::problem(const std::string& text) {
    if (std::find(problems_.begin(), problems_.end(), text) == problems_.end()) {
        problems_.push_back(text);
    }
}

// Notes a lost connection once and clears working_, which stops further requests. conn_ itself is
// kept for open() or the destructor to disconnect, and held keys are let go by the next poll().
bool X11Keyboard::check_connection() {
    if (!working_) return false;
    if (xcb_connection_has_error(conn_) == 0) return true;
    working_ = false;
    why_not_ = "the display was lost";
    problem("the X display " + display_ + " was lost");
    return false;
}

// A failure leaves working_ false and conn_ in place; the next open() or the destructor
// disconnects it. The checks for XTEST, XKB and detectable repeat come before working_ is set,
// since typing, the keymap and the handling of held keys depend on them.
bool X11Keyboard::open(std::string& error) {
    auto fail = [&](const std::string& why) {
        why_not_ = why;
        error = why;
        return false;
    };
    if (display_.empty()) return fail("no X display: DISPLAY is not set");
    if (working_) return true;
    // Even a connection that failed is an object to be given back: xcb_connect() does not return
    // null.
    if (conn_ != nullptr) xcb_disconnect(conn_);
    int screen_number = 0;
    conn_ = xcb_connect(display_.c_str(), &screen_number);
    if (xcb_connection_has_error(conn_) != 0) {
        return fail("the display cannot be opened");
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem == 0) return fail("the display has no screen " + std::to_string(screen_number));
    root_ = it.data->root;

    const xcb_query_extension_reply_t* test = xcb_get_extension_data(conn_, &xcb_test_id);
    if (test == nullptr || test->present == 0) {
        return fail("the display has no XTEST: the engine could not type there");
    }
    uint16_t major = 0;
    uint16_t minor = 0;
    uint8_t error_base = 0;
    if (xkb_x11_setup_xkb_extension(
            conn_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, &major, &minor, &xkb_event_, &error_base) == 0) {
        return fail("the display has no XKB: its keymap cannot be read");
    }
    device_ = xkb_x11_get_core_keyboard_device_id(conn_);
    if (device_ < 0) return fail("the display has no core keyboard");
    // Repeats of a held key come as presses alone, never as a release and a press.
    const uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    Freed<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        conn_,
        xcb_xkb_per_client_flags(conn_, static_cast<xcb_xkb_device_spec_t>(device_), detectable,
                                 detectable, 0, 0, 0),
        nullptr));
    if (!flags || (flags->value & detectable) == 0) {
        return fail("the display cannot tell a held key's repeats from presses");
    }
    // A client of XKB hears of a new keyboard, or of a changed modifier map, only from XKB;
    // these come only when the keymap changes.
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                           XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_KEY_ACTIONS |
                           XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(conn_, static_cast<xcb_xkb_device_spec_t>(device_), events, 0, events,
                          parts, parts, nullptr);
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (xkb_ == nullptr || !load_keymap()) {
        return fail("the display's keymap cannot be read");
    }
    working_ = true;
    why_not_.clear();
    if (!codes_.empty()) {
        std::vector<uint16_t> codes;
        // Keys asked for before the display was open wait in codes_. It is emptied first because
        // take_keys() returns at once when it is given the list it already has, and it grabs
        // nothing until working_ is true.
        codes.swap(codes_);
        take_keys(codes);
    }
    xcb_flush(conn_);
    return check_connection() || fail(why_not_);
}

// A round trip: the server answers requests in order, so once this reply is in, all that was sent
// before has been handled. The reply's content is not used.
bool X11Keyboard::sync() {
    if (!working_) return false;
    Freed<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    return check_connection();
}

// Builds the new keymap and its state before giving up the old ones, so that a failure leaves the
// former pair in use. Then it finds the modifier keys, the Shift keys and NumLock's mask, and
// fills up the spare keycodes. It is run at opening and again after each keymap change.
bool X11Keyboard::load_keymap() {
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(xkb_, conn_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) return false;
    xkb_state* sim = xkb_state_new(keymap);
    if (sim == nullptr) {
        xkb_keymap_unref(keymap);
        return false;
    }
    if (sim_ != nullptr) xkb_state_unref(sim_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    sim_ = sim;

    Freed<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(conn_, xcb_get_modifier_mapping(conn_), nullptr));
    modifier_keys_.clear();
    shift_keys_.clear();
    numlock_ = 0;
    if (map) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.p);
        const int per = map->keycodes_per_modifier;
        // The reply is eight rows of `per` keycodes, one row for each modifier with Shift first; 0
        // is an empty place. NumLock has no fixed row, so it is found by its symbol: in row 4 its
        // mask is 1 << 4, 0x10.
        for (int m = 0; m < 8; ++m) {
            for (int i = 0; i < per; ++i) {
                const xcb_keycode_t kc = codes[m * per + i];
                if (kc == 0) continue;
                modifier_keys_.push_back(kc);
                if (m == 0) shift_keys_.push_back(kc);
                const xkb_keysym_t* syms = nullptr;
                const int n = xkb_keymap_key_get_syms_by_level(keymap_, kc, 0, 0, &syms);
                for (int s = 0; s < n; ++s) {
                    if (syms[s] == XKB_KEY_Num_Lock) numlock_ = static_cast<uint16_t>(1u << m);
                }
            }
        }
    }

    // Spare keycodes: none of the keymap's symbols on them. The highest first, the least
    // likely to be on a real keyboard; the ones lent now stay.
    std::vector<uint8_t> free_codes;
    const xkb_keycode_t low = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), 8);
    const xkb_keycode_t high = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
    // low is at least 8, so the unsigned count down passes below it and ends without wrapping at
    // 0.
    for (xkb_keycode_t kc = high; kc >= low && free_codes.size() < SPARE_KEYS; --kc) {
        bool has_syms = false;
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_, kc);
        for (xkb_layout_index_t g = 0; g < layouts && !has_syms; ++g) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, kc, g);
            for (xkb_level_index_t l = 0; l < levels && !has_syms; ++l) {
                const xkb_keysym_t* syms = nullptr;
                has_syms = xkb_keymap_key_get_syms_by_level(keymap_, kc, g, l, &syms) > 0;
            }
        }
        // A spare already lent may show no symbols in this keymap; without this test it would be
        // listed a second time.
        const bool ours = std::any_of(spares_.begin(), spares_.begin() + spare_count_,
                                      [&](const Spare& s) { return s.keycode == kc; });
        if (!has_syms && !ours) free_codes.push_back(static_cast<uint8_t>(kc));
    }
    for (uint8_t kc : free_codes) {
        if (spare_count_ == SPARE_KEYS) break;
        spares_[spare_count_++].keycode = kc;
    }
    return true;
}

// Counts only the grabs in force: a key that was refused is not the engine's and may be used for
// typing. stroke_for() avoids the grabbed ones, since a stroke faked on one would come back as the
// engine's own key.
bool X11Keyboard::grabbed(uint8_t keycode) const {
    return std::any_of(keys_.begin(), keys_.end(),
                       [&](const Key& k) { return k.taken && k.keycode == keycode; });
}

void X11Keyboard::grab_all() {
    for (Key& k : keys_) {
        k.sequences.clear();
        if (k.keycode == 0) continue;
        // Assumed until the server objects. A grab has no reply, and a refusal arrives later as an
        // error event, which handle_event() matches by the sequence numbers kept here.
        k.taken = true;
        // A modifier as the key is the engine's whatever else is held; any other key only
        // alone, so that Shift, Ctrl or Alt with it still reach the focused program. CapsLock
        // and NumLock change nothing of that.
        const bool any = std::find(modifier_keys_.begin(), modifier_keys_.end(), k.keycode) !=
                         modifier_keys_.end();
        std::vector<uint16_t> masks;
        if (any) {
            masks = {XCB_MOD_MASK_ANY};
        } else {
            // A grab matches one exact set of modifiers, so each mix of the two locks needs its
            // own: with NumLock at 0x10 the masks are 0, 0x02, 0x10 and 0x12.
            masks = {0, XCB_MOD_MASK_LOCK};
            if (numlock_ != 0) {
                masks.push_back(numlock_);
                masks.push_back(static_cast<uint16_t>(numlock_ | XCB_MOD_MASK_LOCK));
            }
        }
        for (uint16_t mask : masks) {
            const xcb_void_cookie_t c = xcb_grab_key(conn_, 0, root_, mask, k.keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            k.sequences.push_back(c.sequence);
        }
    }
}

void X11Keyboard::ungrab_all() {
    for (const Key& k : keys_) {
        if (k.keycode != 0) xcb_ungrab_key(conn_, k.keycode, root_, XCB_MOD_MASK_ANY);
    }
}

// Replaces the whole set of grabbed keys. Without a working display the list is only remembered,
// for open() to take up.
void X11Keyboard::take_keys(const std::vector<uint16_t>& codes) {
    if (codes == codes_) return;
    codes_ = codes;
    if (!working_) return;
    ungrab_all();
    std::vector<Key> keys;
    for (uint16_t code : codes) {
        Key k;
        k.code = code;
        const uint16_t ev = event_code(code);
        // Example: KeyMap code 0xE01D is event code 97 and so X keycode 105. A key without an
        // event code, or beyond the 255 that X allows, gets 0: it is not grabbed, and status()
        // names it.
        k.keycode = ev != 0 && ev + X_KEYCODE_OFFSET <= 255
                        ? static_cast<uint8_t>(ev + X_KEYCODE_OFFSET)
                        : 0;
        for (const Key& old : keys_) {
            // A key held across the change keeps its state, so that its release is still told to
            // the engine and not taken for a repeat.
            if (old.code == code) k.down = old.down;
        }
        keys.push_back(k);
    }
    keys_ = std::move(keys);
    grab_all();
    xcb_flush(conn_);
    check_connection();
}

int X11Keyboard::wake_fds(pollfd* out, int max) const {
    if (!working_ || max < 1) return 0;
    out[0] = pollfd{xcb_get_file_descriptor(conn_), POLLIN, 0};
    return 1;
}

// No deadline is needed while a probe is out, as its reply arrives on the connection. Otherwise it
// is the later of the retry time and the end of a spare's hold; 0 means at once.
uint64_t X11Keyboard::next_deadline_ns() const {
    if (!working_ || queue_.empty() || probing_) return UINT64_MAX;
    // A held key's release wakes it through the connection.
    if (std::any_of(keys_.begin(), keys_.end(), [](const Key& k) { return k.down; })) {
        return UINT64_MAX;
    }
    return std::max(retry_ns_, spare_wait_ns_ == UINT64_MAX ? 0 : spare_wait_ns_);
}

// Only queues; the strokes are sent from poll(). False when QUEUE_KEYS words already wait, and the
// word is then not kept. A first word in an empty queue clears any retry time left from earlier
// ones.
bool X11Keyboard::type(uint16_t key_word) {
    if (queue_.size() >= static_cast<size_t>(QUEUE_KEYS)) return false;
    if (queue_.empty()) retry_ns_ = 0;
    queue_.push_back(key_word);
    return true;
}

bool X11Keyboard::working() const {
    return working_;
}

const std::vector<std::string>& X11Keyboard::problems() const {
    return problems_;
}

std::string X11Keyboard::status() const {
    std::string s = "x11 on " + (display_.empty() ? std::string("(none)") : display_) + ": ";
    if (!working_) return s + why_not_;
    std::vector<std::string> taken;
    std::vector<std::string> refused;
    std::vector<std::string> unknown;
    for (const Key& k : keys_) {
        const std::string name = enginehost::key_name(k.code);
        (k.keycode == 0 ? unknown : k.taken ? taken : refused).push_back(name);
    }
    auto join = [](const std::vector<std::string>& names) {
        std::string out;
        for (size_t i = 0; i < names.size(); ++i) {
            // Three names read "A, B and C", two "A and B".
            if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
            out += names[i];
        }
        return out;
    };
    if (keys_.empty()) return s + "no keys to take (the engine keys on its switches)";
    if (!taken.empty()) s += "takes " + join(taken);
    if (!refused.empty()) {
        s += taken.empty() ? "" : "; ";
        s += join(refused) + (refused.size() == 1 ? " is" : " are") + " another program's";
    }
    if (!unknown.empty()) {
        s += taken.empty() && refused.empty() ? "" : "; ";
        s += join(unknown) + (unknown.size() == 1 ? " has" : " have") + " no X keycode";
    }
    return s;
}

void X11Keyboard::poll(enginehost::HostedEngine& engine, uint64_t now_ns) {
    if (!working_) {
        // Lost with keys down: they are let go now, as the engine cannot hear of it.
        for (Key& k : keys_) {
            if (k.down) engine.desktop_key(k.code, false, this->now_ns());
            k.down = false;
        }
        queue_.clear();
        return;
    }
    // Several notices can come for one change of the keymap; they are gathered here and cause one
    // reload after the events are drained.
    bool mapping = false;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
        const uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_MAPPING_NOTIFY) {
            const auto* m = reinterpret_cast<const xcb_mapping_notify_event_t*>(ev);
            mapping = mapping || m->request != XCB_MAPPING_POINTER;
        } else if (type == xkb_event_ && xkb_event_ != 0) {
            // Its kind in the second byte.
            const uint8_t kind = reinterpret_cast<const uint8_t*>(ev)[1];
            mapping = mapping || kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY;
        } else {
            handle_event(engine, reinterpret_cast<const uint8_t*>(ev));
        }
        std::free(ev);
    }
    if (!check_connection()) {
        // Goes one level deep: working_ is false now, so this call takes the branch above that
        // lets the keys go.
        poll(engine, now_ns);
        return;
    }
    if (mapping) mapping_changed();
    // The events come first, then the replies: a release already read has cleared its key's down
    // flag before the keys' state is compared with it.
    if (keymap_probe_ != 0) take_keymap_probe(engine);
    const uint64_t now = std::max(now_ns, this->now_ns());
    if (probing_) take_probe(engine, now);
    const bool held = std::any_of(keys_.begin(), keys_.end(), [](const Key& k) { return k.down; });
    // No probe starts while an engine key is down, since its grab of the keyboard would be cut
    // short by the probe's own grab and ungrab.
    if (!probing_ && !queue_.empty() && !held && now >= retry_ns_ &&
        (spare_wait_ns_ == UINT64_MAX || now >= spare_wait_ns_)) {
        send_probe();
    }
    xcb_flush(conn_);
    check_connection();
}

void X11Keyboard::handle_event(enginehost::HostedEngine& engine, const uint8_t* event) {
    const auto* generic = reinterpret_cast<const xcb_generic_event_t*>(event);
    const uint8_t type = generic->response_type & 0x7F;
    if (type == 0) {
        const auto* e = reinterpret_cast<const xcb_generic_error_t*>(event);
        for (Key& k : keys_) {
            if (std::find(k.sequences.begin(), k.sequences.end(), e->full_sequence) ==
                k.sequences.end()) {
                continue;
            }
            // One key has up to four grabs and each can be refused. The first error gives up all
            // of them, so that the key is not taken with some locks and free with others; later
            // errors for it find taken false and are passed over.
            if (k.taken) {
                k.taken = false;
                xcb_ungrab_key(conn_, k.keycode, root_, XCB_MOD_MASK_ANY);
                const std::string key = enginehost::key_name(k.code);
                problem(e->error_code == BAD_ACCESS
                            ? "the key " + key +
                                  " is held by another program: the engine cannot "
                                  "take it"
                            : "the key " + key + " cannot be taken (X error " +
                                  std::to_string(e->error_code) + ")");
            }
        }
        return;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
    const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
    const bool down = type == XCB_KEY_PRESS;
    for (Key& k : keys_) {
        if (!k.taken || k.keycode != e->detail) continue;
        // A held key repeats as presses alone.
        if (k.down == down) return;
        k.down = down;
        // An event carries the number of the last request the server had handled. If the probe's
        // ungrab was request 121, a press marked 120 came before it and lost its grab to it; one
        // marked 121 came after and still has its own.
        if (down && generic->full_sequence < probe_end_ && !regrab_keyboard_) {
            // The check before typing let go of the grab this press had just made: the
            // keyboard is held as that grab would have held it, until the keys are up. A
            // release that came before is seen in the keys' state behind it.
            xcb_discard_reply(conn_, xcb_grab_keyboard(conn_, 0, root_, XCB_CURRENT_TIME,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
                                         .sequence);
            keymap_probe_ = xcb_query_keymap(conn_).sequence;
            regrab_keyboard_ = true;
        }
        // The server's time of the event, not the time it was read here, so that a late poll()
        // does not stretch or shorten the key's press.
        engine.desktop_key(k.code, down, std::min(stamp_ns(e->time), now_ns()));
        if (!down) let_go_if_up();
        return;
    }
}

// Ends the hold on the keyboard taken in handle_event(). It waits for the query of the keys' state
// to be answered and for each engine key to be up; both the release and the answer call it,
// whichever comes last does the work.
void X11Keyboard::let_go_if_up() {
    if (!regrab_keyboard_ || keymap_probe_ != 0) return;
    if (std::any_of(keys_.begin(), keys_.end(), [](const Key& x) { return x.down; })) return;
    xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME);
    regrab_keyboard_ = false;
}

void X11Keyboard::take_keymap_probe(enginehost::HostedEngine& engine) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Not in yet: asked again at the next poll(), without blocking.
    if (xcb_poll_for_reply(conn_, keymap_probe_, &reply, &error) == 0) return;
    std::free(error);
    keymap_probe_ = 0;
    Freed<xcb_query_keymap_reply_t> r(static_cast<xcb_query_keymap_reply_t*>(reply));
    for (Key& k : keys_) {
        if (!k.down) continue;
        // The reply has one bit for each keycode: keycode 37 is bit 5 of byte 4. With no reply at
        // all, the keys count as up, so none stays down in the engine.
        if (r && (r->keys[k.keycode / 8] & (1u << (k.keycode % 8))) != 0) continue;
        // Let go before the keyboard was held again: its release went elsewhere.
        k.down = false;
        engine.desktop_key(k.code, false, now_ns());
    }
    let_go_if_up();
}

void X11Keyboard::mapping_changed() {
    const uint16_t numlock = numlock_;
    const std::vector<uint8_t> modifiers = modifier_keys_;
    if (!load_keymap()) {
        problem("the changed keymap of the X display " + display_ + " cannot be read");
        return;
    }
    // The grabs depend on the keymap only through NumLock's mask and the list of modifier keys.
    // Lending a spare keycode changes the keymap too, and must not drop and renew the grabs each
    // time.
    if (numlock == numlock_ && modifiers == modifier_keys_) return;
    ungrab_all();
    grab_all();
}

void X11Keyboard::send_probe() {
    // Another program holding the keyboard (a menu, a locker) would get the letters: a grab
    // of our own, let go at once, says whether one does. It costs the focused window a
    // FocusOut and FocusIn: while the user's modifiers are held the state alone is asked.
    grab_probe_ = 0;
    // Sends its requests without waiting; take_probe() picks up the replies. The grab is skipped
    // once a modifier has been seen held, which leaves grab_probe_ at 0 as the sign that there is
    // no such reply to expect.
    if (!modifiers_seen_) {
        grab_probe_ = xcb_grab_keyboard(conn_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC)
                          .sequence;
        probe_end_ = xcb_ungrab_keyboard(conn_, XCB_CURRENT_TIME).sequence;
    }
    // Asked last, because take_probe() relies on this being the last of the replies.
    state_probe_ = xcb_xkb_get_state(conn_, static_cast<xcb_xkb_device_spec_t>(device_)).sequence;
    probing_ = true;
}

void X11Keyboard::take_probe(enginehost::HostedEngine& engine, uint64_t now) {
    void* grab = nullptr;
    void* state = nullptr;
    xcb_generic_error_t* error = nullptr;
    // The state's reply comes last: with it, the grab's is in as well.
    if (xcb_poll_for_reply(conn_, state_probe_, &state, &error) == 0) return;
    std::free(error);
    error = nullptr;
    if (grab_probe_ != 0) xcb_poll_for_reply(conn_, grab_probe_, &grab, &error);
    std::free(error);
    probing_ = false;
    Freed<xcb_grab_keyboard_reply_t> g(static_cast<xcb_grab_keyboard_reply_t*>(grab));
    Freed<xcb_xkb_get_state_reply_t> s(static_cast<xcb_xkb_get_state_reply_t*>(state));
    if ((!g && grab_probe_ != 0) || !s) return;  // the connection is going: it tells that
    // An engine key went down while the probe was out. The words stay queued, and with the retry
    // time at 0 the next probe goes out as soon as the key is up.
    if (std::any_of(keys_.begin(), keys_.end(), [](const Key& k) { return k.down; })) {
        retry_ns_ = 0;  // at the release
        return;
    }
    const uint16_t ignored = static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numlock_);
    // A latched modifier counts as held, as it would act on the next key typed. CapsLock and
    // NumLock are left out: stroke_for() allows for them.
    const bool modifier_held = ((s->baseMods | s->latchedMods) & ~ignored) != 0;
    if (!g) {
        // The state alone: once the modifiers are let go, the whole check at once.
        modifiers_seen_ = modifier_held;
        // The state alone says nothing of another program's grab, so the full probe, now with
        // modifiers_seen_ false, must follow before a letter is sent.
        if (!modifier_held) {
            send_probe();
            return;
        }
    }
    const bool other_grab = g && g->status != XCB_GRAB_STATUS_SUCCESS;
    if (modifier_held) modifiers_seen_ = true;
    if (!modifier_held && !other_grab) {
        blocked_since_ns_ = 0;
        // The simulated state takes over the locks and the layout in force, so that stroke_for()
        // looks up what a key would give on the display at this moment.
        xkb_state_update_mask(sim_, 0, 0, s->lockedMods, 0, 0, s->group);
        type_queue(now);
        return;
    }
    // Never pressed and released for the user: a modifier let go meanwhile would stay down.
    if (blocked_since_ns_ == 0) blocked_since_ns_ = now;
    // Looked at every 20 ms until TYPE_WAIT_NS has passed since the first blocked probe; 0 in
    // blocked_since_ns_ means not blocked. After that the whole queue is dropped, with the
    // engine's error sound and a message, so that old letters do not burst into a window much
    // later.
    if (now - blocked_since_ns_ < TYPE_WAIT_NS) {
        retry_ns_ = now + RETRY_NS;
        return;
    }
    blocked_since_ns_ = 0;
    modifiers_seen_ = false;
    queue_.clear();
    engine.sound_error();
    problem(other_grab ? "letters were dropped: another program held the keyboard for 2 s"
                       : "letters were dropped: a modifier key was held for 2 s");
}

// Searches the simulated keyboard for a key that gives keysym under the present locks and layout,
// first without Shift and then with it. On a usual layout with CapsLock on, a capital A is
// therefore found without Shift. Both ways out put sim_ back to the locks alone, which the next
// search reads from it.
bool X11Keyboard::stroke_for(uint32_t keysym, Stroke& out) const {
    const xkb_keycode_t low = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap_), 8);
    const xkb_keycode_t high = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap_), 255);
    xkb_state* st = sim_;
    const xkb_mod_mask_t locked = xkb_state_serialize_mods(st, XKB_STATE_MODS_LOCKED);
    const xkb_layout_index_t group = xkb_state_serialize_layout(st, XKB_STATE_LAYOUT_LOCKED);
    uint8_t shift_key = 0;
    for (uint8_t kc : shift_keys_) {
        if (!grabbed(kc)) {
            shift_key = kc;
            break;
        }
    }
    // If the engine has grabbed each Shift key, there is none to fake, and only the unshifted
    // symbols are tried; the rest fall to a spare keycode.
    for (int shift = 0; shift < (shift_key != 0 ? 2 : 1); ++shift) {
        xkb_state_update_mask(st, shift != 0 ? XCB_MOD_MASK_SHIFT : 0, 0, locked, 0, 0, group);
        for (xkb_keycode_t kc = low; kc <= high; ++kc) {
            if (grabbed(static_cast<uint8_t>(kc))) continue;
            // Spares are left to spare_for(), which also renews the time each was last used; found
            // here, one could be rebound too soon after its stroke.
            if (std::any_of(spares_.begin(), spares_.begin() + spare_count_,
                            [&](const Spare& s) { return s.keycode == kc; })) {
                continue;
            }
            if (xkb_state_key_get_one_sym(st, kc) == keysym) {
                xkb_state_update_mask(st, 0, 0, locked, 0, 0, group);
                out.keycode = static_cast<uint8_t>(kc);
                out.shift_key = shift != 0 ? shift_key : 0;
                return true;
            }
        }
    }
    xkb_state_update_mask(st, 0, 0, locked, 0, 0, group);
    return false;
}

// Finds or binds a spare keycode for a symbol that stroke_for() cannot reach. keysym must not be
// 0, which marks an unbound spare. False means either that there are no spares at all or that each
// is still held, and then spare_wait_ns_ tells when to come back.
bool X11Keyboard::spare_for(uint32_t keysym, uint64_t now, uint8_t& keycode) {
    Spare* pick = nullptr;
    for (int i = 0; i < spare_count_; ++i) {
        Spare& s = spares_[i];
        if (s.keysym == keysym) {
            pick = &s;
            break;
        }
        // An unbound one first, else the one used longest ago, once its hold is over.
        if (pick == nullptr ||
            (pick->keysym != 0 && (s.keysym == 0 || s.used_ns < pick->used_ns))) {
            pick = &s;
        }
    }
    if (pick == nullptr) return false;
    if (pick->keysym != keysym) {
        // A program may look up the symbol some time after the key event. Binding the keycode anew
        // too early would turn the letter just typed into the new one there.
        if (pick->keysym != 0 && now < pick->used_ns + SPARE_HOLD_NS) {
            spare_wait_ns_ = pick->used_ns + SPARE_HOLD_NS;
            return false;
        }
        // The same symbol with and without Shift, so the stroke needs no Shift key.
        const xcb_keysym_t syms[2] = {keysym, keysym};
        xcb_change_keyboard_mapping(conn_, 1, pick->keycode, 2, syms);
        pick->keysym = keysym;
    }
    pick->used_ns = now;
    keycode = pick->keycode;
    return true;
}

void X11Keyboard::fake_key(uint8_t keycode, bool down) {
    // On the core XTEST device, whatever devices the user's keys come from.
    xcb_test_fake_input(conn_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
}

// Sends the queue in order, as far as it can. It is called straight after a probe that found
// neither a held modifier nor a foreign grab; words with no keysym are dropped on the way.
void X11Keyboard::type_queue(uint64_t now) {
    spare_wait_ns_ = UINT64_MAX;
    while (!queue_.empty()) {
        const uint32_t keysym = keysym_of_word(queue_.front());
        if (keysym == 0) {
            queue_.pop_front();
            continue;
        }
        Stroke stroke;
        if (!stroke_for(keysym, stroke)) {
            if (!spare_for(keysym, now, stroke.keycode)) {
                if (spare_count_ == 0) {
                    problem(
                        "a character the keymap lacks was dropped: the X display has no "
                        "spare keycode");
                    queue_.pop_front();
                    continue;
                }
                // The word stays at the head, so later ones cannot overtake it. poll() starts
                // again with a new probe once spare_wait_ns_ has passed.
                return;  // when a spare's hold is over
            }
            stroke.shift_key = 0;
        }
        // Shift goes down before the key and up after it, so that it covers both of the key's
        // events and is not left down for the next stroke.
        if (stroke.shift_key != 0) fake_key(stroke.shift_key, true);
        fake_key(stroke.keycode, true);
        fake_key(stroke.keycode, false);
        if (stroke.shift_key != 0) fake_key(stroke.shift_key, false);
        queue_.pop_front();
    }
}

std::unique_ptr<DesktopKeyboard> open_x11_keyboard(const std::string& display, uint64_t epoch_ns,
                                                   std::string& error) {
    auto keyboard = std::make_unique<X11Keyboard>(display, epoch_ns);
    // On failure the reason is in error and the keyboard is destroyed here, which also disconnects
    // it.
    if (!keyboard->open(error)) return nullptr;
    return keyboard;
}

}  // namespace linuxengine
