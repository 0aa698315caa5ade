// The start-up code of TPKSETUP.COM on an x86 CPU (Unicorn), as far as the program's entry:
// the data unpacked to what the link placed, the bss cleared, its own stack, and what the
// compiler relies on (DS = ES = SS, the direction flag clear, the upper halves of ESP and EBP
// zero) in place, whatever DOS left in the registers and the memory.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "com_artifacts.h"

namespace {

constexpr uint16_t PSP_SEGMENT = 0x1000;
constexpr uint32_t PSP = PSP_SEGMENT * 16;
constexpr uint32_t MEMORY_BYTES = 0x100000;
constexpr uint32_t DIRECTION_FLAG = 0x0400;

struct Stop {
    bool at_entry = false;
    bool exited = false;
    uint16_t exit_ax = 0;
};

void entry_hook(uc_engine* uc, uint64_t, uint32_t, void* user) {
    static_cast<Stop*>(user)->at_entry = true;
    uc_emu_stop(uc);
}

void interrupt_hook(uc_engine* uc, uint32_t vector, void* user) {
    if (vector != 0x21) return;
    auto* stop = static_cast<Stop*>(user);
    uint16_t ax = 0;
    uc_reg_read(uc, UC_X86_REG_AX, &ax);
    stop->exited = true;
    stop->exit_ax = ax;
    uc_emu_stop(uc);
}

class StartUp : public ::testing::Test {
  protected:
    void SetUp() override {
        com_ = dos_test::read_bytes(DOS_OUTPUT_DIR "/TPKSETUP.COM");
        data_ = dos_test::read_bytes(DOS_DATA);
        symbols_ = dos_test::read_symbols(DOS_OUTPUT_DIR "/TPKSETUP.symbols");
        ASSERT_FALSE(com_.empty());
        for (const char* name :
             {"dos_main", "__packed_start", "__data_start", "__data_end", "__bss_start",
              "__bss_end", "__stack_top", "__paragraphs_needed"}) {
            ASSERT_TRUE(symbols_.count(name)) << name;
        }
        ASSERT_EQ(data_.size(), symbols_["__data_end"] - symbols_["__data_start"]);

        ASSERT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_), UC_ERR_OK);
        ASSERT_EQ(uc_mem_map(uc_, 0, MEMORY_BYTES, UC_PROT_ALL), UC_ERR_OK);
        // What a program before left in the segment, and a PSP with its memory top.
        const std::vector<uint8_t> leftovers(0x10000, 0xA5);
        uc_mem_write(uc_, PSP, leftovers.data(), leftovers.size());
        uc_mem_write(uc_, PSP + 0x100, com_.data(), com_.size());
        write_word(PSP + 2, 0xA000);
        const uint8_t tail[] = {11, ' ', '@', 'A', 'K', 'A', 'A', ':', 'A', 'A', 'B', 'A', '\r'};
        uc_mem_write(uc_, PSP + 0x80, tail, sizeof tail);

        for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
            const uint16_t segment = PSP_SEGMENT;
            uc_reg_write(uc_, id, &segment);
        }
        // Registers as no start-up may trust them: high halves set, the direction flag too.
        const uint32_t esp = 0x1234FFFE, ebp = 0x5678091C, eflags = 0x0202 | DIRECTION_FLAG;
        uc_reg_write(uc_, UC_X86_REG_ESP, &esp);
        uc_reg_write(uc_, UC_X86_REG_EBP, &ebp);
        uc_reg_write(uc_, UC_X86_REG_EFLAGS, &eflags);

        uc_hook hook;
        const uint32_t entry = PSP + symbols_["dos_main"];
        ASSERT_EQ(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(entry_hook), &stop_,
                              entry, entry),
                  UC_ERR_OK);
        ASSERT_EQ(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(interrupt_hook),
                              &stop_, 1, 0),
                  UC_ERR_OK);
    }
    void TearDown() override {
        if (uc_ != nullptr) uc_close(uc_);
    }

    void write_word(uint32_t at, uint16_t value) {
        const uint8_t bytes[] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        uc_mem_write(uc_, at, bytes, sizeof bytes);
    }
    std::vector<uint8_t> memory(uint32_t from, uint32_t to) {
        std::vector<uint8_t> bytes(to - from);
        uc_mem_read(uc_, PSP + from, bytes.data(), bytes.size());
        return bytes;
    }
    uint32_t reg(int id) {
        uint32_t value = 0;
        uc_reg_read(uc_, id, &value);
        return value;
    }
    void run() {
        // A bound on the instructions: start-up is a few thousand of them.
        ASSERT_EQ(uc_emu_start(uc_, 0x100, 0xFFFF, 0, 100000), UC_ERR_OK);
    }

    std::vector<uint8_t> com_, data_;
    std::map<std::string, uint32_t> symbols_;
    uc_engine* uc_ = nullptr;
    Stop stop_;
};

