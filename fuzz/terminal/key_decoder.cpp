// Terminal input to key words: the keys must not depend on how the bytes were split into
// reads. Input: one byte that sets the split, then the bytes the terminal sent. Once settled,
// nothing may stay held.
#include "terminal/key_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/finding.h"

namespace {

using terminal::KeyDecoder;

void take_keys(KeyDecoder& decoder, std::vector<uint16_t>& keys, bool settle) {
    uint16_t key = 0;
    size_t guard = 0;
    while (decoder.next(key, settle) == KeyDecoder::Result::key) {
        keys.push_back(key);
        FUZZ_CHECK(++guard <= 4096, "the decoder keeps giving keys");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    const unsigned split = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    KeyDecoder whole;
    std::vector<uint16_t> whole_keys;
    whole.feed(bytes);
    take_keys(whole, whole_keys, false);
    take_keys(whole, whole_keys, true);
    FUZZ_CHECK(!whole.holding(), "bytes still held after settling");
    FUZZ_CHECK(whole_keys.size() <= bytes.size(), "more keys than bytes");

    KeyDecoder pieces;
    std::vector<uint16_t> piece_keys;
    for (size_t at = 0, j = 0; at < bytes.size(); ++j) {
        const size_t n = std::min<size_t>(1 + (j * split + split / 7) % 6, bytes.size() - at);
        pieces.feed(bytes.substr(at, n));
        take_keys(pieces, piece_keys, false);
        at += n;
    }
    take_keys(pieces, piece_keys, true);
    FUZZ_CHECK(piece_keys == whole_keys, "split reads give %zu keys, one read %zu",
               piece_keys.size(), whole_keys.size());
    return 0;
}
