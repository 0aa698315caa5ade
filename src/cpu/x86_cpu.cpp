#include "cpu/x86_cpu.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "cpu/fatal_signals.h"
#include "cpu/watchdog.h"

// GCC says __SANITIZE_ADDRESS__, clang __has_feature(address_sanitizer).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TPK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TPK_ADDRESS_SANITIZER)
// Unicorn 2.0.1 does not free the code bitmap it makes for a page written often
// (tb_invalidate_phys_page_fast) when the engine is closed; the leak is the library's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libunicorn.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace {
#if defined(__SANITIZE_ADDRESS__) || defined(TPK_ADDRESS_SANITIZER)
// AddressSanitizer keeps freed blocks resident (its quarantine, 256 MiB), and Unicorn frees a
// block for every guest store: the process grows so by itself.
constexpr uint64_t RESIDENT_SLACK = uint64_t{512} << 20;
#else
constexpr uint64_t RESIDENT_SLACK = 0;
#endif
}  // namespace

namespace cpu {
namespace {

constexpr uint32_t MEBIBYTE = 1u << 20;
// Real-mode addresses reach 64 KiB past 1 MiB; with the A20 line off they wrap to 0.
constexpr uint32_t HIGH_MEMORY = 0x10000;
constexpr uint8_t INT = 0xCD;
constexpr uint8_t FAR_RETURN = 0xCB;
constexpr uint8_t IRET = 0xCF;
// Vector N of the table points at F000:E000+N, an IRET that the BIOS answers on.
constexpr uint16_t ROM_SEGMENT = 0xF000;
constexpr uint16_t VECTOR_STUBS = 0xE000;
constexpr uint16_t STATUS_FLAGS = 0x08D5;  // OF SF ZF AF PF CF
constexpr uint16_t INTERRUPT_FLAG = 0x0200;
constexpr uint64_t NEVER = 0xFFFFFFFF;  // no address ends the run by itself

uint32_t linear(uint16_t segment, uint16_t offset) {
    return pcmodel::Memory::linear(segment, offset);
}

std::string hex4(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFF);
    return buf;
}

// Unicorn 2.0.1 maps a translation buffer of 1 GiB when the engine starts, with no control
// over its size, and ends the process if it cannot.
constexpr uint64_t TRANSLATION_BUFFER = uint64_t{1} << 30;
constexpr uint64_t START_MARGIN = uint64_t{64} << 20;

// A field of /proc/self/statm in bytes, with nothing but system calls: the watchdog reads it
// in its signal handler.
uint64_t statm_field(int index) {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[128];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    uint64_t value = 0;
    int field = 0;
    for (ssize_t i = 0; i < n && field <= index; ++i) {
        if (text[i] == ' ') {
            ++field;
        } else if (field == index && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        }
    }
    // First asked outside the handler, before the watchdog starts.
    static const auto page_bytes = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return value * page_bytes;
}

uint64_t resident_bytes() {
    return statm_field(1);
}

std::string mebibytes(uint64_t bytes) {
    return std::to_string(bytes >> 20) + " MiB";
}

// False with a message when the address-space limit (ulimit -v) leaves no room for the
// translation buffer.
bool room_to_start(std::string& error) {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    const uint64_t needed = statm_field(0) + TRANSLATION_BUFFER + START_MARGIN;
    if (limit.rlim_cur >= needed) return true;
    error = "the x86 CPU needs " + mebibytes(needed) +
            " of address space (Unicorn takes 1 GiB for its translations), and the limit "
            "(ulimit -v) allows " +
            mebibytes(limit.rlim_cur);
    return false;
}

std::string duration_text(uint64_t ns) {
    if (ns % 1'000'000'000 == 0) return std::to_string(ns / 1'000'000'000) + " s";
    return std::to_string(ns / 1'000'000) + " ms";
}

uint64_t wall_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
}

// What the watchdog found.
enum Verdict : int { GO_ON = 0, END_CHECK, HANGS, GROWS };

}  // namespace

struct X86Cpu::State {
    State(pcmodel::Pc& pc_, const SeamDirectory& seam_, uint16_t segment_, Limits limits_)
        : pc(pc_), seam(seam_), segment(segment_), limits(limits_) {}

