/*
 * Fills the engine's settings from TPK.CFG at load time and reports on the console what it could
 * not use. The file is opened and its first chunk read; four signature bytes there decide between
 * the old binary form and "name = value" text. Both readers work on a copy of the settings, which
 * replaces the caller's only when reading did not fail, so a broken file leaves the values passed
 * in. When there is no TPK.CFG, the temporary file of an interrupted save is tried instead. The
 * outcome also reaches the next save through `keep_copy`, set here when a file could not be used
 * in full.
 */
#include "dosengine/settings_load.h"

#include "dosengine/console.h"
#include "dosengine/dos.h"
#include "dosengine/resident.h"
#include "dosengine/settings_file.h"
#include "dosengine/transient.h"
#include "keyer/form_range.h"

namespace settings_file {
namespace {

constexpr uint8_t READ_ONLY = 0;
constexpr uint8_t GET_ATTRIBUTES = 0;
constexpr uint16_t FILE_NOT_FOUND = 2;
constexpr uint16_t PATH_NOT_FOUND = 3;
constexpr uint16_t NOT_A_FILE = 0x18;  // a directory or the volume label
// The ending zero is included, so a line holds at most 127 characters.
constexpr uint16_t LINE_BYTES = 128;
// Bad lines past this many are only counted, and one closing message gives the total.
constexpr uint8_t LINES_SAID = 5;
constexpr char END_OF_TEXT = 0x1A;  // Ctrl-Z, where an old editor ends a file

LOADER_DATA const char PREFIX[] = "TPK: ";
LOADER_DATA const char CANNOT_READ[] = "TPK: cannot read ";
LOADER_DATA const char BUILT_IN[] = "; built-in settings used.";
LOADER_DATA const char DIRECTORY[] = " is a directory; built-in settings used, and none saved.";
LOADER_DATA const char LINE[] = ", line ";
LOADER_DATA const char NOT_USED[] = ", not used:";
LOADER_DATA const char MORE_LINES[] = " lines in all not used.";
LOADER_DATA const char OTHERS_USED[] = "TPK: the other lines are used;";
LOADER_DATA const char KEPT[] = "TPK: the first save keeps the file as TPK.BAD.";
LOADER_DATA const char CUT_SHORT[] = "TPK: settings from a save cut short: ";
LOADER_DATA const char OLD_FORM[] = " was in the old form: saved as text.";
LOADER_DATA const char OLD_FORM_KEPT[] = " is in the old form: cannot save it as text.";
LOADER_DATA const char INDENT[] = "  ";
LOADER_DATA const char NOT_NAME_VALUE[] = "not name = value";
LOADER_DATA const char TOO_LONG[] = "longer than 127 characters";
LOADER_DATA const char NO_SETTING[] = "no setting is named ";
LOADER_DATA const char NEEDS[] = " needs ";
LOADER_DATA const char A_NUMBER[] = "a number ";
LOADER_DATA const char TO[] = "..";
LOADER_DATA const char SIX_WORDS[] = "six words 0..0xFFFF separated by commas";
LOADER_DATA const char TEXT_CHARS[] = " of 0-9 A-Z : . [ \\ ] ^ _ { | } ~";
LOADER_DATA const char THEN[] = " then ";
LOADER_DATA const char A_OR_B[] = "A or B";
LOADER_DATA const char NOT[] = ", not ";
LOADER_DATA const char TEMPORARY[] = "$$$";
LOADER_DATA const char NOTHING_MORE[] = "";
// The Linux engine's own: the devices of its switch interfaces, and where it takes its keys.
// The BIOS knows the ports here, and INT 9 is the keyboard.
LOADER_DATA const char HOST_NAMES[] = "com1\0com2\0com3\0com4\0lpt1\0lpt2\0lpt3\0lpt4\0keyboard\0";

// Keeps the low 16 bits, the near offset DOS takes in DX, so the object must lie within the first
// 64 KB of the data segment.
template <typename T>
uint16_t address(T* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// The binary form TPK.CFG had before: a signature, the settings record as the engine held it
// then, and a sum over it. Laid out here as it was, whatever the record is now.
struct OldText {
    // Comes from the file, so old_text checks it against the 65 bytes before they are read.
    uint8_t length;
    char bytes[65];
};
struct OldSettings {
    uint8_t key_count, key_interface, code_pacing, iambic;
    uint16_t key_map[6];
    uint16_t wpm, tone_hz, letter, space, help_on;
    OldText directory, program_name, macro_name;
    uint16_t limit, display;
};
// Laid over the start of Source::chunk by read_old: at 236 bytes it fits the 256-byte chunk, so
// one read brings in the whole file.
struct OldImage {
    char signature[4];
    uint16_t bytes;
    OldSettings settings;
    uint16_t sum;
};
// Worked out: 4 single bytes, 12 of key map, 10 of words, three texts of 66 and 4 more make 228;
// the signature, the size word and the sum add 8. Padding or a changed member would shift every
// value after it.
static_assert(sizeof(OldSettings) == 228 && sizeof(OldImage) == 236, "the old file's layout");
LOADER_DATA const char OLD_SIGNATURE[4] = {'T', 'P', 'K', 1};

enum class Problem : uint8_t { none, shape, name, value, long_line };

// A file read a chunk at a time.
struct Source {
    // Bytes from `at` up to `have` are still unread; when the two are equal, next() asks for
    // another chunk.
    uint16_t handle = 0;
    uint16_t have = 0, at = 0;
    bool failed = false;
    bool ended = false;  // at its text's end mark
    char chunk[256];
};

// Replaces the chunk with the file's next bytes. False means end of text, end of file or a read
// error, and only `failed` tells the error apart, so callers check it once they have stopped
// reading.
LOADER bool fill(Source& source) {
    if (source.ended) return false;
    dos::Registers r = dos::with_ah(dos::read_file);
    r.bx = source.handle;
    r.cx = sizeof source.chunk;
    r.dx = address(source.chunk);
    source.failed = !dos::call(r);
    // After an error AX holds the error code, which must not be taken for a byte count.
    source.have = source.failed ? 0 : r.ax;
    source.at = 0;
    return source.have != 0;
}

// The next byte, or -1 at the end of the file or of its text.
LOADER int16_t next(Source& source) {
    if (source.at == source.have && !fill(source)) return -1;
    const char c = source.chunk[source.at++];
    if (c == END_OF_TEXT) {
        // Drops the rest of the chunk; with `ended` set, later calls find nothing left, and fill
        // refuses to read on past the mark.
        source.at = source.have = 0;
        source.ended = true;
        return -1;
    }
    // The cast keeps bytes 0x80 to 0xFF positive: a sign-extended 0xFF would look like the -1 that
    // means the end.
    return static_cast<uint8_t>(c);
}

LOADER bool same(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    // The loop stops at the first difference or at a's end, so this is true only when both texts
    // end together: "key" against "keys" compares a zero with 's'.
    return *a == *b;
}

// The field named `name`, or FIELD_COUNT.
LOADER uint8_t field_named(const char* name) {
    // NAMES runs in the same order as FIELDS and keyer::Setting, so the count of names passed is
    // the index into both. The bound is tested before the comparison, since after the last name
    // `known` points past the table.
    const char* known = NAMES;
    uint8_t i = 0;
    for (; i < FIELD_COUNT && !same(name, known); ++i) {
        while (*known++ != '\0') {
        }
    }
    return i;
}

LOADER bool host_name(const char* name) {
    // The zero written after "keyboard" and the literal's own form an empty name, which ends the
    // list.
    for (const char* known = HOST_NAMES; *known != '\0';) {
        if (same(name, known)) return true;
        while (*known++ != '\0') {
        }
    }
    return false;
}

// A word in decimal or 0x-prefixed hex, at most `limit`, as the Linux engine reads one.
LOADER bool parse_number(const char* text, uint16_t length, uint16_t limit, uint16_t& value) {
    uint8_t base = 10;
    // A bare "0x" is too short for this test, stays decimal and fails at the 'x'.
    if (length > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        length = static_cast<uint16_t>(length - 2);
    }
    if (length == 0) return false;
    uint32_t number = 0;
    for (uint16_t i = 0; i < length; ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        // Setting bit 5 folds 'A'..'F' onto 'a'..'f', so hex digits are taken in either case.
        const uint8_t lower = c | 0x20;
        uint8_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint8_t>(c - '0');
        } else if (base == 16 && lower >= 'a' && lower <= 'f') {
            digit = static_cast<uint8_t>(lower - 'a' + 10);
        } else {
            return false;
        }
        number = number * base + digit;
        // Testing after each digit also prevents overflow: the number is at most 0xFFFF before the
        // next step, and 65535 * 16 + 15 fits 32 bits easily.
        if (number > limit) return false;
    }
    value = static_cast<uint16_t>(number);
    return true;
}

LOADER uint16_t length_of(const char* text) {
    return keyer::Text::text_length(text);
}

// Sets one field from its text; false, and the settings unchanged, when the engine would not
// take the value.
LOADER bool set_field(keyer::Settings& settings, uint8_t field, const char* value) {
    // `field` must be below FIELD_COUNT; take_line has ruled out unknown names before it calls.
    const auto setting = static_cast<keyer::Setting>(field);
    uint8_t* at = reinterpret_cast<uint8_t*>(&settings) + FIELDS[field].offset;
    const uint16_t length = length_of(value);
    uint16_t number = 0;
    switch (FIELDS[field].kind) {
        case Kind::keymap: {
            // The words are collected here first, so that a bad sixth word does not leave five new
            // ones in the settings.
            uint16_t words[keyer::KeyMap::WORDS];
            uint16_t start = 0;
            for (uint8_t i = 0; i < keyer::KeyMap::WORDS; ++i) {
                uint16_t end = start;
                while (end < length && value[end] != ',') ++end;
                const bool last = i + 1 == keyer::KeyMap::WORDS;
                // Only the last word may end where the text does. Five words fail at the fifth,
                // which has no comma after it; seven fail at the sixth, which has one. A blank
                // beside a comma fails as well, because parse_number takes digits only.
                if ((end == length) != last ||
                    !parse_number(value + start, static_cast<uint16_t>(end - start), 0xFFFF,
                                  words[i])) {
                    return false;
                }
                start = static_cast<uint16_t>(end + 1);
            }
            for (uint8_t i = 0; i < keyer::KeyMap::WORDS; ++i) settings.key_map[i] = words[i];
            return true;
        }
        case Kind::text:
            // The length is tested first, so text_in_range sees only texts of at most MAX_TEXT
            // characters.
            if (length > keyer::MAX_TEXT || !keyer::text_in_range(setting, value, length)) {
                return false;
            }
            reinterpret_cast<keyer::Text*>(at)->assign(value, length);
            return true;
        case Kind::mode:
            if (length != 1 || (value[0] != 'A' && value[0] != 'B')) return false;
            *at = static_cast<uint8_t>(value[0] - 'A');
            return true;
        case Kind::byte:
            // The limit 0xFF makes the later narrowing to a byte lossless: 256 is refused instead
            // of becoming 0.
            if (!parse_number(value, length, 0xFF, number) ||
                !keyer::number_in_range(setting, number)) {
                return false;
            }
            *at = static_cast<uint8_t>(number);
            return true;
        default:
            if (!parse_number(value, length, 0xFFFF, number) ||
                !keyer::number_in_range(setting, number)) {
                return false;
            }
            // Low byte first, the order in which the processor keeps a word.
            at[0] = static_cast<uint8_t>(number);
            at[1] = static_cast<uint8_t>(number >> 8);
            return true;
    }
}

LOADER bool blank(char c) {
    // The carriage return counts as blank because lines are split at the line feed alone, which
    // leaves it at the end of each line of a DOS file.
    return c == ' ' || c == '\t' || c == '\r';
}

// The line cut to what lies between its blanks, in place.
LOADER char* trimmed(char* text) {
    while (blank(*text)) ++text;
    uint16_t n = length_of(text);
    while (n > 0 && blank(text[n - 1])) --n;
    text[n] = '\0';
    return text;
}

// `name` and `value` point into the caller's line buffer, so they hold only until the next line is
// read. They stay null for a line without '=' and for one that is too long.
struct Line {
    Problem problem = Problem::none;
    uint8_t field = FIELD_COUNT;  // the setting the line set, or FIELD_COUNT for none
    const char* name = nullptr;
    const char* value = nullptr;
};

// Splits the line at its first '=' by writing zeros into `text`, then sets the field. A '#' starts
// a comment only at the front of a line: in "wpm = 20 # fast" the value is "20 # fast", which is
// refused.
LOADER Line take_line(char* text, keyer::Settings& settings) {
    Line line;
    text = trimmed(text);
    if (*text == '\0' || *text == '#') return line;
    char* equals = text;
    while (*equals != '\0' && *equals != '=') ++equals;
    if (*equals == '\0') {
        line.problem = Problem::shape;
        return line;
    }
    *equals = '\0';
    line.name = trimmed(text);
    line.value = trimmed(equals + 1);
    const uint8_t field = field_named(line.name);
    if (field == FIELD_COUNT) {
        // A name that only the Linux engine uses is passed over without a complaint, so one file
        // can serve both; no setting is marked as set.
        if (!host_name(line.name)) line.problem = Problem::name;
        return line;
    }
    if (!set_field(settings, field, line.value)) {
        line.problem = Problem::value;
        return line;
    }
    line.field = field;
    return line;
}

LOADER void say_why(const Line& line) {
    console::print(INDENT);
    if (line.problem == Problem::shape) {
        console::print_line(NOT_NAME_VALUE);
        return;
    }
    if (line.problem == Problem::long_line) {
        console::print_line(TOO_LONG);
        return;
    }
    if (line.problem == Problem::name) {
        console::print(NO_SETTING);
        console::print_line(line.name);
        return;
    }
    // Looked up again because `line.field` is filled in only for a line that was taken. The name
    // is known to exist here, as the unknown ones returned above.
    const uint8_t field = field_named(line.name);
    console::print(line.name);
    console::print(NEEDS);
    const keyer::FormRange range = keyer::form_range(static_cast<keyer::Setting>(field));
    switch (FIELDS[field].kind) {
        case Kind::keymap:
            console::print(SIX_WORDS);
            break;
        case Kind::text:
            console::print_number(range.min_len);
            if (range.max_len != range.min_len) {
                console::print(TO);
                console::print_number(range.max_len);
            }
            console::print(TEXT_CHARS);
            if (range.extension[0] != '\0') {
                console::print(THEN);
                console::print(range.extension);
            }
            break;
        case Kind::mode:
            console::print(A_OR_B);
            break;
        default:
            console::print(A_NUMBER);
            console::print_number(range.minimum);
            console::print(TO);
            console::print_number(range.maximum);
            break;
    }
    console::print(NOT);
    console::print_line(line.value);
}

struct Outcome {
    uint16_t bad_lines = 0;
    // Bit n stands for field n, so 15 fields fit the word, and a setting given twice still sets
    // one bit; its later line wins.
    uint16_t fields_set = 0;  // a bit for each setting a line set
};

// Reads "name = value" lines. `quiet`: only counts (the temporary file, which is used only
// whole).
LOADER Outcome read_text(Source& source, const char* path, keyer::Settings& settings, bool quiet) {
    Outcome outcome;
    char text[LINE_BYTES];
    uint16_t number = 0;
    // `c` outlives the inner loop: a last line without a line feed is still handled, and then the
    // negative `c` ends this loop.
    for (int16_t c = 0; c >= 0;) {
        uint16_t n = 0;
        bool long_line = false;
        while ((c = next(source)) >= 0 && c != '\n') {
            if (n + 1 == LINE_BYTES) {
                // The rest of the line is read and dropped, so that its tail is not taken for a
                // line of its own.
                long_line = true;
                continue;
            }
            // Seen, not obeyed, in a message: a control character would act on the screen.
            const bool shown = c == '\t' || c == '\r' || (c >= ' ' && c < 0x7F);
            // A zero byte becomes '?' too; stored as it is, it would end the text early and hide
            // what follows.
            text[n++] = shown ? static_cast<char>(c) : '?';
        }
        // Nothing came after the last line feed, so there is no further line to number.
        if (c < 0 && n == 0 && !long_line) break;
        text[n] = '\0';
        ++number;
        Line line;
        if (long_line) {
            line.problem = Problem::long_line;
        } else {
            line = take_line(text, settings);
        }
        if (line.field != FIELD_COUNT) {
            outcome.fields_set |= static_cast<uint16_t>(1u << line.field);
        }
        if (line.problem == Problem::none) continue;
        // The increment comes first so that quiet reading counts as well: load_temporary relies on
        // the count alone.
        if (++outcome.bad_lines > LINES_SAID || quiet) continue;
        console::print(PREFIX);
        console::print(path);
        console::print(LINE);
        console::print_number(number);
        console::print_line(NOT_USED);
        say_why(line);
    }
    if (!quiet && outcome.bad_lines > LINES_SAID) {
        console::print(PREFIX);
        console::print_number(outcome.bad_lines);
        console::print_line(MORE_LINES);
    }
    return outcome;
}

LOADER uint16_t sum_of(const OldSettings& settings) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&settings);
    uint16_t sum = 0;
    // Multiplying by 31 at each step makes the order count: bytes 1, 2 give 33, while 2, 1 give
    // 63. The sum wraps at 16 bits and must be computed just so to match the one in the file.
    for (uint16_t i = 0; i < sizeof settings; ++i) sum = static_cast<uint16_t>(sum * 31 + bytes[i]);
    return sum;
}

