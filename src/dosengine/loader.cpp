// TPK: loads the engine resident, unless it is already, and starts setup with the engine's
// far entry. The whole of this file is freed when the engine stays resident.
#include "dosengine/console.h"
#include "dosengine/dos.h"
#include "dosengine/install.h"
#include "dosengine/io.h"
#include "dosengine/pc.h"
#include "dosengine/resident.h"
#include "dosengine/settings_load.h"
#include "dosengine/transient.h"
#include "keyer/form_range.h"

extern "C" {
extern uint16_t tpk_psp_segment;
extern char __resident_end[];
extern char __loader_stack_top[];
void tpk_gate_entry();
void tpk_break_entry();
}

namespace {

constexpr uint16_t PSP_BYTES = 0x100;
constexpr uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr uint16_t PSP_HANDLE_COUNT = 0x32;
constexpr uint16_t PSP_COMMAND_TAIL = 0x80;
constexpr uint16_t PSP_FCB1 = 0x5C;
constexpr uint16_t PSP_FCB2 = 0x6C;
constexpr uint8_t STATUS_OK = 0;
constexpr uint8_t STATUS_FAILED = 1;

// No line of 80 columns or more: the console wraps after the 80th character, and the line's
// CR LF then leaves an empty line below it.
LOADER_DATA const char HELP[] =
    "TPK: the TapiKEYER keying engine, resident.\r\n"
    "\r\n"
    "  TPK [/K:n] [/I:port] [/M:mode] [/N]\r\n"
    "      loads the engine (unless it is loaded) and starts TPKSETUP.COM from\r\n"
    "      TPK's directory to set it up; with /N, without setup\r\n"
    "  TPK /U  unloads the engine\r\n"
    "  TPK /?  shows this\r\n"
    "\r\n"
    "  /K:1 or /K:2   one key, or two (paddles)\r\n"
    "  /I:port        where the keys are: KBD (the keyboard), GAME (the game\r\n"
    "                 port's buttons), COM1..COM4 or LPT1..LPT4\r\n"
    "  /M:A or /M:B   Iambic mode A or B\r\n"
    "\r\n"
    "The engine reads its settings from TPK.CFG in TPK's directory, a text file of\r\n"
    "name = value lines (keys, interface, iambic, ...) that EDIT can change.\r\n"
    "/K, /I and /M go over what TPK.CFG says, until a save in setup keeps them.\r\n";
LOADER_DATA const char BAD_KEYS[] = "TPK: /K takes 1 or 2.";
LOADER_DATA const char BAD_INTERFACE[] = "TPK: /I takes KBD, GAME, COM1..COM4 or LPT1..LPT4.";
LOADER_DATA const char BAD_MODE[] = "TPK: /M takes A or B.";
LOADER_DATA const char SWITCHES_LATE[] =
    "TPK is loaded already: /K, /I and /M are for its load (TPK /U first).";
LOADER_DATA const char INTERFACES[] = "KBD\0GAME\0COM1\0COM2\0COM3\0COM4\0LPT1\0LPT2\0LPT3\0LPT4\0";
LOADER_DATA const char OLD_DOS[] = "TPK needs DOS 3.3 or later.";
LOADER_DATA const char NO_ID[] = "TPK: no multiplex number is free; not loaded.";
LOADER_DATA const char LOADED[] = "TPK: loaded, resident bytes: ";
LOADER_DATA const char ALREADY[] = "TPK is loaded already.";
LOADER_DATA const char NOT_LOADED[] = "TPK is not loaded.";
LOADER_DATA const char UNLOADED[] = "TPK unloaded.";
LOADER_DATA const char OTHER_BUILD[] =
    "TPK: another version of TPK is loaded; unload it with its own TPK /U.";
LOADER_DATA const char TAKEN[] = "TPK stays loaded: a program loaded after it has taken interrupt ";
LOADER_DATA const char TAKEN_TAIL[] = "h. Unload that program first.";
LOADER_DATA const char NO_SETUP[] = "TPK: cannot start ";
LOADER_DATA const char KEY_FOR_SETUP[] = "TPK: press a key for setup.";
LOADER_DATA const char SETTINGS_NAME[] = "TPK.CFG";
LOADER_DATA const char SETUP_NAME[] = "TPKSETUP.COM";
LOADER_DATA const char NOTHING[] = "";
LOADER_DATA const char HEX_DIGITS[] = "0123456789ABCDEF";

constexpr uint8_t NOT_GIVEN = 0xFF;

struct Options {
    bool no_setup = false;
    bool unload = false;
    bool help = false;
    // The settings the form cannot change: the number of keys, their interface (settings'
    // numbering) and the Iambic mode.
    uint8_t keys = NOT_GIVEN;
    uint8_t key_interface = NOT_GIVEN;
    uint8_t iambic = NOT_GIVEN;
};

template <typename T>
LOADER uint16_t address(T* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

LOADER [[noreturn]] void leave(uint8_t status) {
    dos::Registers r = dos::with_ah(dos::end_program);
    r.ax |= status;
    dos::call(r);
    __builtin_unreachable();
}

LOADER uint8_t tail_byte(uint8_t i) {
    return io::peek8(tpk_psp_segment, PSP_COMMAND_TAIL + i);
}

// The value of "/X:VALUE" that starts at `i`, in capitals, up to a blank or the next switch.
LOADER uint8_t read_value(uint8_t length, uint8_t& i, char* value, uint8_t bytes) {
    uint8_t n = 0;
    if (i <= length && tail_byte(i) == ':') {
        for (++i; i <= length; ++i) {
            uint8_t c = tail_byte(i);
            if (c == ' ' || c == '\t' || c == '/' || c == '\r') break;
            if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
            if (n + 1 < bytes) value[n] = static_cast<char>(c);
            ++n;
        }
    }
    value[n < bytes ? n : bytes - 1] = '\0';
    return n < bytes ? n : 0;
}

LOADER bool same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

LOADER uint8_t interface_named(const char* name) {
    const char* known = INTERFACES;
    for (uint8_t number = 0; *known != '\0'; ++number) {
        if (same(name, known)) return number;
        while (*known++ != '\0') {
        }
    }
    return NOT_GIVEN;
}

LOADER [[noreturn]] void refuse(const char* why) {
    console::print_line(why);
    leave(STATUS_FAILED);
}

LOADER Options read_options() {
    Options options;
    const uint8_t length = io::peek8(tpk_psp_segment, PSP_COMMAND_TAIL);
    for (uint8_t i = 1; i < length; ++i) {
        const uint8_t c = tail_byte(i);
        if (c != '/' && c != '-') continue;
        const uint8_t option = tail_byte(i + 1) & 0xDF;
        i = static_cast<uint8_t>(i + 2);
        char value[6];
        const uint8_t n = read_value(length, i, value, sizeof value);
        --i;  // the loop's step comes to what ended the value
        if (option == 'N') {
            options.no_setup = true;
        } else if (option == 'U') {
            options.unload = true;
        } else if (option == 'K') {
            if (n != 1 || (value[0] != '1' && value[0] != '2')) refuse(BAD_KEYS);
            options.keys = static_cast<uint8_t>(value[0] - '0');
        } else if (option == 'I') {
            options.key_interface = interface_named(value);
            if (options.key_interface == NOT_GIVEN) refuse(BAD_INTERFACE);
        } else if (option == 'M') {
            if (n != 1 || (value[0] != 'A' && value[0] != 'B')) refuse(BAD_MODE);
            options.iambic = static_cast<uint8_t>(value[0] - 'A');
        } else {
            options.help = true;  // /? and anything else
        }
    }
    return options;
}

LOADER bool sets_any(const Options& options) {
    return options.keys != NOT_GIVEN || options.key_interface != NOT_GIVEN ||
           options.iambic != NOT_GIVEN;
}

LOADER void take_options(const Options& options, keyer::Settings& settings) {
    if (options.keys != NOT_GIVEN) settings.key_count = options.keys;
    if (options.key_interface != NOT_GIVEN) settings.key_interface = options.key_interface;
    if (options.iambic != NOT_GIVEN) settings.iambic = options.iambic;
}

// Standard output is the console, not a file or another device.
LOADER bool output_on_screen() {
    dos::Registers r = dos::with_ah(dos::ioctl);
    r.bx = dos::stdout_handle;  // AL 0: the handle's device information
    constexpr uint16_t DEVICE = 0x80, CONSOLE_OUTPUT = 0x02;
    return dos::call(r) && (r.dx & (DEVICE | CONSOLE_OUTPUT)) == (DEVICE | CONSOLE_OUTPUT);
}

LOADER void wait_for_key() {
    uint16_t ax = 0;  // the BIOS's read of a key
    asm volatile("int $0x16" : "+a"(ax) : : "memory", "cc");
}

LOADER bool new_enough() {
    dos::Registers r = dos::with_ah(dos::version);
    dos::call(r);
    const auto major = static_cast<uint8_t>(r.ax);
    const auto minor = static_cast<uint8_t>(r.ax >> 8);
    return major > 3 || (major == 3 && minor >= 30);
}

// The path this program was started from, "C:\TAPKY\TPK.EXE", as DOS puts it behind the
// environment's strings; the answer is the length of its directory with the backslash, and
// 0 (an empty path) when there is none.
LOADER uint16_t own_path(char* out, uint16_t bytes) {
    const uint16_t environment = io::peek16(tpk_psp_segment, PSP_ENVIRONMENT);
    uint16_t at = 0;
    out[0] = '\0';
    if (environment == 0) return 0;
    while (io::peek8(environment, at) != 0 || io::peek8(environment, at + 1) != 0) ++at;
    at += 4;  // the two zeros and the count of strings that follow
    uint16_t length = 0, directory = 0;
    for (uint8_t c; length + 1 < bytes && (c = io::peek8(environment, at + length)) != 0;) {
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
        out[length++] = static_cast<char>(c);
        if (c == '\\' || c == ':') directory = length;
    }
    out[length] = '\0';
    return directory;
}

// The engine's Directory and program name are where it was loaded from (the settings file
// may say otherwise), each where setup can show it: the root keeps its backslash, as the
// engine keeps a path setup sets.
LOADER void take_own_place(const char* path, uint16_t directory, keyer::Settings& settings) {
    const char* name = path + directory;
    const uint16_t name_length = keyer::Text::text_length(name);
    if (keyer::text_in_range(keyer::Setting::name, name, name_length)) {
        settings.program_name.assign(name, name_length);
    }
    uint16_t folder = directory;
    if (folder > 1 && path[folder - 1] == '\\' && !(folder == 3 && path[1] == ':')) --folder;
    if (folder > 0 && keyer::text_in_range(keyer::Setting::dir, path, folder)) {
        settings.directory.assign(path, folder);
    }
}

LOADER void join(char* out, uint16_t bytes, const char* directory, const char* name) {
    uint16_t n = 0;
    for (; directory[n] != '\0' && n + 1 < bytes; ++n) out[n] = directory[n];
    for (uint16_t i = 0; name[i] != '\0' && n + 1 < bytes; ++i) out[n++] = name[i];
    out[n] = '\0';
}

LOADER void hex_letters(char* out, uint16_t word) {
    for (uint8_t i = 0; i < 4; ++i) {
        out[i] = static_cast<char>('A' + (word >> (12 - 4 * i) & 0xF));
    }
}

LOADER void keep_loader_only() {
    dos::Registers r = dos::with_ah(dos::resize_memory);
    r.es = tpk_psp_segment;
    r.bx = static_cast<uint16_t>((PSP_BYTES + address(__loader_stack_top) + 15u) >> 4);
    dos::call(r);
}

// Runs setup with the engine's far entry as its argument, "@SSSS:OOOO" in letters A..P.
LOADER bool start_setup(const char* directory, uint16_t segment, uint16_t entry) {
    char path[resident::PATH_BYTES];
    join(path, sizeof path, directory, SETUP_NAME);
    char tail[14];
    tail[0] = 11;
    tail[1] = ' ';
    tail[2] = '@';
    hex_letters(tail + 3, segment);
    tail[7] = ':';
    hex_letters(tail + 8, entry);
    tail[12] = '\r';
    tail[13] = '\0';
    const uint16_t own = io::own_segment();
    const uint16_t block[7] = {0,        address(tail),  own, PSP_FCB1, tpk_psp_segment,
                               PSP_FCB2, tpk_psp_segment};
    dos::Registers r = dos::with_ah(dos::execute);
    r.dx = address(path);
    r.bx = address(block);
    r.es = own;
    if (dos::call(r)) return true;
    console::print(NO_SETUP);
    console::print_line(path);
    return false;
}

LOADER void unload(const install::Found& found) {
    if (!found.resident) {
        console::print_line(NOT_LOADED);
        leave(STATUS_FAILED);
    }
    const uint8_t refused = install::unhook(found.segment);
    if (refused == 0xFF) {
        console::print_line(OTHER_BUILD);
        leave(STATUS_FAILED);
    }
    if (refused != 0) {
        char number[3] = {HEX_DIGITS[refused >> 4], HEX_DIGITS[refused & 0xF], '\0'};
        console::print(TAKEN);
        console::print(number);
        console::print_line(TAKEN_TAIL);
        leave(STATUS_FAILED);
    }
    dos::Registers r = dos::with_ah(dos::free_memory);
    r.es = static_cast<uint16_t>(found.segment - PSP_BYTES / 16);
    dos::call(r);
    console::print_line(UNLOADED);
    leave(STATUS_OK);
}

LOADER [[noreturn]] void stay_resident() {
    // The handles it was started with (a redirected output among them) would stay open as
    // long as the engine stays, each holding an entry of DOS's file table: the engine opens
    // its file only while setup runs, on setup's own handles.
    const uint16_t handles = io::peek16(tpk_psp_segment, PSP_HANDLE_COUNT);
    for (uint16_t handle = 0; handle < handles; ++handle) {
        dos::Registers r = dos::with_ah(dos::close_file);
        r.bx = handle;
        dos::call(r);
    }
    // The environment is the loader's only: free it too.
    dos::Registers r = dos::with_ah(dos::free_memory);
    r.es = io::peek16(tpk_psp_segment, PSP_ENVIRONMENT);
    if (r.es != 0 && dos::call(r)) io::poke16(tpk_psp_segment, PSP_ENVIRONMENT, 0);
    // Not through tpk_dos: this call does not come back to undo what tpk_dos sets for its
    // time inside DOS, the stack where handlers start, here the loader's, which goes now.
    // But its INT 23h, for a Ctrl-Break DOS finds pending here, which would end TPK with
    // its vectors hooked; DOS puts back the one TPK's PSP keeps as TPK leaves.
    io::poke16(0, vectors::control_break * 4, address(&tpk_break_entry));
    io::poke16(0, vectors::control_break * 4 + 2, io::own_segment());
    const auto paragraphs = static_cast<uint16_t>((PSP_BYTES + address(__resident_end) + 15u) >> 4);
    asm volatile("int $0x21" : : "a"(dos::keep_resident << 8), "d"(paragraphs) : "memory");
    __builtin_unreachable();
}

}  // namespace

extern "C" LOADER [[noreturn]] void tpk_loader_main() {
    const Options options = read_options();
    if (options.help) {
        console::print(HELP);
        leave(STATUS_OK);
    }
    if (!new_enough()) {
        console::print_line(OLD_DOS);
        leave(STATUS_FAILED);
    }
    const install::Found found = install::find();
    if (options.unload) unload(found);
    char directory[resident::PATH_BYTES];
    const uint16_t directory_length = own_path(directory, sizeof directory);
    char path[resident::PATH_BYTES];
    join(path, sizeof path, directory, NOTHING);
    directory[directory_length] = '\0';
    keep_loader_only();
    if (found.resident) {
        if (sets_any(options)) refuse(SWITCHES_LATE);
        if (options.no_setup) {
            console::print_line(ALREADY);
            leave(STATUS_OK);
        }
        leave(start_setup(directory, found.segment, found.entry) ? STATUS_OK : STATUS_FAILED);
    }
    if (found.free_id == 0) {
        console::print_line(NO_ID);
        leave(STATUS_FAILED);
    }
    const uint16_t segment = io::own_segment();
    resident::construct(segment);
    take_own_place(path, directory_length, resident::engine().settings());
    join(resident::settings_path, resident::PATH_BYTES, directory, SETTINGS_NAME);
    // What the load says would be gone at once under setup's form: it waits for a key, when
    // it said it on the screen.
    if (settings_file::load(resident::settings_path, resident::engine().settings()) &&
        !options.no_setup && output_on_screen()) {
        console::print_line(KEY_FOR_SETUP);
        wait_for_key();
    }
    take_options(options, resident::engine().settings());
    install::hook(found.free_id);
    console::print(LOADED);
    console::print_number(PSP_BYTES + address(__resident_end));
    console::print_line(NOTHING);
    if (!options.no_setup) start_setup(directory, segment, address(&tpk_gate_entry));
    stay_resident();
}