    pcmodel::Pc& pc;
    SeamDirectory seam;
    uint16_t segment;
    Limits limits;
    std::function<bool()> end_check;
    uc_engine* uc = nullptr;
    bool opened = false;
    Watchdog watchdog;
    // Counted in every hook, looked at by the watchdog.
    std::atomic<uint64_t> seam_operations{0};
    uint64_t operations_seen = 0;
    uint64_t progress_ns = 0;
    uint64_t resident_at_start = 0;
    Outcome outcome = Outcome::fault;
    bool ended = false;
    uint8_t status = 0;
    std::string fault;
    uint32_t ports_in_a_row = 0;
    bool broken = false;  // the library aborted inside the engine: it is not touched again

    uint16_t reg(int id) const {
        uint16_t value = 0;
        uc_reg_read(uc, id, &value);
        return value;
    }
    void set_reg(int id, uint16_t value) { uc_reg_write(uc, id, &value); }
    uint16_t flags() const {
        uint32_t value = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &value);
        return static_cast<uint16_t>(value);
    }
    void set_status_flags(uint16_t from, uint16_t to) {
        if (((from ^ to) & STATUS_FLAGS) == 0) return;
        uint32_t value = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &value);
        value = (value & ~uint32_t{STATUS_FLAGS}) | (to & STATUS_FLAGS);
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &value);
    }
    machine::Registers registers() const {
        return {reg(UC_X86_REG_AX), reg(UC_X86_REG_BX), reg(UC_X86_REG_CX), reg(UC_X86_REG_DX),
                flags()};
    }
    void set_registers(const machine::Registers& r) {
        set_reg(UC_X86_REG_AX, r.ax);
        set_reg(UC_X86_REG_BX, r.bx);
        set_reg(UC_X86_REG_CX, r.cx);
        set_reg(UC_X86_REG_DX, r.dx);
    }
    std::string where() const { return hex4(reg(UC_X86_REG_CS)) + ":" + hex4(reg(UC_X86_REG_IP)); }
    uint8_t byte_at(uint16_t seg, uint16_t offset) const { return pc.memory().read8(seg, offset); }

    void end(Outcome how) {
        outcome = how;
        ended = true;
        uc_emu_stop(uc);
    }
    void fail(const std::string& what) {
        fault = what;
        end(Outcome::fault);
    }
    void exit(uint8_t code) {
        status = code;
        end(Outcome::exited);
    }

    // A BIOS call, whichever way the program made it; the stop the host build's seam makes
    // after a BIOS call is made here.
    machine::Registers bios(uint8_t vector, machine::Registers r) {
        ports_in_a_row = 0;
        pc.interrupt(vector, r);
        if (pc.stop_requested()) end(Outcome::stopped);
        return r;
    }

    void on_interrupt(uint32_t vector) {
        // A software interrupt leaves IP behind its two bytes; an exception does not.
        const uint16_t cs = reg(UC_X86_REG_CS);
        const uint16_t ip = reg(UC_X86_REG_IP);
        if (byte_at(cs, static_cast<uint16_t>(ip - 2)) != INT ||
            byte_at(cs, static_cast<uint16_t>(ip - 1)) != vector) {
            fail("CPU exception " + std::to_string(vector) + " at " + where());
            return;
        }
        const uint16_t ax = reg(UC_X86_REG_AX);
        if (vector == 0x20 || (vector == 0x21 && ax >> 8 == 0x00)) {
            exit(0);
            return;
        }
        if (vector == 0x21 && ax >> 8 == 0x4C) {
            exit(static_cast<uint8_t>(ax));
            return;
        }
        const machine::Registers in = registers();
        const machine::Registers out = bios(static_cast<uint8_t>(vector), in);
        set_registers(out);
        set_status_flags(in.flags, out.flags);
    }

    // pushf and a far call through the vector table reach the vector's IRET in the ROM; the
    // service's flags go into the flags that the IRET takes off the stack.
    void on_vector_stub(uint32_t address) {
        const auto vector = static_cast<uint8_t>(address - linear(ROM_SEGMENT, VECTOR_STUBS));
        const uint16_t ss = reg(UC_X86_REG_SS);
        const auto flags_at = static_cast<uint16_t>(reg(UC_X86_REG_SP) + 4);
        pcmodel::Memory& m = pc.memory();
        machine::Registers in = registers();
        in.flags = m.read16(ss, flags_at);
        const machine::Registers out = bios(vector, in);
        set_registers(out);
        m.write16(ss, flags_at,
                  static_cast<uint16_t>((in.flags & ~STATUS_FLAGS) | (out.flags & STATUS_FLAGS)));
    }

    // Far code the PC model knows, or the program's own far-return stub: the far return at
    // the address then takes the CPU back. (In a code hook Unicorn reports the linear address
    // as IP, so the offset comes from the address.)
    void on_far_target(uint32_t address) {
        ports_in_a_row = 0;
        const uint16_t cs = reg(UC_X86_REG_CS);
        const machine::FarAddress target{cs, static_cast<uint16_t>(address - (uint32_t{cs} << 4))};
        if (byte_at(target.segment, target.offset) != FAR_RETURN) {
            fail("far code at " + hex4(target.segment) + ":" + hex4(target.offset) +
                 " does not end in a far return");
            return;
        }
        const machine::Registers in = registers();
        machine::Registers out = in;
        pc.far_call(target, out);
        set_registers(out);
        set_status_flags(in.flags, out.flags);
    }

    // A retrace wait ends within a few reads here; a program that reads ports this often with
    // nothing else between waits for a bit that never comes, and would hang the run.
    static constexpr uint32_t STUCK_PORT_READS = 100'000;

    uint8_t read_port(uint16_t port) {
        pc.set_interrupts((flags() & INTERRUPT_FLAG) != 0);
        if (++ports_in_a_row == STUCK_PORT_READS) {
            fail("the program reads port " + hex4(port) + " " + std::to_string(STUCK_PORT_READS) +
                 " times in a row and does nothing else: it hangs");
        }
        return pc.port_in(port);
    }
};

