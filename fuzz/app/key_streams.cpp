// Key streams through the whole program with the simulated engine, on every machine.
// Input: one byte that picks the machine (its top bit: the script is read from a file, as
// --keys-file reads it), then a headless key script; the keying figures are dumped too. Before each
// token and at the end of the script, nothing in memory may have changed but what the program and
// the engine own. At the end, every setting the form gave the engine must be one its settings file
// takes back (what a save writes must load again), and unless the user quit, the engine must hold
// what the form shows: nothing the user set is lost on the way.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "form/form_items.h"
#include "form/values.h"
#include "headless/runner.h"
#include "headless/script.h"
#include "pcmodel/pc.h"
#include "enginehost/resident.h"
#include "enginehost/settings.h"
#include "enginehost/hosted_engine.h"
#include "support/image_watch.h"

namespace {

constexpr size_t PROFILE_COUNT = 7;
// Keeps one run short enough to be worth it: a few dozen keys and seconds of model time.
constexpr size_t MAX_TOKENS = 80;
constexpr uint32_t MAX_WAIT_MS = 3000;
constexpr uint32_t TYPING_GAP_MS = 2;

std::vector<fuzz::Range> writable() {
    std::vector<fuzz::Range> ranges = fuzz::program_writable();
    const uint32_t element =
        pcmodel::Memory::linear(enginehost::layout::segment, enginehost::layout::element);
    ranges.insert(ranges.begin() + 1, {element, element + 1});
    return ranges;
}

// The image as the program finds it when it starts: the machine with the engine resident.
const uint8_t* start_image(pcmodel::Profile profile) {
    static std::vector<uint8_t> images[PROFILE_COUNT];
    std::vector<uint8_t>& image = images[static_cast<size_t>(profile)];
    if (image.empty()) {
        pcmodel::Pc pc(profile);
        enginehost::HostedEngine engine(pc);
        engine.install();
        const uint8_t* bytes = pc.memory().pointer(0, 0);
        image.assign(bytes, bytes + pcmodel::Memory::SIZE);
    }
    return image.data();
}

std::string left_trimmed(const char* text) {
    while (*text == ' ') ++text;
    return text;
}

// The engine keeps a folder without the backslash that ends it, and a bare drive or a
// one-letter folder with one, as setup shows them after a restart.
bool same_folder(const std::string& form, const std::string& engine) {
    return engine == form || engine + '\\' == form || engine == form + '\\';
}

// What the form holds, as the engine should have it after the last change.
void check_engine_holds_the_form(const enginehost::Settings& engine) {
    const auto differs = [](const char* what, long form, long held) {
        FUZZ_CHECK(form == held, "the form shows %s %ld, the engine holds %ld", what, form, held);
    };
    differs("keys", key_count, engine.key_count);
    differs("interface", key_interface, engine.key_interface);
    differs("pacing", code_pacing, engine.code_pacing);
    differs("wpm", wpm, engine.wpm);
    differs("tone", tone_hz, engine.tone_hz);
    differs("letter timeout", letter_timeout, engine.letter_timeout_half_dots);
    differs("space timeout", space_timeout, engine.space_timeout_half_dots);
    differs("help", help_on != 0, engine.help_on != 0);
    // Every commit copies item 12's value in again; only its own apply clamps it.
    differs("macro limit", std::clamp<int16_t>(macro_limit, 64, 8190),
            engine.macro_limit_paragraphs);
    const std::string folder = left_trimmed(text_fields[0].live_text);
    FUZZ_CHECK(same_folder(folder, enginehost::text_of(engine.directory)),
               "the form shows folder '%s', the engine '%s'", folder.c_str(),
               enginehost::text_of(engine.directory).c_str());
    const std::string program = left_trimmed(text_fields[1].live_text) + ".EXE";
    FUZZ_CHECK(program == enginehost::text_of(engine.program_name),
               "the form shows program '%s', the engine '%s'", program.c_str(),
               enginehost::text_of(engine.program_name).c_str());
    const std::string macro = left_trimmed(text_fields[2].live_text) + ".TPM";
    FUZZ_CHECK(macro == enginehost::text_of(engine.macro_name),
               "the form shows macro '%s', the engine '%s'", macro.c_str(),
               enginehost::text_of(engine.macro_name).c_str());
}

// The script as --keys-file reads it: a file of its own (in memory), or -1.
int script_file(const std::string& script) {
    const int fd = memfd_create("key_streams", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (write(fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    // The first byte's top bit: the script comes through --keys-file's reader instead.
    const auto profile = static_cast<pcmodel::Profile>((data[0] & 0x7F) % PROFILE_COUNT);
    const bool from_file = (data[0] & 0x80) != 0;
    const std::string script(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<headless::Token> tokens;
    std::string error;
    if (!headless::parse_script(script, tokens, error)) return -1;
    uint32_t waits = 0;
    for (const headless::Token& t : tokens) {
        if (t.kind == headless::Token::Kind::wait) waits += t.value;
    }
    if (tokens.size() > MAX_TOKENS || waits > MAX_WAIT_MS) return -1;

    fuzz::ImageWatch watch(writable());
    watch.take(start_image(profile));
    headless::Options options;
    options.machine = profile;
    const int file = from_file ? script_file(script) : -1;
    if (file >= 0) {
        options.keys_file = "/dev/fd/" + std::to_string(file);
    } else {
        options.keys = script;
    }
    // The keying figures too: the meter is worked through with every stroke the script keys.
    options.dumps = {"state", "keying", "settings"};
    options.typing_gap_ms = TYPING_GAP_MS;
    std::array<uint16_t, 6> key_map{};  // the form's, at the last look
    options.before_token = [&](const pcmodel::Pc& pc) {
        watch.check(pc.memory(), "key stream");
        for (size_t i = 0; i < key_map.size(); ++i) {
            key_map[i] = pc.memory().read16(
                pcmodel::DATA_SEGMENT, static_cast<uint16_t>(pcmodel::SHARED_DATA_OFFSET + 2 * i));
        }
    };
    std::ostringstream out;
    std::ostream discard(nullptr);
    const int status = headless::run(options, out, discard);
    if (file >= 0) close(file);
    FUZZ_CHECK(status == 0, "the runner ended with %d", status);

    std::istringstream dump(out.str());
    std::string line, state;
    std::getline(dump, line);  // "== state"
    std::getline(dump, state);
    std::getline(dump, line);  // "== keying"
    while (std::getline(dump, line) && line != "== settings") {
        FUZZ_CHECK(line.find(' ') != std::string::npos, "keying dump line '%s'", line.c_str());
    }
    enginehost::Settings settings;
    while (std::getline(dump, line)) {
        const size_t equals = line.find(" = ");
        FUZZ_CHECK(equals != std::string::npos, "settings dump line '%s'", line.c_str());
        const std::string name = line.substr(0, equals);
        FUZZ_CHECK(enginehost::set_setting(settings, name, line.substr(equals + 3), error) &&
                       enginehost::in_form_range(settings, name, error),
                   "the form left the engine with '%s', which its settings file refuses: %s",
                   line.c_str(), error.c_str());
    }
    // "Quit, don't save" sends the engine back to where it was.
    if (quit_state >= 0) check_engine_holds_the_form(settings);
    // The last look came after the script when the program still waits for keys.
    if (state == "waiting") {
        for (size_t i = 0; i < key_map.size(); ++i) {
            FUZZ_CHECK(key_map[i] == settings.key_map[i],
                       "the form's key map word %zu is %04X, the engine's %04X", i, key_map[i],
                       settings.key_map[i]);
        }
    }
    return 0;
}
