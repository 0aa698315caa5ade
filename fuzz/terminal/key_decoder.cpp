// Terminal input to key words: the keys, their events and their stamps must not depend on how
// the bytes were split into reads. Input: one byte that sets the split, then the bytes the
// terminal sent. Each piece is one read with a stamp of its own; the same bytes fed one at a
// time, each with its piece's stamp, give the same keys with the same stamps, and one read
// gives the same keys. Once settled, nothing may stay held.
//
// The oracle: the same input read as events of the progressive keyboard protocol (a byte the
// key, one of the plain characters below, the next its event), written out as the protocol
// writes them (CSI code u, CSI code ; 1 : 2 u, CSI code ; 1 : 3 u) and read back in the same
// pieces, gives those events: each key's character, press, repeat or release as written.
#include "terminal/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/finding.h"

namespace {

using terminal::DecodedKey;
using terminal::KeyDecoder;
using terminal::TerminalAnswer;

struct Taken {
    std::vector<DecodedKey> keys;
    std::vector<TerminalAnswer> answers;
};

void take_keys(KeyDecoder& decoder, Taken& taken, bool settle) {
    DecodedKey key;
    size_t guard = 0;
    while (decoder.next(key, settle) == KeyDecoder::Result::key) {
        taken.keys.push_back(key);
        FUZZ_CHECK(++guard <= 4096, "the decoder keeps giving keys");
    }
    TerminalAnswer answer{};
    while (decoder.take_answer(answer)) taken.answers.push_back(answer);
}

bool same(const std::vector<DecodedKey>& a, const std::vector<DecodedKey>& b, bool stamps) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].key_word != b[i].key_word || a[i].event != b[i].event) return false;
        if (stamps && a[i].stamp_ns != b[i].stamp_ns) return false;
    }
    return true;
}

bool same(const std::vector<TerminalAnswer>& a, const std::vector<TerminalAnswer>& b, bool stamps) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].kind != b[i].kind) return false;
        if (stamps && a[i].stamp_ns != b[i].stamp_ns) return false;
    }
    return true;
}

// Keys whose character the key word carries unchanged, with or without the protocol.
constexpr std::string_view oracle_keys = "abcdefghijklmnopqrstuvwxyz0123456789;',./[]-=`\\";

// The input as protocol events, written out; `events` what they are.
std::string protocol_bytes(std::string_view input, std::vector<DecodedKey>& events) {
    std::string bytes;
    for (size_t i = 0; i + 1 < input.size(); i += 2) {
        const char ch = oracle_keys[static_cast<uint8_t>(input[i]) % oracle_keys.size()];
        const auto event = static_cast<terminal::KeyEvent>(static_cast<uint8_t>(input[i + 1]) % 3);
        bytes += "\x1b[" + std::to_string(static_cast<uint8_t>(ch));
        if (event == terminal::KeyEvent::repeat) bytes += ";1:2";
        if (event == terminal::KeyEvent::release) bytes += ";1:3";
        bytes += 'u';
        DecodedKey key;
        key.key_word = static_cast<uint8_t>(ch);
        key.event = event;
        events.push_back(key);
    }
    return bytes;
}

void check_oracle(std::string_view input, unsigned split) {
    std::vector<DecodedKey> written;
    const std::string bytes = protocol_bytes(input, written);
    KeyDecoder decoder;
    Taken taken;
    for (size_t at = 0, j = 0; at < bytes.size(); ++j) {
        const size_t n = std::min<size_t>(1 + (j * split + split / 5) % 9, bytes.size() - at);
        decoder.feed(std::string_view(bytes).substr(at, n), 1000 * (j + 1));
        take_keys(decoder, taken, false);
        at += n;
    }
    take_keys(decoder, taken, true);
    FUZZ_CHECK(taken.keys.size() == written.size(), "%zu protocol events read as %zu keys",
               written.size(), taken.keys.size());
    for (size_t i = 0; i < written.size(); ++i) {
        FUZZ_CHECK((taken.keys[i].key_word & 0xFF) == written[i].key_word &&
                       taken.keys[i].event == written[i].event,
                   "event %zu: '%c' %d read as word %04X event %d", i,
                   static_cast<char>(written[i].key_word), static_cast<int>(written[i].event),
                   taken.keys[i].key_word, static_cast<int>(taken.keys[i].event));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    const unsigned split = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    KeyDecoder whole;
    Taken whole_taken;
    whole.feed(bytes);
    take_keys(whole, whole_taken, false);
    take_keys(whole, whole_taken, true);
    FUZZ_CHECK(!whole.holding(), "bytes still held after settling");
    FUZZ_CHECK(whole_taken.keys.size() <= bytes.size(), "more keys than bytes");

    KeyDecoder pieces;
    KeyDecoder single;
    Taken piece_taken;
    Taken single_taken;
    for (size_t at = 0, j = 0; at < bytes.size(); ++j) {
        const size_t n = std::min<size_t>(1 + (j * split + split / 7) % 6, bytes.size() - at);
        const uint64_t stamp = 1000 * (j + 1);
        pieces.feed(bytes.substr(at, n), stamp);
        take_keys(pieces, piece_taken, false);
        for (size_t k = 0; k < n; ++k) {
            single.feed(bytes.substr(at + k, 1), stamp);
            take_keys(single, single_taken, false);
        }
        at += n;
    }
    take_keys(pieces, piece_taken, true);
    take_keys(single, single_taken, true);
    FUZZ_CHECK(same(piece_taken.keys, whole_taken.keys, false),
               "split reads give %zu keys, one read %zu", piece_taken.keys.size(),
               whole_taken.keys.size());
    FUZZ_CHECK(same(piece_taken.answers, whole_taken.answers, false),
               "split reads give %zu answers, one read %zu", piece_taken.answers.size(),
               whole_taken.answers.size());
    FUZZ_CHECK(same(single_taken.keys, piece_taken.keys, true),
               "byte by byte gives other keys or stamps than the reads");
    FUZZ_CHECK(same(single_taken.answers, piece_taken.answers, true),
               "byte by byte gives other answers or stamps than the reads");
    check_oracle(bytes, split);
    return 0;
}
