// The command line: arguments split at zero bytes go through the engine address scan (checked
// against the rule written out once more here), and through the option parsers of tapikeyer
// and tapikeyer-headless. Each argument sits in a buffer of its own exact size, so that a
// read past its zero is caught.
#include "app/command_line.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "headless/runner.h"
#include "support/finding.h"
#include "terminal/command.h"

namespace {

uint16_t expected_word(const char* text) {
    uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch < 'A' || ch > 'P') return 0;
        value = static_cast<uint16_t>(value << 4 | (ch - 'A'));
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<char>> buffers;
    std::vector<char> current;
    for (size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            current.push_back('\0');
            buffers.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (buffers.size() > 64) return -1;

    engine_segment = 0;
    engine_offset = 0;
    uint16_t segment = 0;
    uint16_t offset = 0;
    for (std::vector<char>& b : buffers) {
        const char* arg = b.data();
        const size_t length = b.size() - 1;
        if (length >= 4) {
            FUZZ_CHECK(decode_hex_letters(arg) == expected_word(arg), "'%s' decodes wrongly", arg);
        }
        scan_engine_argument(arg);
        if (length == 10 && arg[0] == '@' && arg[5] == ':') {
            segment = expected_word(arg + 1);
            offset = expected_word(arg + 6);
        }
        FUZZ_CHECK(engine_segment == segment && engine_offset == offset,
                   "after '%s': %04X:%04X, expected %04X:%04X", arg, engine_segment, engine_offset,
                   segment, offset);
    }

    std::vector<char*> argv{const_cast<char*>("tapikeyer")};
    for (std::vector<char>& b : buffers) argv.push_back(b.data());
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    // The environment is made of the first arguments too: HOME, XDG_CONFIG_HOME and the
    // account's home from the password database.
    const auto env_text = [&](size_t i) {
        return i < buffers.size() ? buffers[i].data() : nullptr;
    };
    const terminal::Environment env{env_text(1), env_text(0), env_text(2)};
    bool state_named = false;
    for (const std::vector<char>& b : buffers) {
        state_named = state_named || std::string_view(b.data()).starts_with("--state");
    }
    terminal::CommandOptions command;
    std::string error;
    if (!terminal::parse_command(argc, argv.data(), env, command, error)) {
        FUZZ_CHECK(!error.empty(), "tapikeyer refused its command line without a message");
    } else if (command.engine && !command.help && !command.version) {
        FUZZ_CHECK(!command.state_path.empty(), "tapikeyer has no settings file to use");
        FUZZ_CHECK(state_named || command.state_path.front() == '/',
                   "the settings file '%s' depends on the current folder",
                   command.state_path.c_str());
    }

    headless::Options options;
    bool help = false;
    error.clear();
    if (!headless::parse_options(argc, argv.data(), options, help, error)) {
        FUZZ_CHECK(!error.empty(), "tapikeyer-headless refused its command line without a message");
    }
    return 0;
}
