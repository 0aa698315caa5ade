// The proof that the DOS build behaves as the host build: every scenario runs twice through
// tapikeyer-headless, once on the host core and once as TPKSETUP.COM on the PC model's x86
// CPU, and every dump must be byte for byte the same. The .COMs with a seam broken on purpose
// must each fail at least one scenario.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cpu/dos_program.h"
#include "cpu/psp.h"
#include "pcmodel/pc.h"
#include "pcmodel/profiles.h"
#include "support/headless_run.h"

namespace {

struct Scenario {
    const char* name;
    const char* keys;
    std::vector<std::string> engine_settings;  // --engine-set values; the scenario then needs it
};

// The screens the headless tests go through: the editors, key capture, the test screen and
// the three endings.
const Scenario scenarios[] = {
    {"form_as_it_starts", "", {}},
    {"selection_moves", "Down Down Tab PgDn Right Up S-Tab PgUp", {}},
    {"number_editor", "PgUp \"7\" Enter", {}},
    {"number_editor_refuses", "\"F\" Space \"16001\" Enter", {}},
    {"decimal_editor", "\"L\" Space \"2.7\" Enter \"A\" Space \"3.9\" Enter", {}},
    {"name_editor", "\"N\" Space \"abc\" Enter \"M\" Space \";,-\" Enter", {}},
    {"directory_editor", "\"D\" Space \"D:\\\\K\" Enter", {}},
    {"choices_stepped", "Space \"+\" Down \"-\" \"P\" \"N\" \"H\" \"N\" \"B\" \"+\"", {}},
    {"esc_brings_the_start_value_back", "PgUp \"45\" Enter Up Esc", {}},
    {"engine_hotkeys", "C-a C-l C-s", {}},
    {"key_capture", "\"c\" \"a\" \"s\"", {}},
    {"key_capture_on_switches", "\"c\" cap:16 cap:32", {"keys=1", "interface=1"}},
    {"test_screen", "\"T\" \"e\" \"t\" elem:6 wait:300 elem:0 \"a\" Esc", {}},
    {"auto_space_blinks", "wait:2000", {"status=1"}},
    {"save_only", "\"S\"", {}},
    {"run", "\"R\"", {}},
    {"quit", "\"Q\"", {}},
};

struct Case {
    const Scenario* scenario;
    const char* machine;
    bool engine;

    std::string name() const {
        std::string out = std::string(scenario->name) + "_on_" + machine +
                          (engine ? "_with_the_engine" : "_unlinked");
        for (char& ch : out) {
            if (ch == '-') ch = '_';
        }
        return out;
    }
};

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (const Scenario& s : scenarios) {
        for (const char* machine : {"vga", "ega", "cga", "cga-at", "cga-co", "mda", "cga40"}) {
            pcmodel::Profile known;
            if (!pcmodel::profile_from_name(machine, known)) continue;
            cases.push_back({&s, machine, true});
            if (s.engine_settings.empty()) cases.push_back({&s, machine, false});
        }
    }
    return cases;
}

std::vector<std::string> arguments(const Case& c, const std::string& program) {
    std::vector<std::string> args{"--machine", c.machine, "--keys", c.scenario->keys};
    if (!program.empty()) args.insert(args.begin(), {"--program", program});
    if (c.engine) {
        for (const std::string& setting : c.scenario->engine_settings) {
            args.insert(args.end(), {"--engine-set", setting});
        }
        args.insert(args.end(), {"--dump", "screen,attrs,cursor,state,trace,settings"});
    } else {
        args.insert(args.end(), {"--engine", "none", "--dump", "screen,attrs,cursor,state,trace"});
    }
    return args;
}

std::string com(const char* name) {
    return std::string(TAPIKEYER_DOS_DIR) + "/" + name + ".COM";
}

