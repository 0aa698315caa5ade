#include "dosengine/settings_file.h"

#include <stddef.h>

#include "dosengine/dos.h"
#include "dosengine/io.h"
#include "dosengine/pc.h"
#include "dosengine/resident.h"

extern "C" void tpk_critical_error_entry();

namespace settings_file {

#define FIELD(member, kind) \
    { static_cast<uint8_t>(offsetof(keyer::Settings, member)), Kind::kind }
const Field FIELDS[FIELD_COUNT] = {
    FIELD(key_count, byte),
    FIELD(key_interface, byte),
    FIELD(code_pacing, byte),
    FIELD(key_map, keymap),
    FIELD(wpm, word),
    FIELD(tone_hz, word),
    FIELD(letter_timeout_half_dots, word),
    FIELD(space_timeout_half_dots, word),
    FIELD(help_on, word),
    FIELD(directory, text),
    FIELD(program_name, text),
    FIELD(macro_name, text),
    FIELD(macro_limit_paragraphs, word),
    FIELD(display, hex_word),
    FIELD(iambic, mode),
};
#undef FIELD
static_assert(sizeof(keyer::Settings) < 256, "offsets in a byte");
static_assert(static_cast<uint8_t>(keyer::Setting::iambic) + 1 == FIELD_COUNT);

const char NAMES[] =
    "keys\0interface\0pacing\0keymap\0wpm\0tone\0letter\0space\0help\0dir\0name\0macro\0"
    "limit\0display\0iambic";

bool keep_copy = false;

namespace {

constexpr uint16_t FILE_NOT_FOUND = 2;
constexpr uint16_t SEEK_FROM_END = 0x4202;
constexpr uint16_t OPEN_READ_ONLY = 0x3D00;
constexpr uint16_t GET_ATTRIBUTES = 0x4300;
constexpr uint16_t NOT_A_FILE = 0x18;  // a directory or the volume label
const char DIGITS[] = "0123456789ABCDEF";
const char HEADER[] = "# TapiKEYER engine settings\r\n";

uint16_t address(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// The registers of the save's DOS calls, kept in one place: a store there is shorter than
// a register image built on the stack for each call, and the resident part is small.
dos::Registers r;

// DOS function AX on `r`: true when DOS answered with the carry clear, the answer in `r`
// (on a failure, AX the error).
[[gnu::noinline]] bool call(uint16_t ax) {
    r.ax = ax;
    return dos::call(r);
}

[[gnu::noinline]] bool call_on(uint16_t ax, const char* path) {
    r.dx = address(path);
    return call(ax);
}

[[gnu::noinline]] bool close(uint16_t handle) {
    r.bx = handle;
    return call(dos::close_file << 8);
}

// The file's text, written a few bytes at a time, from a buffer beside the registers rather
// than on the engine's small stack.
struct Writer {
    uint16_t handle;
    uint16_t written;
    bool ok;
    uint8_t used;
    char buffer[24];

    void start(uint16_t file) {
        handle = file;
        written = 0;
        ok = true;
        used = 0;
    }

    [[gnu::noinline]] void flush() {
        r.bx = handle;
        r.cx = used;
        r.dx = address(buffer);
        ok = call(dos::write_file << 8) && r.ax == used && ok;  // fewer: the disk is full
        written = static_cast<uint16_t>(written + used);
        used = 0;
    }
    [[gnu::noinline]] void put(char c) {
        if (used == sizeof buffer) flush();
        buffer[used++] = c;
    }
    [[gnu::noinline]] void put(const char* text) {
        while (*text != '\0') put(*text++);
    }
    // Decimal, or four hex digits behind 0x.
    [[gnu::noinline]] void put(uint16_t value, bool hex) {
        const uint16_t base = hex ? 16 : 10;
        uint16_t unit = 0x1000;
        if (hex) {
            put("0x");
        } else {
            for (unit = 1; unit < 10000 && value / unit >= 10;) {
                unit = static_cast<uint16_t>(unit * 10);
            }
        }
        for (; unit != 0; unit = static_cast<uint16_t>(unit / base)) {
            put(DIGITS[value / unit % base]);
        }
    }
};

Writer out;

void write_settings(const keyer::Settings& settings) {
    out.put(HEADER);
    const char* name = NAMES;
    for (const Field& field : FIELDS) {
        out.put(name);
        out.put(" = ");
        const uint8_t* at = reinterpret_cast<const uint8_t*>(&settings) + field.offset;
        const auto* words = reinterpret_cast<const uint16_t*>(at);
        if (field.kind == Kind::byte) {
            out.put(*at, false);
        } else if (field.kind == Kind::keymap) {
            for (uint8_t i = 0; i < keyer::KeyMap::WORDS; ++i) {
                if (i != 0) out.put(',');
                out.put(words[i], true);
            }
        } else if (field.kind == Kind::text) {
            const auto& text = *reinterpret_cast<const keyer::Text*>(at);
            for (uint8_t i = 0; i < text.length; ++i) out.put(text.bytes[i]);
        } else if (field.kind == Kind::mode) {
            out.put(static_cast<char>('A' + *at));
        } else {
            out.put(*words, field.kind == Kind::hex_word);
        }
        out.put("\r\n");
        while (*name++ != '\0') {
        }
    }
    out.flush();
}

// The bytes written, or 0 when the file is not whole.
uint16_t write_file(const char* path, const keyer::Settings& settings) {
    r.cx = 0;  // its attributes: none
    if (!call_on(dos::create_file << 8, path)) return 0;
    out.start(r.ax);
    write_settings(settings);
    return close(out.handle) && out.ok ? out.written : 0;  // the close writes the rest
}

// The file's length as the disk has it: a disk may take writes it has no room for.
uint16_t length_of(const char* path) {
    if (!call_on(OPEN_READ_ONLY, path)) return 0;
    const uint16_t handle = r.bx = r.ax;
    r.cx = r.dx = 0;
    const bool known = call(SEEK_FROM_END) && r.dx == 0;
    const uint16_t length = r.ax;
    close(handle);
    return known ? length : 0;
}

// True when the file is gone, or was never there.
bool remove(const char* path) {
    return call_on(dos::delete_file << 8, path) || r.ax == FILE_NOT_FOUND;
}

// 0 when renamed, else DOS's error.
uint16_t rename(const char* from, const char* to) {
    r.di = address(to);
    r.es = io::own_segment();
    return call_on(dos::rename_file << 8, from) ? 0 : r.ax;
}

uint32_t set_vector(uint8_t number, uint32_t vector) {
    const auto at = static_cast<uint16_t>(number * 4);
    io::disable();
    const uint32_t old = io::peek16(0, at) | static_cast<uint32_t>(io::peek16(0, at + 2)) << 16;
    io::poke16(0, at, static_cast<uint16_t>(vector));
    io::poke16(0, at + 2, static_cast<uint16_t>(vector >> 16));
    return old;
}

}  // namespace

char* copy_path(const char* path, char* out) {
    uint16_t n = 0;
    for (; n + 1 < resident::PATH_BYTES && path[n] != '\0'; ++n) out[n] = path[n];
    out[n] = '\0';
    return out + (n > 3 ? n - 3 : 0);
}

void set_extension(char* extension, const char* other) {
    for (uint8_t i = 0; i < 3; ++i) extension[i] = other[i];
}

uint16_t save(const char* path, const keyer::Settings& settings) {
    char other[resident::PATH_BYTES];
    char* const extension = copy_path(path, other);
    set_extension(extension, "$$$");
    // A disk that is not ready or is write-protected fails the call instead of asking
    // "Abort, Retry, Fail" over setup's form.
    const uint32_t handler = static_cast<uint32_t>(io::own_segment()) << 16 |
                             address(reinterpret_cast<const void*>(&tpk_critical_error_entry));
    const uint32_t previous = set_vector(vectors::critical_error, handler);
    const uint16_t written = write_file(other, settings);
    // No file takes the place of a directory of its name (DOSBox answers a delete of one as
    // of a file that is not there).
    bool ok = written != 0 && length_of(other) == written &&
              !(call_on(GET_ATTRIBUTES, path) && (r.cx & NOT_A_FILE) != 0);
    if (ok && keep_copy) {
        // The file that could not be read goes to TPK.BAD (an older copy there gives way),
        // so that what the user wrote in it is not lost.
        set_extension(extension, "BAD");
        if (remove(other)) {
            const uint16_t error = rename(path, other);
            ok = error == 0 || error == FILE_NOT_FOUND;  // none left: nothing to keep
        } else {
            ok = false;
        }
        keep_copy = !ok;
        set_extension(extension, "$$$");
    }
    // DOS renames onto no existing file. Should the rename fail after the delete, the
    // temporary file is the only copy: the loader takes it when there is no TPK.CFG.
    if (ok && remove(path)) {
        ok = rename(other, path) == 0;
    } else {
        ok = false;
        remove(other);
    }
    set_vector(vectors::critical_error, previous);
    return ok ? 1 : 0;
}

}  // namespace settings_file