TEST_F(StartUp, LeavesTheLoadedImageAndTheRegistersTheProgramNeeds) {
    run();
    ASSERT_TRUE(stop_.at_entry);
    EXPECT_EQ(memory(symbols_["__data_start"], symbols_["__data_end"]), data_)
        << "the data unpacked is not the data linked";
    const std::vector<uint8_t> bss = memory(symbols_["__bss_start"], symbols_["__bss_end"]);
    EXPECT_EQ(bss, std::vector<uint8_t>(bss.size(), 0));
    // The code and constants are as the file brought them, and the data lies on pages of
    // its own, so that its stores never meet a page of code.
    const auto code = memory(0x100, symbols_["__packed_start"]);
    ASSERT_LE(code.size(), com_.size());
    EXPECT_TRUE(std::equal(code.begin(), code.end(), com_.begin()));
    EXPECT_EQ((PSP + symbols_["__data_start"]) % 4096, 0u);
    // The far call into the entry pushed a 32-bit return address on the program's own stack.
    EXPECT_EQ(reg(UC_X86_REG_ESP), symbols_["__stack_top"] - 4);
    EXPECT_EQ(reg(UC_X86_REG_EBP), 0u);
    EXPECT_EQ(reg(UC_X86_REG_EFLAGS) & DIRECTION_FLAG, 0u);
    for (int id : {UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
        EXPECT_EQ(reg(id) & 0xFFFF, PSP_SEGMENT);
    }
}

// The packed stream as pack_data.py writes it: an escape byte, then literals and runs of
// "escape, count, value".
std::vector<uint8_t> pack(const std::vector<uint8_t>& data, uint8_t escape) {
    std::vector<uint8_t> stream{escape};
    for (size_t i = 0; i < data.size();) {
        size_t run = 1;
        while (i + run < data.size() && data[i + run] == data[i] && run < 255) ++run;
        if (run >= 4 || data[i] == escape) {
            stream.insert(stream.end(), {escape, static_cast<uint8_t>(run), data[i]});
            i += run;
        } else {
            stream.push_back(data[i++]);
        }
    }
    return stream;
}

// Every kind of token, in data of the program's size: every byte value as a literal, the
// escape byte alone and in a run, runs longer than one token holds.
TEST_F(StartUp, UnpacksEveryKindOfToken) {
    const uint32_t start = symbols_["__data_start"];
    std::vector<uint8_t> data(data_.size());
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    constexpr uint8_t ESCAPE = 0x5A;
    ASSERT_GE(data.size(), 800u);
    std::fill(data.begin() + 100, data.begin() + 700, uint8_t{0});
    std::fill(data.begin() + 750, data.begin() + 759, ESCAPE);
    data[780] = ESCAPE;
    const std::vector<uint8_t> stream = pack(data, ESCAPE);
    ASSERT_LE(stream.size(), data.size());
    uc_mem_write(uc_, PSP + symbols_["__packed_start"], stream.data(), stream.size());
    run();
    ASSERT_TRUE(stop_.at_entry);
    EXPECT_EQ(memory(start, symbols_["__data_end"]), data);
}

TEST_F(StartUp, EndsWithStatus8WhenDosGaveTooLittleMemory) {
    write_word(PSP + 2, static_cast<uint16_t>(PSP_SEGMENT + symbols_["__paragraphs_needed"] - 1));
    run();
    EXPECT_FALSE(stop_.at_entry);
    ASSERT_TRUE(stop_.exited);
    EXPECT_EQ(stop_.exit_ax, 0x4C08);
}

TEST_F(StartUp, RunsWithJustEnoughMemory) {
    write_word(PSP + 2, static_cast<uint16_t>(PSP_SEGMENT + symbols_["__paragraphs_needed"]));
    run();
    EXPECT_TRUE(stop_.at_entry);
}

}  // namespace
