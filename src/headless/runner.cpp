#include "headless/runner.h"

#include <ostream>

#include "app/entry.h"
#include "headless/dumps.h"
#include "headless/script.h"
#include "pcmodel/pc.h"

namespace headless {
namespace {

constexpr uint64_t ms_ns = 1'000'000;
// A person types the next key only once the program has found the buffer empty this long.
constexpr uint64_t typing_gap_ns = 50 * ms_ns;

const char* const dump_names[] = {"screen", "attrs", "cursor", "state", "trace"};

// Types the script into the keyboard buffer as a person would, and ends the run once the
// script is used up and the program waits for a key.
class Typist : public pcmodel::Host {
public:
    explicit Typist(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    void keyboard_idle(pcmodel::Pc& pc) override {
        if (!idle_) {
            idle_ = true;
            idle_since_ns_ = pc.now_ns();
        }
        while (next_ < tokens_.size() && tokens_[next_].kind == Token::Kind::wait) {
            extra_wait_ns_ += tokens_[next_++].value * ms_ns;
        }
        if (pc.now_ns() - idle_since_ns_ < typing_gap_ns + extra_wait_ns_) return;
        extra_wait_ns_ = 0;
        if (next_ == tokens_.size()) {
            pc.request_stop();
            return;
        }
        const Token& token = tokens_[next_++];
        if (token.kind == Token::Kind::key) pc.type_key(static_cast<uint16_t>(token.value));
        idle_ = false;
    }

private:
    std::vector<Token> tokens_;
    size_t next_ = 0;
    bool idle_ = false;
    uint64_t idle_since_ns_ = 0;
    uint64_t extra_wait_ns_ = 0;
};

bool known_dump(const std::string& name) {
    for (const char* known : dump_names) {
        if (name == known) return true;
    }
    return false;
}

bool split_dumps(const std::string& list, std::vector<std::string>& dumps, std::string& error) {
    dumps.clear();
    size_t at = 0;
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        std::string name = list.substr(at, comma - at);
        if (!known_dump(name)) {
            error = "unknown dump '" + name + "' (screen, attrs, cursor, state, trace)";
            return false;
        }
        dumps.push_back(std::move(name));
        at = comma + 1;
    }
    return true;
}

}  // namespace

std::string usage() {
    return "usage: tapikeyer-headless [options] [-- program arguments]\n"
           "Runs TapiKEYER setup on the PC model with virtual time and prints what it shows.\n"
           "  --machine NAME   " + pcmodel::profile_names() + " (default vga)\n"
           "  --engine none    run without an engine; only the arguments after -- are passed\n"
           "  --keys SCRIPT    keys to type: \"text\", Enter Esc Tab S-Tab BS Del Ins Home End\n"
           "                   PgUp PgDn Up Down Left Right Space Break F1..F12 C-a..C-z\n"
           "                   A-a..A-z 0xHHHH wait:N (milliseconds)\n"
           "  --dump LIST      comma-separated: screen attrs cursor state trace\n"
           "                   (default screen,cursor)\n"
           "  --help           this text\n";
}

bool parse_options(int argc, char** argv, Options& options, bool& help, std::string& error) {
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            options.program_arguments.assign(argv + i + 1, argv + argc);
            return true;
        }
        if (arg == "--help") {
            help = true;
            return true;
        }
        const bool takes_value = arg == "--machine" || arg == "--engine" || arg == "--keys" ||
                                 arg == "--dump";
        if (!takes_value) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        if (arg == "--machine") {
            if (!pcmodel::profile_from_name(value, options.machine)) {
                error = "unknown machine '" + value + "' (" + pcmodel::profile_names() + ")";
                return false;
            }
        } else if (arg == "--engine") {
            if (value != "none") {
                error = "unknown engine '" + value + "' (none)";
                return false;
            }
            options.engine = false;
        } else if (arg == "--keys") {
            options.keys = value;
        } else if (!split_dumps(value, options.dumps, error)) {
            return false;
        }
    }
    return true;
}

int run(const Options& options, std::ostream& out, std::ostream& err) {
    std::vector<Token> tokens;
    std::string error;
    if (!parse_script(options.keys, tokens, error)) {
        err << "tapikeyer-headless: --keys: " << error << '\n';
        return 2;
    }
    pcmodel::Pc pc(options.machine, pcmodel::TimeMode::virtual_time);
    Typist typist(std::move(tokens));
    pc.set_host(&typist);
    pc.set_arguments(options.program_arguments);
    const pcmodel::RunResult result = pc.run(program_entry);

    for (const std::string& name : options.dumps) {
        out << "== " << name << '\n';
        if (name == "screen") out << dump_screen(pc);
        if (name == "attrs") out << dump_attrs(pc);
        if (name == "cursor") out << dump_cursor(pc);
        if (name == "state") out << dump_state(result);
        if (name == "trace") out << dump_trace(pc.far_calls());
    }
    return 0;
}

}  // namespace headless