namespace {

using State = X86Cpu::State;

// Every hook is a seam operation, and the program's own code: an abort in it is no library's.
class InHook {
  public:
    explicit InHook(State* s) {
        s->seam_operations.fetch_add(1, std::memory_order_relaxed);
        enter_own_code();
    }
    ~InHook() { leave_own_code(); }
    InHook(const InHook&) = delete;
    InHook& operator=(const InHook&) = delete;
};

// In the watchdog's signal handler, at the end of each slice of processor time.
int judge(void* context) {
    auto* s = static_cast<State*>(context);
    if (s->end_check && s->end_check()) return END_CHECK;
    const uint64_t now = wall_ns();
    const uint64_t operations = s->seam_operations.load(std::memory_order_relaxed);
    if (operations != s->operations_seen) {
        s->operations_seen = operations;
        s->progress_ns = now;
    } else if (now - s->progress_ns >= s->limits.hang_ns) {
        return HANGS;
    }
    // Code that is written over is translated again, and Unicorn 2.0.1 keeps the old
    // translations until its 1 GiB buffer is full (and a flush from outside the emulation
    // leaves it unstoppable until then). A setup program never writes into its code.
    if (resident_bytes() > s->resident_at_start + s->limits.translation_bytes + RESIDENT_SLACK)
        return GROWS;
    return GO_ON;
}

void interrupt_hook(uc_engine*, uint32_t vector, void* user) {
    auto* s = static_cast<State*>(user);
    const InHook in_hook(s);
    s->on_interrupt(vector);
}

// The DOS build passes a seam function's arguments in AX, DX and CX (-mregparm=3). At the entry
// of each peek and poke the PC model does the access as the host build's seam does it, with
// its time and what it notes for a waiting loop; the function's own access then finds or
// leaves the same bytes.
void peek_byte_hook(uc_engine*, uint64_t, uint32_t, void* user) {
    auto* s = static_cast<State*>(user);
    const InHook in_hook(s);
    s->ports_in_a_row = 0;
    s->pc.peek_byte(s->reg(UC_X86_REG_AX), s->reg(UC_X86_REG_DX));
}

void peek_word_hook(uc_engine*, uint64_t, uint32_t, void* user) {
    auto* s = static_cast<State*>(user);
    const InHook in_hook(s);
    s->ports_in_a_row = 0;
    s->pc.peek_word(s->reg(UC_X86_REG_AX), s->reg(UC_X86_REG_DX));
}

void poke_byte_hook(uc_engine*, uint64_t, uint32_t, void* user) {
    auto* s = static_cast<State*>(user);
    const InHook in_hook(s);
    s->ports_in_a_row = 0;
    s->pc.poke_byte(s->reg(UC_X86_REG_AX), s->reg(UC_X86_REG_DX),
                    static_cast<uint8_t>(s->reg(UC_X86_REG_CX)));
}

void poke_word_hook(uc_engine*, uint64_t, uint32_t, void* user) {
    auto* s = static_cast<State*>(user);
    const InHook in_hook(s);
    s->ports_in_a_row = 0;
    s->pc.poke_word(s->reg(UC_X86_REG_AX), s->reg(UC_X86_REG_DX), s->reg(UC_X86_REG_CX));
}

void far_target_hook(uc_engine*, uint64_t address, uint32_t, void* user) {
    auto* s = static_cast<State*>(user);
    const InHook in_hook(s);
    s->on_far_target(static_cast<uint32_t>(address));
}

void vector_stub_hook(uc_engine*, uint64_t address, uint32_t, void* user) {
    auto* s = static_cast<State*>(user);
    const InHook in_hook(s);
    s->on_vector_stub(static_cast<uint32_t>(address));
}

// The bus is eight bits wide: a word or doubleword comes from consecutive ports.
uint32_t in_hook(uc_engine*, uint32_t port, int size, void* user) {
    auto* state = static_cast<State*>(user);
    const InHook in_hook(state);
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        value |= uint32_t{state->read_port(static_cast<uint16_t>(port + i))} << (8 * i);
    }
    return value;
}

}  // namespace

