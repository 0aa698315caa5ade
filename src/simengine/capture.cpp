/*
 * next() blocks in the PC's input wait until a press handler or deliver() stores an answer, then
 * takes it and clears it. The press handlers accept a press only while next() waits and no answer
 * is stored yet.
 */
#include "simengine/capture.h"

#include "simengine/key_words.h"
#include "simengine/switches.h"

namespace simengine {

uint16_t Capture::next(uint8_t key_interface) {
    if (!active_) return 0;
    interface_ = key_interface;
    waiting_ = true;
    deadline_ns_ = pc_.now_ns() + TIMEOUT_NS;
    // An answer delivered beforehand skips the wait; a timeout or a stop request leaves none,
    // which becomes 0.
    while (!answer_ && pc_.now_ns() < deadline_ns_ && !pc_.stop_requested()) {
        pc_.wait_for_input(deadline_ns_);
    }
    waiting_ = false;
    const uint16_t answer = answer_.value_or(0);
    answer_.reset();
    return answer;
}

bool Capture::key_pressed(uint16_t key_word) {
    if (!waiting_ || answer_) return false;
    const uint16_t code = pressed_key(key_word).code;
    const uint16_t answer = interface_ == KBD_INTERFACE ? code : switch_for_key(code);
    if (answer == 0) return false;  // not on this interface: the key goes to setup
    answer_ = answer;
    return true;
}

bool Capture::switch_pressed(uint16_t closed_switch) {
    if (!waiting_ || answer_ || interface_ != GAME_INTERFACE) return false;
    answer_ = closed_switch;
    return true;
}

}  // namespace simengine