// The first dump (or the exit status or the messages) in which the two runs differ; empty
// when they do not.
std::string first_difference(const support::HeadlessRun& host, const support::HeadlessRun& dos) {
    if (host.status != dos.status) {
        return "exit status " + std::to_string(host.status) + " vs " + std::to_string(dos.status);
    }
    if (host.err != dos.err) return "messages\n" + host.err + "---\n" + dos.err;
    if (host.dumps.size() != dos.dumps.size()) return "the dumps printed";
    for (const auto& [name, text] : host.dumps) {
        const auto other = dos.dumps.find(name);
        if (other == dos.dumps.end() || other->second != text) return name;
    }
    return "";
}

class Differential : public testing::TestWithParam<Case> {};

TEST_P(Differential, DosBuildShowsWhatTheHostBuildShows) {
    const Case& c = GetParam();
    const support::HeadlessRun host = support::run_headless(arguments(c, ""));
    const support::HeadlessRun dos = support::run_headless(arguments(c, com("TPKSETUP")));
    ASSERT_EQ(host.status, 0) << host.err;
    const std::string differs = first_difference(host, dos);
    EXPECT_EQ(differs, "") << support::command_line(arguments(c, com("TPKSETUP"))) << '\n'
                           << "--- host build\n"
                           << host.out << "--- DOS build\n"
                           << dos.out << dos.err;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Differential, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<Case>& param_info) {
                             return param_info.param.name();
                         });

// The PSP shares its 4 KiB page with the program's first code: the program reads its command
// tail there and writes nothing (a store into a page that holds code makes the x86 CPU
// translate that code again).
TEST(DosBuild, LeavesThePspAsDosFilledIt) {
    class StopAtTheWait : public pcmodel::Host {
        void keyboard_idle(pcmodel::Pc& pc) override {
            if (pc.waiting()) pc.request_stop();
        }
    } host;
    pcmodel::Pc pc;
    pc.set_host(&host);
    cpu::DosProgram program;
    std::string error;
    ASSERT_TRUE(program.open(com("TPKSETUP"), error)) << error;
    ASSERT_TRUE(program.load(pc, {"/no-such", "option\targs"}, error)) << error;
    std::array<uint8_t, 256> psp{};
    for (uint16_t i = 0; i < psp.size(); ++i) psp[i] = pc.memory().read8(cpu::PSP_SEGMENT, i);
    std::string fault;
    program.run(pc, fault);
    EXPECT_EQ(fault, "");
    for (uint16_t i = 0; i < psp.size(); ++i)
        EXPECT_EQ(pc.memory().read8(cpu::PSP_SEGMENT, i), psp[i]) << "PSP:" << std::hex << i;
}

class BrokenSeam : public testing::TestWithParam<const char*> {};

// Every scenario once, each on the next machine and with the engine, then every case: a broken
// seam is mostly caught in the first round, and any case may catch it.
std::vector<Case> search_order() {
    const std::vector<Case> cases = all_cases();
    std::vector<Case> order;
    const char* const machines[] = {"vga", "ega", "cga", "cga-at", "cga-co", "mda", "cga40"};
    size_t next = 0;
    for (const Scenario& s : scenarios) {
        order.push_back({&s, machines[next++ % std::size(machines)], true});
    }
    order.insert(order.end(), cases.begin(), cases.end());
    return order;
}

// Goes through the scenarios until one differs.
TEST_P(BrokenSeam, FailsAScenario) {
    std::string caught;
    for (const Case& c : search_order()) {
        const support::HeadlessRun host = support::run_headless(arguments(c, ""));
        const support::HeadlessRun dos = support::run_headless(arguments(c, com(GetParam())));
        const std::string differs = first_difference(host, dos);
        if (!differs.empty()) {
            caught = c.name() + " (" + differs.substr(0, differs.find('\n')) + ")";
            break;
        }
    }
    EXPECT_NE(caught, "") << GetParam() << " passes every scenario";
    RecordProperty("caught_by", caught);
    std::cout << GetParam() << " is caught by " << caught << '\n';
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenSeam, testing::Values("FAULT_ZF", "FAULT_PORT", "FAULT_DX"),
                         [](const testing::TestParamInfo<const char*>& param_info) {
                             return std::string(param_info.param);
                         });

}  // namespace