LOADER bool old_text(const OldText& old, keyer::Text& text) {
    return old.length <= sizeof old.bytes && text.assign(old.bytes, old.length);
}

// The old binary form, whole and every value one the engine takes.
LOADER bool read_old(Source& source, keyer::Settings& settings) {
    const auto& image = *reinterpret_cast<const OldImage*>(source.chunk);
    // Expects the first chunk to be loaded already. The second fill must find the end of the file;
    // as it then brings no bytes, `image` still shows the first chunk.
    if (source.have != sizeof image || fill(source) || source.failed) return false;
    const OldSettings& old = image.settings;
    if (image.bytes != sizeof old || image.sum != sum_of(old)) return false;
    keyer::Settings s = settings;
    s.key_count = old.key_count;
    s.key_interface = old.key_interface;
    s.code_pacing = old.code_pacing;
    s.iambic = old.iambic;
    for (uint8_t i = 0; i < keyer::KeyMap::WORDS; ++i) s.key_map[i] = old.key_map[i];
    s.wpm = old.wpm;
    s.tone_hz = old.tone_hz;
    s.letter_timeout_half_dots = old.letter;
    s.space_timeout_half_dots = old.space;
    s.help_on = old.help_on;
    s.macro_limit_paragraphs = old.limit;
    s.display = old.display;
    if (!old_text(old.directory, s.directory) || !old_text(old.program_name, s.program_name) ||
        !old_text(old.macro_name, s.macro_name)) {
        return false;
    }
    // The sum proves only that the record is intact; each value must also lie in the range the
    // engine's form allows. One that does not refuses the whole file, as `settings` is assigned
    // only below.
    for (uint8_t i = 0; i < FIELD_COUNT; ++i) {
        if (!keyer::in_form_range(s, static_cast<keyer::Setting>(i))) return false;
    }
    settings = s;
    return true;
}

