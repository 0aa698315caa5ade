// A program waiting for a key polls the empty keyboard in a loop. In virtual time that loop
// is jumped over: once two passes from one empty poll to the next were the same (the same
// reads with the same values, the same far calls with the same answers, nothing written), the
// passes that would follow until the next event are taken as made. An event is anything that
// could make a pass differ: the front end's next input, a timer tick, a resident program's
// deadline; a pass in which one of those came is no model for the next. The skipped polls advance
// model time by whole passes and count as polls; the skipped far calls are counted in the far-call
// log and by their handlers, so that every record reads as if each pass had run.
#include <algorithm>

#include "pcmodel/pc.h"

namespace pcmodel {
void Pc::note(const PassEvent& event) {
    Pass& pass = pass_[current_pass_];
    if (!pass.quiet) return;
    if (pass.count == Pass::max_events) {
        pass.quiet = false;
        return;
    }
    pass.events[pass.count++] = event;
}

void Pc::reset_passes() {
    pass_[0] = Pass{};
    pass_[1] = Pass{};
    current_pass_ = 0;
    pass_start_ns_ = now_ns_;
    pass_quiet_until_ns_ = 0;
}

uint64_t Pc::quiet_until_ns(uint64_t until_ns) const {
    uint64_t limit = std::min({until_ns, next_tick_ns(), next_deadline_ns()});
    if (host_ != nullptr) limit = std::min(limit, host_->next_input_ns(*this));
    return limit;
}

void Pc::skip_quiet_steps(uint64_t step_ns, uint64_t until_ns) {
    if (mode_ != TimeMode::virtual_time || !jumps_allowed_) return;
    const uint64_t limit = quiet_until_ns(until_ns);
    if (limit <= now_ns_) return;
    // Every skipped step ends before the limit; the step that reaches it is made.
    const uint64_t steps = (limit - now_ns_ - 1) / step_ns;
    now_ns_ += steps * step_ns;
    polls_skipped_ += steps;
}

bool Pc::repeat_far_calls(const Pass& pass, uint64_t times) {
    const PassEvent* call = nullptr;
    uint64_t per_pass = 0;
    for (int i = 0; i < pass.count; ++i) {
        const PassEvent& e = pass.events[i];
        if (e.kind != PassEvent::Kind::far_call) continue;
        // Different calls in one pass would not fold into one run of the log.
        if (call != nullptr && !(call->where == e.where && same_registers(call->in, e.in) &&
                                 same_registers(call->out, e.out))) {
            return false;
        }
        call = &e;
        ++per_pass;
    }
    if (call == nullptr) return true;
    const auto found = far_handlers_.find(call->where);
    const FarRepeat* repeat = found != far_handlers_.end() ? &found->second.repeat : nullptr;
    if (repeat != nullptr && (!*repeat || !(*repeat)(call->in, call->out, 0))) return false;
    FarCall* last = nullptr;
    if (record_far_calls_) {
        // The skipped calls would have joined the log's last run, as it was recorded.
        FarCall record{call->target, call->in, call->out};
        if (call_view_) call_view_(record);
        if (far_calls_.empty() || !same_call(far_calls_.back(), record)) return false;
        last = &far_calls_.back();
    }
    if (repeat != nullptr) (*repeat)(call->in, call->out, times * per_pass);
    if (last != nullptr) last->count += times * per_pass;
    return true;
}

bool Pc::same_events(const Pass& a, const Pass& b) const {
    if (!a.quiet || !b.quiet || a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i) {
        const PassEvent& x = a.events[i];
        const PassEvent& y = b.events[i];
        if (x.kind != y.kind || x.where != y.where || !same_registers(x.in, y.in) ||
            !same_registers(x.out, y.out)) {
            return false;
        }
    }
    return true;
}

bool Pc::poll_found_empty(const machine::Registers& in) {
    note({PassEvent::Kind::poll, 0x16, in, in, {}});
    Pass& pass = pass_[current_pass_];
    const Pass& before = pass_[current_pass_ ^ 1];
    // The same accesses as the pass before: the program loops, waiting.
    const bool looping = same_events(pass, before);
    waiting_ = looping;
    keyboard_idle();
    waiting_ = false;

    pass.ns = now_ns_ - pass_start_ns_;
    if (now_ns_ >= pass_quiet_until_ns_) pass.quiet = false;
    if (looping && pass.quiet && pass.ns == before.ns && pass.ns > 0 &&
        mode_ == TimeMode::virtual_time && jumps_allowed_ && keyboard_empty() && !stop_requested_) {
        const uint64_t limit = quiet_until_ns(UINT64_MAX);
        const uint64_t times = limit > now_ns_ ? (limit - now_ns_ - 1) / pass.ns : 0;
        if (times > 0 && repeat_far_calls(pass, times)) {
            now_ns_ += times * pass.ns;
            polls_skipped_ += times;
        }
    }
    current_pass_ ^= 1;
    pass_[current_pass_] = Pass{};
    pass_[current_pass_].quiet = true;
    pass_start_ns_ = now_ns_;
    pass_quiet_until_ns_ = std::min(next_tick_ns(), next_deadline_ns());
    return looping;
}

}  // namespace pcmodel
