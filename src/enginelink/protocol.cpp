/*
 * Holds the byte format of the link's messages: a Writer appends fields to one string, and a
 * Reader walks the same bytes from the front. Wider integers are built from narrower ones down to
 * u8, so the layout does not depend on the machine's byte order. Fields carry no tags, so they
 * must be read in exactly the order and widths they were written. A Reader's failure sticks, so a
 * caller can read a whole message and check once at the end.
 */
#include "enginelink/protocol.h"

#include <cstring>
#include <ctime>

#include "engine/operations.h"
#include "keyer/snapshot.h"

namespace enginelink {

uint64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(t.tv_nsec);
}

uint16_t call_window(uint16_t code) {
    switch (code) {
        case ENG_GET_SWITCHES:
            return 10;
        case ENG_SET_KEYMAP:
        case ENG_GET_KEYMAP:
            return 12;
        case ENG_GET_DIRECTORY:
        case ENG_GET_PROGRAM_NAME:
        case ENG_GET_MACRO_NAME:
        case ENG_SET_PROGRAM_PATH:
        case ENG_SET_MACRO_PATH:
            return 80;
        case ENG_SAVE:
        case ENG_SNAPSHOT:
            return keyer::SNAPSHOT_BYTES;
        default:
            return 0;
    }
}

// Every message starts with eight bytes: the kind, three zeros, then the number. Reader::header
// steps over the same three.
Writer::Writer(Kind kind, uint32_t id) {
    u8(static_cast<uint8_t>(kind));
    u8(0);
    u16(0);
    u32(id);
}

Writer& Writer::u8(uint8_t v) {
    data_.push_back(static_cast<char>(v));
    return *this;
}

Writer& Writer::u16(uint16_t v) {
    // The low byte goes first: 0x1234 is sent as 0x34, 0x12.
    return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8));
}

Writer& Writer::u32(uint32_t v) {
    return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16));
}

Writer& Writer::u64(uint64_t v) {
    return u32(static_cast<uint32_t>(v)).u32(static_cast<uint32_t>(v >> 32));
}

Writer& Writer::f64(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return u64(bits);
}

Writer& Writer::text(std::string_view s) {
    // Room for the rest of a message: no one text may take it all.
    constexpr size_t longest = 2048;
    // The cut counts bytes, so it may fall inside a multi-byte character.
    if (s.size() > longest) s = s.substr(0, longest);
    u16(static_cast<uint16_t>(s.size()));
    data_.append(s);
    return *this;
}

Writer& Writer::bytes(const uint8_t* p, size_t n) {
    data_.append(reinterpret_cast<const char*>(p), n);
    return *this;
}

bool Reader::take(size_t n) {
    // at_ never passes n_, so the subtraction cannot wrap, while at_ + n could for a huge n.
    if (failed_ || n_ - at_ < n) {
        failed_ = true;
        return false;
    }
    return true;
}

bool Reader::header(Kind& kind, uint32_t& id) {
    kind = static_cast<Kind>(u8());
    u8();
    u16();
    id = u32();
    return !failed_;
}

uint8_t Reader::u8() {
    if (!take(1)) return 0;
    return p_[at_++];
}

uint16_t Reader::u16() {
    // The low half is read in a statement of its own, because C++ does not fix which operand of |
    // is evaluated first.
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | u8() << 8);
}

uint32_t Reader::u32() {
    const uint32_t lo = u16();
    return lo | uint32_t{u16()} << 16;
}

uint64_t Reader::u64() {
    const uint64_t lo = u32();
    return lo | uint64_t{u32()} << 32;
}

double Reader::f64() {
    const uint64_t bits = u64();
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::string Reader::text() {
    const uint16_t n = u16();
    // If the length itself could not be read, n is 0, but take still refuses because failed_ is
    // set.
    if (!take(n)) return {};
    std::string s(reinterpret_cast<const char*>(p_ + at_), n);
    at_ += n;
    return s;
}

// No length travels with these bytes, so both sides must agree on n. On failure `out` is left as
// it was.
bool Reader::bytes(uint8_t* out, size_t n) {
    if (!take(n)) return false;
    std::memcpy(out, p_ + at_, n);
    at_ += n;
    return true;
}

}  // namespace enginelink
