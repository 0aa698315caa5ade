// What a .COM must carry to be run: the checks of the file and its seam directory.
#include "cpu/com_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

// A .COM of `size` bytes with a directory of `count` entries, each pointing at 0x0150.
std::vector<uint8_t> com_bytes(size_t size = 0x100, uint8_t count = 10) {
    // Needs a size of at least 9, the length of the head copied in below.
    std::vector<uint8_t> bytes(size, 0x90);
    // A near jump (E9 and two bytes), the signature at 3 to 6, the version at 7 and the count at
    // 8; the entries follow from 9, two bytes each, low byte first.
    const uint8_t head[] = {0xE9, 0x00, 0x00, 'S', 'E', 'A', 'M', 1, count};
    std::copy(std::begin(head), std::end(head), bytes.begin());
    // Writes only entries that fit whole. With size 20 and count 10 it stops after five, as the
    // sixth would need byte 20, while the head still promises ten.
    for (size_t i = 0; i < count && 9 + 2 * i + 1 < size; ++i) {
        bytes[9 + 2 * i] = 0x50;
        bytes[9 + 2 * i + 1] = 0x01;
    }
    return bytes;
}

struct Refusal {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
};

// Takes the bytes by value, so the change stays in the copy returned; `at` must lie inside them.
std::vector<uint8_t> with(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
    bytes[at] = value;
    return bytes;
}

class RefusedCom : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedCom, SaysWhy) {
    cpu::ComFile com;
    std::string error;
    EXPECT_FALSE(cpu::parse_com(GetParam().bytes, com, error));
    // The message is only a part of the error, so the wording around it may change.
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// The patched offsets are high bytes of entries. Byte 10 turns entry 0 into 0x0050, below the
// 0x0100 where a .COM is loaded. Byte 12 turns entry 1 into 0x0250, past the last byte of a
// 0x100-byte file at 0x01FF. Byte 26 turns entry 8 into 0xFE50, too near the end of the segment
// for the shared block. `what` becomes part of the test name, so it may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCom,
    testing::Values(
        Refusal{"empty", {}, "empty file"},
        Refusal{"one_byte_too_big", com_bytes(cpu::COM_MAX_BYTES + 1), "a .COM can hold"},
        Refusal{"no_jump_first", with(com_bytes(), 0, 0xEB), "no seam directory"},
        Refusal{"no_signature", with(com_bytes(), 6, 'N'), "no seam directory"},
        Refusal{"shorter_than_the_directory_head", std::vector<uint8_t>{0xE9, 0, 0, 'S'},
                "no seam directory"},
        Refusal{"another_version", with(com_bytes(), 7, 2), "version 2"},
        Refusal{"too_few_entries", com_bytes(0x100, 9), "9 entries"},
        Refusal{"entries_past_the_end", com_bytes(20), "cut short"},
        Refusal{"code_entry_before_the_program", with(com_bytes(), 10, 0x00),
                "outside the program"},
        Refusal{"code_entry_past_the_file", with(com_bytes(), 12, 0x02), "outside the program"},
        Refusal{"shared_block_past_the_segment", with(com_bytes(), 26, 0xFE), "shared data block"}),
    [](const testing::TestParamInfo<Refusal>& param_info) { return param_info.param.what; });

TEST(ComFile, TakesTheDirectoryInItsOrder) {
    std::vector<uint8_t> bytes = com_bytes();
    // Gives each entry a value of its own, 0x0140 + i, so that two swapped fields would show:
    // port_in is entry 5 and must read 0x0145.
    for (uint8_t i = 0; i < 10; ++i) bytes[9 + 2 * i] = static_cast<uint8_t>(0x40 + i);
    bytes[9 + 2 * 9 + 1] = 0x00;  // the gate is data and may lie anywhere
    cpu::ComFile com;
    std::string error;
    ASSERT_TRUE(cpu::parse_com(bytes, com, error)) << error;
    EXPECT_EQ(com.seam.bios_interrupt, 0x0140);
    EXPECT_EQ(com.seam.peek_byte, 0x0141);
    EXPECT_EQ(com.seam.port_in, 0x0145);
    EXPECT_EQ(com.seam.far_call, 0x0146);
    EXPECT_EQ(com.seam.far_return_stub, 0x0147);
    EXPECT_EQ(com.seam.shared_data, 0x0148);
    EXPECT_EQ(com.seam.engine_gate, 0x0049);
    EXPECT_EQ(com.bytes.size(), 0x100u);
}

// The size is one byte below the refused one, which pins the limit from both sides. Entries after
// the tenth do not make a file invalid.
TEST(ComFile, TakesTheBiggestThatFitsAndMoreEntriesThanItKnows) {
    cpu::ComFile com;
    std::string error;
    EXPECT_TRUE(cpu::parse_com(com_bytes(cpu::COM_MAX_BYTES), com, error)) << error;
    EXPECT_TRUE(cpu::parse_com(com_bytes(0x100, 12), com, error)) << error;
}

TEST(ComFile, AFileThatCannotBeReadIsNamed) {
    cpu::ComFile com;
    std::string error;
    EXPECT_FALSE(cpu::read_com_file("/nonexistent/TPKSETUP.COM", com, error));
    EXPECT_EQ(error, "/nonexistent/TPKSETUP.COM: No such file or directory");
    EXPECT_FALSE(cpu::read_com_file("/tmp", com, error));
    EXPECT_EQ(error, "/tmp: is a directory");

    const std::string path = testing::TempDir() + "com_file_test_empty.COM";
    std::ofstream(path, std::ios::binary).close();
    EXPECT_FALSE(cpu::read_com_file(path, com, error));
    // The reader puts the path before the message that parse_com gives for no bytes.
    EXPECT_EQ(error, path + ": empty file");
    std::remove(path.c_str());
}

}  // namespace
