// The link between setup and the engine's own program: one message a packet on a Unix
// socket (SOCK_SEQPACKET). Setup asks (a call of the gate, a key, the engine's view, its
// status) and the engine answers each request by its number; between answers the engine
// tells what setup must know at once: a key it typed, a change worth a look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace enginelink {

constexpr uint32_t PROTOCOL_VERSION = 2;
// No message is longer: a longer one is malformed.
constexpr size_t MAX_MESSAGE = 8192;

enum class Kind : uint8_t {
    // From setup.
    hello = 1,   // u32 version, u32 pid, u8 attach (0: only to ask, as --status does)
    call = 2,    // u16 code a b c, u16 window offset, u16 window length, the window's bytes
    stroke = 3,  // u16 key word, u8 kind, u8 release follows, u64 monotonic nanoseconds
    view = 4,    // nothing
    status = 5,  // nothing
    stop = 6,    // nothing
    // From the engine.
    answer = 0x80,   // the request's number; what it carries after
    typed = 0x81,    // u16 key word
    changed = 0x82,  // nothing: the view has changed
};

// The answer of hello.
enum class Welcome : uint8_t {
    attached = 0,  // the element page comes with it
    busy = 1,      // another setup is attached: its pid follows
    asked = 2,     // not attached, as asked
    refused = 3,   // a protocol this engine does not speak
};

// The clock both sides stamp keys by: CLOCK_MONOTONIC, in nanoseconds.
uint64_t monotonic_ns();

// How many bytes of setup's data segment a call carries there and back, from the offset in
// AX: the buffers the operations read or fill. 0 for an operation on words alone.
uint16_t call_window(uint16_t code);

// Little-endian fields, one after another.
class Writer {
  public:
    explicit Writer(Kind kind, uint32_t id = 0);
    Writer& u8(uint8_t v);
    Writer& u16(uint16_t v);
    Writer& u32(uint32_t v);
    Writer& u64(uint64_t v);
    Writer& f64(double v);
    // A length (u16) and the bytes, cut to what a message can hold.
    Writer& text(std::string_view s);
    Writer& bytes(const uint8_t* p, size_t n);
    const std::string& data() const { return data_; }

  private:
    std::string data_;
};

// Reads what a Writer wrote; any read past the end sets failed() and yields zeros.
class Reader {
  public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    // The header: false for a message too short to have one.
    bool header(Kind& kind, uint32_t& id);
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    double f64();
    std::string text();
    bool bytes(uint8_t* out, size_t n);
    bool failed() const { return failed_; }
    // Everything read and nothing left over.
    bool done() const { return !failed_ && at_ == n_; }

  private:
    bool take(size_t n);
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool failed_ = false;
};

}  // namespace enginelink