LOADER bool is_old_form(const Source& source) {
    // Looks at the chunk without moving `at`, so that read_text can still start from the first
    // byte.
    if (source.have < sizeof OLD_SIGNATURE) return false;
    for (uint8_t i = 0; i < sizeof OLD_SIGNATURE; ++i) {
        if (source.chunk[i] != OLD_SIGNATURE[i]) return false;
    }
    return true;
}

LOADER void say(const char* before, const char* path, const char* after) {
    console::print(before);
    console::print(path);
    console::print_line(after);
}

enum class Found : uint8_t { file, missing, directory, unreadable };

LOADER Found open(const char* path, Source& source) {
    // The attributes are asked for before opening, since they tell a directory from a file that
    // cannot be read, and the caller treats the two differently.
    dos::Registers r = dos::with_ah(dos::file_attributes);
    r.ax |= GET_ATTRIBUTES;
    r.dx = address(path);
    if (!dos::call(r)) {
        return r.ax == FILE_NOT_FOUND || r.ax == PATH_NOT_FOUND ? Found::missing
                                                                : Found::unreadable;
    }
    if ((r.cx & NOT_A_FILE) != 0) return Found::directory;
    r = dos::with_ah(dos::open_file);
    r.ax |= READ_ONLY;
    r.dx = address(path);
    if (!dos::call(r)) return Found::unreadable;
    // Only Found::file leaves a handle open, so only then must the caller call close.
    source.handle = r.ax;
    return Found::file;
}

