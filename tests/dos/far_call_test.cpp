// far_call of TPKSETUP.COM on an x86 CPU (Unicorn) against far code that leaves the direction
// flag set, as an engine may: the program's block moves after the call count on it clear.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "com_artifacts.h"

namespace {

constexpr uint16_t SEGMENT = 0x1000;
constexpr uint32_t BASE = SEGMENT * 16;
constexpr uint32_t DIRECTION_FLAG = 0x0400;
// Places in the segment clear of the program: the far code, the return point, the registers.
constexpr uint16_t FAR_CODE = 0xF000;
constexpr uint16_t RETURN_POINT = 0xF100;
constexpr uint16_t REGISTERS = 0xF200;
constexpr uint16_t STACK = 0xFF00;

struct Case {
    const char* name;
    std::vector<uint8_t> far_code;
};

class FarCall : public testing::TestWithParam<Case> {};

TEST_P(FarCall, ReturnsWithTheDirectionFlagClear) {
    const std::vector<uint8_t> com = dos_test::read_bytes(DOS_OUTPUT_DIR "/TPKSETUP.COM");
    auto symbols = dos_test::read_symbols(DOS_OUTPUT_DIR "/TPKSETUP.symbols");
    const std::string far_call = "_ZN7machine8far_callENS_10FarAddressERNS_9RegistersE";
    ASSERT_TRUE(symbols.count(far_call));

    uc_engine* uc = nullptr;
    ASSERT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(uc, 0, 0x100000, UC_PROT_ALL), UC_ERR_OK);
    uc_mem_write(uc, BASE + 0x100, com.data(), com.size());
    uc_mem_write(uc, BASE + FAR_CODE, GetParam().far_code.data(), GetParam().far_code.size());
    const uint8_t registers[10] = {0x34, 0x12};
    uc_mem_write(uc, BASE + REGISTERS, registers, sizeof registers);
    // A near call with a 32-bit return address, the target in EAX (segment low, offset
    // high), the registers' address in EDX, as the program makes it.
    const uint32_t return_point = RETURN_POINT;
    uc_mem_write(uc, BASE + STACK, &return_point, 4);
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
        const uint16_t segment = SEGMENT;
        uc_reg_write(uc, id, &segment);
    }
    const uint32_t esp = STACK, eflags = 0x0202, eax = SEGMENT | uint32_t{FAR_CODE} << 16,
                   edx = REGISTERS;
    uc_reg_write(uc, UC_X86_REG_ESP, &esp);
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &eflags);
    uc_reg_write(uc, UC_X86_REG_EAX, &eax);
    uc_reg_write(uc, UC_X86_REG_EDX, &edx);

    ASSERT_EQ(uc_emu_start(uc, BASE + symbols[far_call], BASE + RETURN_POINT, 0, 10000), UC_ERR_OK);
    uint32_t ip = 0, flags = 0;
    uc_reg_read(uc, UC_X86_REG_IP, &ip);
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
    uint8_t answer[10] = {};
    uc_mem_read(uc, BASE + REGISTERS, answer, sizeof answer);
    uc_close(uc);
    ASSERT_EQ(ip & 0xFFFF, RETURN_POINT) << "far_call did not come back";
    EXPECT_EQ(flags & DIRECTION_FLAG, 0u);
    EXPECT_EQ(answer[8] | answer[9] << 8, flags & 0xFFFF) << "the flags handed back";
}

INSTANTIATE_TEST_SUITE_P(Engines, FarCall,
                         testing::Values(Case{"LeavesItClear", {0xCB}},  // retf
                                         Case{"SetsIt", {0xFD, 0xCB}}),  // std; retf
                         [](const testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