X86Cpu::X86Cpu(pcmodel::Pc& pc, const SeamDirectory& seam, uint16_t segment, Limits limits)
    : state_(std::make_unique<State>(pc, seam, segment, limits)) {}

X86Cpu::~X86Cpu() {
    state_->watchdog.stop();
    if (state_->uc != nullptr && !state_->broken) uc_close(state_->uc);
}

void X86Cpu::set_end_check(std::function<bool()> check) {
    state_->end_check = std::move(check);
}

bool X86Cpu::open(std::string& error) {
    State& s = *state_;
    if (s.opened) return true;
    auto failed = [&](const char* what, uc_err err) {
        error = std::string(what) + ": " + uc_strerror(err);
        return false;
    };
    if (!room_to_start(error)) return false;
    // The translation buffer is made here; if the library ends the process over it, the
    // process says so on its way out.
    note_library_exit(true);
    uc_err err = uc_open(UC_ARCH_X86, UC_MODE_16, &s.uc);
    if (err != UC_ERR_OK) {
        note_library_exit(false);
        s.uc = nullptr;
        return failed("cannot start the CPU", err);
    }
    uint8_t* image = s.pc.memory().pointer(0, 0);
    err = uc_mem_map_ptr(s.uc, 0, MEBIBYTE, UC_PROT_ALL, image);
    note_library_exit(false);
    if (err == UC_ERR_OK) err = uc_mem_map_ptr(s.uc, MEBIBYTE, HIGH_MEMORY, UC_PROT_ALL, image);
    if (err != UC_ERR_OK) return failed("cannot map the memory", err);

    pcmodel::Memory& m = s.pc.memory();
    for (uint16_t v = 0; v < 256; ++v) {
        const auto stub = static_cast<uint16_t>(VECTOR_STUBS + v);
        m.write16(0, static_cast<uint16_t>(4 * v), stub);
        m.write16(0, static_cast<uint16_t>(4 * v + 2), ROM_SEGMENT);
        m.write8(ROM_SEGMENT, stub, IRET);
    }

    bool hooked = true;
    auto code_hook = [&](void (*hook)(uc_engine*, uint64_t, uint32_t, void*), uint64_t from,
                         uint64_t to) {
        uc_hook h;
        hooked &= uc_hook_add(s.uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(hook), &s, from,
                              to) == UC_ERR_OK;
    };
    const std::pair<uint16_t, void (*)(uc_engine*, uint64_t, uint32_t, void*)> accesses[] = {
        {s.seam.peek_byte, peek_byte_hook},
        {s.seam.peek_word, peek_word_hook},
        {s.seam.poke_byte, poke_byte_hook},
        {s.seam.poke_word, poke_word_hook}};
    for (const auto& [entry, hook] : accesses) {
        const uint32_t at = linear(s.segment, entry);
        code_hook(hook, at, at);
    }
    for (uint32_t at : s.pc.far_handler_addresses()) code_hook(far_target_hook, at, at);
    const uint32_t stub = linear(s.segment, s.seam.far_return_stub);
    code_hook(far_target_hook, stub, stub);
    const uint32_t vectors = linear(ROM_SEGMENT, VECTOR_STUBS);
    code_hook(vector_stub_hook, vectors, vectors + 255);

    uc_hook h;
    hooked &= uc_hook_add(s.uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(interrupt_hook), &s, 1,
                          0) == UC_ERR_OK;
    hooked &= uc_hook_add(s.uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(in_hook), &s, 1, 0,
                          UC_X86_INS_IN) == UC_ERR_OK;
    if (!hooked) {
        error = "cannot hook the CPU";
        return false;
    }
    s.opened = true;
    return true;
}

