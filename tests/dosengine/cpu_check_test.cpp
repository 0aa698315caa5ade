// TPK.EXE's start on the CPUs it cannot run on. DOSBox emulates no CPU older than a 386, so
// this runs the start on Unicorn and makes each PUSHF read as that CPU's FLAGS read (bits
// 12-15 all set on an 8088 or 8086, all clear on a 286 in real mode): the program must say
// what it needs and end with status 1 before any instruction those CPUs lack; a 386 goes on.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

enum class Cpu { i8088, i286, i386 };

constexpr uint32_t PSP_SEGMENT = 0x1000;
constexpr uint32_t MEMORY_BYTES = 1 << 20;

struct Start {
    Cpu cpu = Cpu::i386;
    std::string out;  // what it wrote to standard output
    int status = -1;  // its exit status; -1: it did not end
    std::string met;  // the first instruction its CPU lacks, where it met one
    bool after_pushf = false;
    uc_engine* uc = nullptr;
};

uint32_t linear(uc_engine* uc, int segment_register, uint16_t offset) {
    uint16_t segment = 0;
    uc_reg_read(uc, segment_register, &segment);
    return (static_cast<uint32_t>(segment) << 4) + offset;
}

// An opcode an 8088 or a 286 does not run as the 386 does: the 386's prefixes and two-byte
// opcodes, and (for the 8088) the 186's additions.
bool lacks(Cpu cpu, uint8_t opcode) {
    if (cpu == Cpu::i386) return false;
    if (opcode == 0x0F || opcode == 0x64 || opcode == 0x65 || opcode == 0x66 || opcode == 0x67) {
        return true;
    }
    return cpu == Cpu::i8088 && ((opcode >= 0x60 && opcode <= 0x6F) || opcode == 0xC0 ||
                                 opcode == 0xC1 || opcode == 0xC8 || opcode == 0xC9);
}

void on_code(uc_engine* uc, uint64_t address, uint32_t, void* data) {
    auto& run = *static_cast<Start*>(data);
    if (run.after_pushf) {
        run.after_pushf = false;
        uint16_t sp = 0;
        uc_reg_read(uc, UC_X86_REG_SP, &sp);
        const uint32_t at = linear(uc, UC_X86_REG_SS, sp);
        uint16_t flags = 0;
        uc_mem_read(uc, at, &flags, 2);
        flags = run.cpu == Cpu::i8088 ? flags | 0xF000 : flags & 0x0FFF;
        uc_mem_write(uc, at, &flags, 2);
    }
    uint8_t bytes[4] = {};
    uc_mem_read(uc, address, bytes, sizeof bytes);
    uint8_t i = 0;
    while (i < 3 && (bytes[i] == 0x26 || bytes[i] == 0x2E || bytes[i] == 0x36 || bytes[i] == 0x3E ||
                     bytes[i] == 0xF2 || bytes[i] == 0xF3)) {
        ++i;
    }
    if (run.cpu != Cpu::i386 && bytes[i] == 0x9C) run.after_pushf = true;
    if (lacks(run.cpu, bytes[i]) || (run.cpu == Cpu::i386 && bytes[i] == 0x66)) {
        char text[48];
        std::snprintf(text, sizeof text, "opcode %02X at %05X", bytes[i],
                      static_cast<unsigned>(address));
        run.met = text;
        uc_emu_stop(uc);
    }
}

void on_interrupt(uc_engine* uc, uint32_t number, void* data) {
    auto& run = *static_cast<Start*>(data);
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uc_reg_read(uc, UC_X86_REG_AX, &ax);
    uc_reg_read(uc, UC_X86_REG_BX, &bx);
    uc_reg_read(uc, UC_X86_REG_CX, &cx);
    uc_reg_read(uc, UC_X86_REG_DX, &dx);
    const uint8_t function = static_cast<uint8_t>(ax >> 8);
    if (number == 0x21 && function == 0x40 && bx == 1) {
        std::string text(cx, '\0');
        uc_mem_read(uc, linear(uc, UC_X86_REG_DS, dx), text.data(), cx);
        run.out += text;
        ax = cx;
        uc_reg_write(uc, UC_X86_REG_AX, &ax);
        return;
    }
    if (number == 0x21 && function == 0x4C) run.status = ax & 0xFF;
    uc_emu_stop(uc);  // an end, or a call that is no part of the check
}

Start start_tpk(Cpu cpu) {
    std::ifstream file(TPK_EXE, std::ios::binary);
    const std::vector<uint8_t> exe{std::istreambuf_iterator<char>(file), {}};
    Start run;
    run.cpu = cpu;
    if (exe.size() < 32) {
        ADD_FAILURE() << "cannot read " << TPK_EXE;
        return run;
    }
    auto word = [&](size_t at) { return static_cast<uint16_t>(exe[at] | exe[at + 1] << 8); };
    const uint16_t header_bytes = static_cast<uint16_t>(word(8) * 16);
    const uint16_t image_segment = PSP_SEGMENT + 0x10;
    EXPECT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &run.uc), UC_ERR_OK);
    EXPECT_EQ(uc_mem_map(run.uc, 0, MEMORY_BYTES, UC_PROT_ALL), UC_ERR_OK);
    uc_mem_write(run.uc, static_cast<uint32_t>(image_segment) << 4, exe.data() + header_bytes,
                 exe.size() - header_bytes);
    const uint16_t cs = image_segment + word(0x16), ss = image_segment + word(0x0E);
    const uint16_t ip = word(0x14), sp = word(0x10), psp = PSP_SEGMENT;
    uc_reg_write(run.uc, UC_X86_REG_CS, &cs);
    uc_reg_write(run.uc, UC_X86_REG_SS, &ss);
    uc_reg_write(run.uc, UC_X86_REG_SP, &sp);
    uc_reg_write(run.uc, UC_X86_REG_DS, &psp);
    uc_reg_write(run.uc, UC_X86_REG_ES, &psp);
    uc_hook code, interrupt;
    uc_hook_add(run.uc, &code, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), &run, 1, 0);
    uc_hook_add(run.uc, &interrupt, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &run, 1,
                0);
    const uint32_t begin = (static_cast<uint32_t>(cs) << 4) + ip;
    const uc_err err = uc_emu_start(run.uc, begin, MEMORY_BYTES, 0, 10000);
    EXPECT_EQ(err, UC_ERR_OK) << uc_strerror(err);
    uc_close(run.uc);
    return run;
}

struct Case {
    const char* name;
    Cpu cpu;
};

class CpuCheck : public testing::TestWithParam<Case> {};

TEST_P(CpuCheck, SaysItNeedsA386AndEndsBeforeAnInstructionTheCpuLacks) {
    const Start run = start_tpk(GetParam().cpu);
    EXPECT_EQ(run.met, "");
    EXPECT_EQ(run.out, "TPK needs a 386 or later.\r\n");
    EXPECT_EQ(run.status, 1);
}

INSTANTIATE_TEST_SUITE_P(OlderCpus, CpuCheck,
                         testing::Values(Case{"i8088", Cpu::i8088}, Case{"i286", Cpu::i286}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CpuCheck, A386GoesOnToItsOwnInstructions) {
    const Start run = start_tpk(Cpu::i386);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, -1);
    EXPECT_NE(run.met, "") << "the start never reached a 32-bit instruction";
}

}  // namespace