LOADER void close(Source& source) {
    dos::Registers r = dos::with_ah(dos::close_file);
    r.bx = source.handle;
    dos::call(r);
}

// What a save cut short between its delete and its rename left: used only when it is whole,
// a line for every setting and none it cannot read.
LOADER bool load_temporary(const char* path, keyer::Settings& settings) {
    // "D:\DIR\TPK.CFG" becomes "D:\DIR\TPK.$$$", the name save() writes to. False means that no
    // such file could be opened and nothing was said; true means that a message was printed,
    // whether or not the settings were taken.
    char temporary[resident::PATH_BYTES];
    set_extension(copy_path(path, temporary), TEMPORARY);
    Source source;
    if (open(temporary, source) != Found::file) return false;
    keyer::Settings read = settings;
    const bool old = fill(source) && is_old_form(source);
    bool whole = false;
    if (old) {
        whole = read_old(source, read);
    } else if (!source.failed) {
        const Outcome outcome = read_text(source, temporary, read, true);
        // Every one of the 15 bits must be set, 0x7FFF: a file cut off between two lines has no
        // bad line, but it lacks some settings.
        whole = outcome.bad_lines == 0 && outcome.fields_set == (1u << FIELD_COUNT) - 1;
    }
    // A read error looks like the end of the text to read_text, so it has to be ruled out
    // separately.
    whole = whole && !source.failed;
    close(source);
    if (!whole) {
        say(CANNOT_READ, temporary, BUILT_IN);
        return true;
    }
    settings = read;
    say(CUT_SHORT, temporary, NOTHING_MORE);
    return true;
}

}  // namespace

