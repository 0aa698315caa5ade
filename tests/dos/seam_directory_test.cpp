// The seam directory at the start of each .COM the build makes: a jump over it, then the
// entries in their documented order, each the address the link gave that function or object.
// A host charges each seam operation at these entries, so two swapped entries of the same
// shape (peek_byte and peek_word, say) would go unseen anywhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com_artifacts.h"

namespace {

const std::vector<std::string> DIRECTORY_ORDER = {
    "_ZN7machine14bios_interruptEhRNS_9RegistersE",
    "_ZN7machine9peek_byteEtt",
    "_ZN7machine9peek_wordEtt",
    "_ZN7machine9poke_byteEtth",
    "_ZN7machine9poke_wordEttt",
    "_ZN7machine7port_inEt",
    "_ZN7machine8far_callENS_10FarAddressERNS_9RegistersE",
    "dos_far_return",
    "dos_shared_data",
    "dos_far_target",
};

class SeamDirectory : public testing::TestWithParam<const char*> {};

TEST_P(SeamDirectory, ListsEachSeamEntryWhereTheLinkPutIt) {
    const std::string base = std::string(DOS_OUTPUT_DIR) + "/" + GetParam();
    const std::vector<uint8_t> com = dos_test::read_bytes(base + ".COM");
    auto symbols = dos_test::read_symbols(base + ".symbols");
    ASSERT_GE(com.size(), 9 + 2 * DIRECTORY_ORDER.size());
    auto word = [&](size_t at) { return static_cast<uint32_t>(com[at] | com[at + 1] << 8); };

    EXPECT_EQ(com[0], 0xE9);
    EXPECT_EQ(0x103 + word(1), symbols["start_up"]) << "the jump misses the start-up";
    EXPECT_EQ(std::string(com.begin() + 3, com.begin() + 7), "SEAM");
    EXPECT_EQ(com[7], 1) << "version";
    ASSERT_EQ(com[8], DIRECTORY_ORDER.size());
    for (size_t i = 0; i < DIRECTORY_ORDER.size(); ++i) {
        ASSERT_TRUE(symbols.count(DIRECTORY_ORDER[i])) << DIRECTORY_ORDER[i];
        EXPECT_EQ(word(9 + 2 * i), symbols[DIRECTORY_ORDER[i]]) << "entry " << i;
    }
    // No second copy of a seam function (a clone the optimiser specialised) that would be
    // entered without passing its listed entry.
    for (const auto& [name, address] : symbols) {
        if (name.rfind("_ZN7machine", 0) == 0) {
            EXPECT_EQ(name.find('.'), std::string::npos) << name;
        }
    }
    // The block the engine reads and writes lies whole in the segment, word-aligned.
    EXPECT_EQ(symbols["dos_shared_data"] % 2, 0u);
    EXPECT_LE(symbols["dos_shared_data"] + 1024, 0x10000u);
}

INSTANTIATE_TEST_SUITE_P(Programs, SeamDirectory,
                         testing::Values("TPKSETUP", "FAULT_ZF", "FAULT_PORT", "FAULT_DX"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

}  // namespace