X86Cpu::Outcome X86Cpu::execute() {
    State& s = *state_;
    s.ended = false;
    s.fault.clear();
    if (s.broken) {
        s.fault = "the x86 CPU's library aborted in an earlier run";
        return Outcome::fault;
    }
    if (!open(s.fault)) return Outcome::fault;

    // The registers MS-DOS sets for a .COM.
    for (int id : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        s.set_reg(id, s.segment);
    const uint32_t esp = 0xFFFE;
    uc_reg_write(s.uc, UC_X86_REG_ESP, &esp);
    s.set_reg(UC_X86_REG_AX, 0x0000);
    s.set_reg(UC_X86_REG_BX, 0x0000);
    s.set_reg(UC_X86_REG_CX, 0x00FF);
    s.set_reg(UC_X86_REG_DX, s.segment);
    s.set_reg(UC_X86_REG_SI, 0x0100);
    s.set_reg(UC_X86_REG_DI, 0xFFFE);
    s.set_reg(UC_X86_REG_BP, 0x091C);
    const uint32_t eflags = 0x0202;
    uc_reg_write(s.uc, UC_X86_REG_EFLAGS, &eflags);

    s.operations_seen = s.seam_operations.load();
    s.progress_ns = wall_ns();
    s.resident_at_start = resident_bytes();
    if (!s.watchdog.start(s.uc, s.limits.slice_ns, judge, &s, s.fault)) return Outcome::fault;
    sigjmp_buf aborted;
    if (sigsetjmp(aborted, 1) != 0) {
        s.watchdog.stop();
        s.broken = true;
        s.fault = "the x86 CPU's library (Unicorn) cannot translate the program's code near " +
                  s.where() + " (its \"tcg fatal error\"): stopped";
        return Outcome::fault;
    }
    catch_library_abort(&aborted);
    // In 16-bit mode Unicorn takes the start as CS * 16 + IP and keeps CS.
    const uc_err err = uc_emu_start(s.uc, uint64_t{s.segment} * 16 + COM_ORIGIN, NEVER, 0, 0);
    catch_library_abort(nullptr);
    s.watchdog.stop();
    if (s.ended) return s.outcome;
    switch (Watchdog::verdict()) {
        case END_CHECK:
            return Outcome::ended_by_check;
        case HANGS:
            s.fault = "the program reached no seam operation for " +
                      duration_text(s.limits.hang_ns) + ", at " + s.where() +
                      ": stopped as hanging";
            return Outcome::fault;
        case GROWS:
            s.fault = "the process grew by more than " + mebibytes(s.limits.translation_bytes) +
                      " while the program ran, at " + s.where() +
                      " (a program that writes into its own code makes the CPU translate it "
                      "again and again): stopped";
            return Outcome::fault;
        default:
            break;
    }
    if (err != UC_ERR_OK) {
        s.fault = std::string(uc_strerror(err)) + " at " + s.where();
    } else {
        s.fault = "the CPU halted at " + s.where();
    }
    return Outcome::fault;
}

uint8_t X86Cpu::exit_status() const {
    return state_->status;
}

const std::string& X86Cpu::fault() const {
    return state_->fault;
}

}  // namespace cpu