// True when something was printed, false when the load was silent: a file read without complaint,
// or neither file found.
LOADER bool load(const char* path, keyer::Settings& settings) {
    Source source;
    switch (open(path, source)) {
        case Found::missing:
            return load_temporary(path, settings);
        // `keep_copy` stays as it is, because save() refuses to replace a directory.
        case Found::directory:
            say(PREFIX, path, DIRECTORY);
            return true;
        case Found::unreadable:
            keep_copy = true;
            say(CANNOT_READ, path, BUILT_IN);
            console::print_line(KEPT);
            return true;
        case Found::file:
            break;
    }
    // An empty file makes fill return false without `failed`; it then goes through read_text as
    // text with no lines and changes nothing.
    const bool old = fill(source) && is_old_form(source);
    keyer::Settings read = settings;
    bool ok = !source.failed;
    Outcome outcome;
    if (ok && old) {
        ok = read_old(source, read);
    } else if (ok) {
        outcome = read_text(source, path, read, false);
        // Lines taken before a read error went into `read` only, and are dropped with it.
        ok = !source.failed;
    }
    close(source);
    if (!ok) {
        keep_copy = true;
        say(CANNOT_READ, path, BUILT_IN);
        console::print_line(KEPT);
        return true;
    }
    settings = read;
    if (outcome.bad_lines != 0) {
        keep_copy = true;
        console::print(OTHERS_USED);
        // The two pieces join into one message: "TPK: the other lines are used; the first save
        // keeps the file as TPK.BAD."
        console::print_line(KEPT + 4);  // without its "TPK:"
    }
    // Saved only now, after the file is closed and `settings` holds its values, because save()
    // deletes and replaces this same path. If the save fails, the values read are used all the
    // same.
    if (old) say(PREFIX, path, save(path, settings) != 0 ? OLD_FORM : OLD_FORM_KEPT);
    return old || outcome.bad_lines != 0;
}

}  // namespace settings_file
