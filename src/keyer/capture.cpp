/*
 * Blocks in next until key_pressed or switch_pressed, called during that wait, supplies an answer,
 * or the wait gives up.
 */
#include "keyer/capture.h"

#include "keyer/settings.h"

namespace keyer {

uint16_t Capture::next(uint8_t key_interface) {
    if (!active_) return 0;
    interface_ = key_interface;
    waiting_ = true;
    deadline_ = host_.now() + TIMEOUT;
    // An answer delivered beforehand ends the loop at once.
    while (!answered_ && !reached(host_.now(), deadline_) && host_.wait_for_input(deadline_)) {
    }
    waiting_ = false;
    const uint16_t answer = answered_ ? answer_ : 0;
    answered_ = false;
    answer_ = 0;
    return answer;
}

bool Capture::take(uint16_t answer) {
    // 0 is refused, as next uses it for no press; the first answer stands.
    if (!waiting_ || answered_ || answer == 0) return false;
    deliver(answer);
    return true;
}

bool Capture::key_pressed(uint16_t code) {
    return interface_ == KBD_INTERFACE && take(code);
}

bool Capture::switch_pressed(uint16_t closed_switch) {
    return interface_ != KBD_INTERFACE && take(closed_switch);
}

}  // namespace keyer
