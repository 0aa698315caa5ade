// The program segment prefix and the image as DOS leaves them for a .COM.
#include "cpu/psp.h"

#include <gtest/gtest.h>

namespace {

using cpu::PSP_SEGMENT;

cpu::ComFile small_com() {
    cpu::ComFile com{};
    com.bytes = {0xE9, 0x01, 0x02, 'S', 'E', 'A', 'M'};
    return com;
}

// Takes a count and builds a std::string, so zero bytes inside the range are kept and compared
// like others.
std::string bytes_at(const pcmodel::Memory& m, uint16_t offset, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += static_cast<char>(m.read8(PSP_SEGMENT, static_cast<uint16_t>(offset + i)));
    }
    return out;
}

TEST(Psp, HoldsWhatDosPutsThere) {
    pcmodel::Memory m;
    std::string error;
    ASSERT_TRUE(cpu::load_com(m, small_com(), {"@AKAA:AABA", "x"}, error)) << error;
    EXPECT_EQ(bytes_at(m, 0x0000, 2), "\xCD\x20");  // int 20h
    EXPECT_EQ(m.read16(PSP_SEGMENT, 0x0002), cpu::MEMORY_TOP);
    EXPECT_EQ(m.read16(PSP_SEGMENT, 0x002C), 0);        // no environment
    EXPECT_EQ(bytes_at(m, 0x0050, 3), "\xCD\x21\xCB");  // int 21h, retf
    // The zero is built apart because a plain literal starting with \0 would compare as an empty
    // string. Drive 0 and eleven blanks make an empty file control block.
    EXPECT_EQ(bytes_at(m, 0x005C, 12), std::string(1, '\0') + "           ");
    EXPECT_EQ(bytes_at(m, 0x006C, 12), std::string(1, '\0') + "           ");
    // One blank before each argument: 1 + 10 + 1 + 1 = 13. The closing return isn't counted, so
    // the next check reads 14 bytes.
    EXPECT_EQ(m.read8(PSP_SEGMENT, 0x0080), 13);
    EXPECT_EQ(bytes_at(m, 0x0081, 14), " @AKAA:AABA x\r");
    EXPECT_EQ(bytes_at(m, 0x0100, 7), "\xE9\x01\x02SEAM");
    EXPECT_EQ(m.read16(PSP_SEGMENT, 0xFFFE), 0);  // a near return goes to PSP:0000
}

TEST(Psp, ClearsWhatAnEarlierProgramLeft) {
    pcmodel::Memory m;
    // One stale byte lies past the seven-byte image, the other in the tail area behind the return
    // at 0081.
    m.write8(PSP_SEGMENT, 0x0200, 0x55);
    m.write8(PSP_SEGMENT, 0x0090, 'Z');
    std::string error;
    ASSERT_TRUE(cpu::load_com(m, small_com(), {}, error)) << error;
    EXPECT_EQ(m.read8(PSP_SEGMENT, 0x0200), 0);
    EXPECT_EQ(m.read8(PSP_SEGMENT, 0x0080), 0);
    EXPECT_EQ(m.read8(PSP_SEGMENT, 0x0081), '\r');
    EXPECT_EQ(m.read8(PSP_SEGMENT, 0x0090), 0);
}

TEST(CommandTail, HoldsAtMost126Characters) {
    std::string tail, error;
    // Each argument takes its length plus one blank: 125 + 1 = 126 just fits. An empty second
    // argument still takes its blank, which makes 127.
    EXPECT_TRUE(cpu::command_tail({std::string(125, 'a')}, tail, error));
    EXPECT_EQ(tail.size(), 126u);
    EXPECT_FALSE(cpu::command_tail({std::string(125, 'a'), ""}, tail, error));
    EXPECT_EQ(error, "the arguments take 127 characters; a DOS command tail holds 126");

    pcmodel::Memory m;
    EXPECT_FALSE(cpu::load_com(m, small_com(), {std::string(200, 'b')}, error));
}

}  // namespace
