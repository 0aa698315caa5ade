/*
 * Checks how the program links to an engine by far call and what its calls carry, on a modelled
 * PC. A test writes signature bytes into the model's memory, sets a handler at the entry address,
 * calls engine_attach or engine_call, and reads the far calls the model recorded. These functions
 * take no machine as an argument, so a Pc must be activated first. The gate is global state that
 * outlives a Pc, so it is reset for each test and each fresh machine.
 */
#include "engine/gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/operations.h"
#include "pcmodel/pc.h"
#include "support/pc_support.h"

namespace {

using pcmodel::Pc;
using pcmodel::Profile;

// The offset is not 0, so the signature's place at 3000:0000 and the entry at 3000:0010 are
// separate addresses, and a check at the wrong one shows.
constexpr uint16_t ENGINE_SEGMENT = 0x3000;
constexpr uint16_t ENGINE_OFFSET = 0x0010;

// Stops at the terminating zero without writing it, so an empty string leaves memory as it was.
void write_bytes(Pc& pc, uint16_t segment, uint16_t offset, const char* bytes) {
    for (uint16_t i = 0; bytes[i] != '\0'; ++i) {
        pc.memory().write8(segment, static_cast<uint16_t>(offset + i),
                           static_cast<uint8_t>(bytes[i]));
    }
}

bool gate_is(machine::FarAddress target) {
    return engine_gate.segment == target.segment && engine_gate.offset == target.offset;
}

class EngineGate : public ::testing::Test {
  protected:
    void SetUp() override {
        pc.activate();
        reset_engine_gate();
    }
    Pc pc{Profile::vga};
};

// When offset is 0 both strings go to the same address and the later one wins, so such a case
// leaves at_entry empty.
struct AttachCase {
    const char* what;
    uint16_t segment;
    uint16_t offset;
    const char* at_segment_start;  // bytes at segment:0000
    const char* at_entry;          // bytes at segment:offset
    bool linked;
};

// The three cases with one wrong byte put a full RVT at the entry, so a check that looked there
// instead would link and fail the case.
TEST_F(EngineGate, AttachChecksTheSignatureAtTheStartOfTheSegment) {
    const AttachCase cases[] = {
        {"signature at 0", ENGINE_SEGMENT, ENGINE_OFFSET, "RVT", "", true},
        {"signature only at the entry", ENGINE_SEGMENT, ENGINE_OFFSET, "", "RVT", false},
        {"first byte differs", ENGINE_SEGMENT, ENGINE_OFFSET, "XVT", "RVT", false},
        {"second byte differs", ENGINE_SEGMENT, ENGINE_OFFSET, "RXT", "RVT", false},
        {"third byte differs", ENGINE_SEGMENT, ENGINE_OFFSET, "RVX", "RVT", false},
        {"small letters", ENGINE_SEGMENT, ENGINE_OFFSET, "rvt", "", false},
        {"shifted by one", ENGINE_SEGMENT, ENGINE_OFFSET, " RVT", "", false},
        {"0:0 is refused before the check", 0, 0, "RVT", "", false},
        {"segment only", ENGINE_SEGMENT, 0, "RVT", "", true},
        {"segment only, no signature", ENGINE_SEGMENT, 0, "", "", false},
        {"offset only", 0, 0x0100, "RVT", "", true},
        {"offset only, no signature", 0, 0x0100, "", "", false},
    };
    for (const AttachCase& c : cases) {
        // A machine of its own for each case keeps signature bytes of an earlier case from linking
        // a later one.
        Pc fresh(Profile::vga);
        fresh.activate();
        reset_engine_gate();
        write_bytes(fresh, c.segment, 0, c.at_segment_start);
        write_bytes(fresh, c.segment, c.offset, c.at_entry);
        // Set for the refused cases too: a call made by mistake would then return 0x1234 rather
        // than the expected 0.
        fresh.set_far_handler({c.segment, c.offset}, [](machine::Registers& r) {
            r.ax = 0x1234;
            r.dx = 0x5678;
        });
        const int16_t result = engine_attach(c.segment, c.offset, 256);
        if (c.linked) {
            EXPECT_EQ(result, 0x1234) << c.what;
            EXPECT_TRUE(gate_is({c.segment, c.offset})) << c.what;
            ASSERT_EQ(fresh.far_calls().size(), 1u) << c.what;
            const pcmodel::FarCall& call = fresh.far_calls()[0];
            // BX carries the operation; attach adds the data segment in AX, the caller's further
            // word in CX and the code segment in DX. The handler's DX of 0x5678 has no place in
            // the 16-bit result.
            EXPECT_EQ(call.in.bx, ENG_ATTACH) << c.what;
            EXPECT_EQ(call.in.ax, machine::data_segment()) << c.what;
            EXPECT_EQ(call.in.cx, 256) << c.what;
            EXPECT_EQ(call.in.dx, machine::code_segment()) << c.what;
        } else {
            EXPECT_EQ(result, 0) << c.what;
            EXPECT_TRUE(gate_is(machine::far_return_stub())) << c.what;
            EXPECT_TRUE(fresh.far_calls().empty()) << c.what;
        }
    }
}

TEST_F(EngineGate, AttachPassesTheFurtherWordAndReturnsTheEnginesAx) {
    write_bytes(pc, ENGINE_SEGMENT, 0, "RVT");
    pc.set_far_handler({ENGINE_SEGMENT, ENGINE_OFFSET},
                       [](machine::Registers& r) { r.ax = static_cast<uint16_t>(-2); });
    EXPECT_EQ(engine_attach(ENGINE_SEGMENT, ENGINE_OFFSET, 0xBEEF), -2);
    EXPECT_EQ(pc.far_calls().at(0).in.cx, 0xBEEF);
}

// The signature decides the link, not the answer to attach. A 0 alone therefore cannot tell a
// refusal from an engine that answered 0; the gate can.
TEST_F(EngineGate, AnEngineThatAnswersAttachWithZeroStillGetsEveryLaterCall) {
    write_bytes(pc, ENGINE_SEGMENT, 0, "RVT");
    std::vector<uint16_t> codes;
    pc.set_far_handler({ENGINE_SEGMENT, ENGINE_OFFSET}, [&](machine::Registers& r) {
        codes.push_back(r.bx);
        r.ax = r.bx == ENG_ATTACH ? 0 : 0x4242;
        r.dx = 0x0101;
    });
    EXPECT_EQ(engine_attach(ENGINE_SEGMENT, ENGINE_OFFSET, 256), 0);
    EXPECT_TRUE(gate_is({ENGINE_SEGMENT, ENGINE_OFFSET}));
    // DX is the high half and AX the low: 0x0101 and 0x4242 make 0x01014242.
    EXPECT_EQ(engine_call(ENG_GET_WPM), 0x01014242u);
    EXPECT_EQ(codes, (std::vector<uint16_t>{ENG_ATTACH, ENG_GET_WPM}));
}

TEST_F(EngineGate, LinkedCallsCarryTheRegisterImageAndAnswerDxAx) {
    write_bytes(pc, ENGINE_SEGMENT, 0, "RVT");
    pc.set_far_handler({ENGINE_SEGMENT, ENGINE_OFFSET}, [](machine::Registers& r) {
        if (r.bx == ENG_GET_ELEMENT_PTR) {
            r.ax = 0x0123;
            r.dx = 0x4567;
        }
    });
    engine_attach(ENGINE_SEGMENT, ENGINE_OFFSET, 256);
    EXPECT_EQ(engine_call(ENG_GET_ELEMENT_PTR), 0x45670123u);
    // The words after the code go to AX, CX and DX in that order; BX is taken by the code.
    engine_call(ENG_SET_SWITCHES, 0x0A0B, 0x0C0D, 0x0E0F);
    const pcmodel::FarCall& call = pc.far_calls().back();
    EXPECT_EQ(call.in.bx, ENG_SET_SWITCHES);
    EXPECT_EQ(call.in.ax, 0x0A0B);
    EXPECT_EQ(call.in.cx, 0x0C0D);
    EXPECT_EQ(call.in.dx, 0x0E0F);
}

// Kept by hand: a new operation is covered by the unlinked test only once it is added here.
constexpr uint16_t all_operations[] = {
    ENG_VERSION,
    ENG_ATTACH,
    ENG_CAPTURE_BEGIN,
    ENG_CAPTURE_END,
    ENG_SOUND_OPEN,
    ENG_SOUND_CLOSE,
    ENG_SYNC,
    ENG_FLUSH,
    ENG_PLAY_CODE,
    ENG_SET_SWITCHES,
    ENG_GET_SWITCHES,
    ENG_SET_KEYMAP,
    ENG_GET_KEYMAP,
    ENG_CAPTURE_KEY,
    ENG_SET_WPM,
    ENG_GET_WPM,
    ENG_SET_TONE,
    ENG_GET_TONE,
    ENG_SET_LETTER_TIMEOUT,
    ENG_GET_LETTER_TIMEOUT,
    ENG_SET_SPACE_TIMEOUT,
    ENG_GET_SPACE_TIMEOUT,
    ENG_GET_DIRECTORY,
    ENG_SET_PROGRAM_PATH,
    ENG_GET_PROGRAM_NAME,
    ENG_SET_MACRO_PATH,
    ENG_GET_MACRO_NAME,
    ENG_HELP_ON,
    ENG_HELP_OFF,
    ENG_GET_HELP,
    ENG_DISCARD,
    ENG_SAVE_RETRY,
    ENG_SAVE,
    ENG_SNAPSHOT,
    ENG_GET_DISPLAY,
    ENG_KEY_TO_CODE,
    ENG_GET_ELEMENT_PTR,
    ENG_SET_MACRO_LIMIT,
    ENG_GET_MACRO_LIMIT,
    ENG_HOTKEY_L,
    ENG_HOTKEY_S,
    ENG_HOTKEY_A,
    ENG_GET_STATUS,
};

// The stub returns with the registers untouched, so the first word is still in AX and the third in
// DX, giving 0x33331111, while the second, in CX, is lost. Left-out words are 0, hence the answer
// 0.
TEST_F(EngineGate, UnlinkedEveryOperationAnswersItsFirstAndThirdWords) {
    for (uint16_t code : all_operations) {
        EXPECT_EQ(engine_call(code, 0x1111, 0x2222, 0x3333), 0x33331111u) << "code " << code;
        EXPECT_EQ(engine_call(code), 0u) << "code " << code;
        const pcmodel::FarCall& call = pc.far_calls().back();
        EXPECT_EQ(call.target.segment, machine::far_return_stub().segment) << "code " << code;
        EXPECT_EQ(call.target.offset, machine::far_return_stub().offset) << "code " << code;
        EXPECT_EQ(call.in.bx, code);
    }
}

TEST_F(EngineGate, UnlinkedKeyToCodeEchoesTheKeyWord) {
    for (uint16_t key : {0x1E61, 0x4800, 0x0000, 0xFFFF}) {
        EXPECT_EQ(engine_call(ENG_KEY_TO_CODE, key) & 0xFFFF, key) << "key " << support::hex4(key);
    }
}

// The second attach fails on the signature, the third on the address 0:0; neither may send the
// gate back to the stub.
TEST_F(EngineGate, ARefusedAttachLeavesALinkedGateAlone) {
    write_bytes(pc, ENGINE_SEGMENT, 0, "RVT");
    engine_attach(ENGINE_SEGMENT, ENGINE_OFFSET, 256);
    EXPECT_EQ(engine_attach(0x4000, 0x0010, 256), 0);  // no signature there
    EXPECT_EQ(engine_attach(0, 0, 256), 0);
    EXPECT_TRUE(gate_is({ENGINE_SEGMENT, ENGINE_OFFSET}));
}

TEST_F(EngineGate, TheTonesOpenPlayAndCloseTheirCode) {
    const struct {
        const char* name;
        void (*tone)();
        uint16_t code;
    } tones[] = {{"ok_tone", ok_tone, 7}, {"error_tone", error_tone, 115}};
    for (bool linked : {false, true}) {
        for (const auto& t : tones) {
            const std::string what = std::string(t.name) + (linked ? " linked" : " unlinked");
            Pc fresh(Profile::vga);
            fresh.activate();
            reset_engine_gate();
            if (linked) {
                write_bytes(fresh, ENGINE_SEGMENT, 0, "RVT");
                engine_attach(ENGINE_SEGMENT, ENGINE_OFFSET, 256);
            }
            // Attach is itself a recorded far call, so the tone's calls begin at index 1 when
            // linked and at 0 when not.
            const size_t before = fresh.far_calls().size();
            t.tone();
            std::vector<uint16_t> codes;
            for (size_t i = before; i < fresh.far_calls().size(); ++i) {
                const pcmodel::FarCall& call = fresh.far_calls()[i];
                codes.push_back(call.in.bx);
                EXPECT_TRUE(gate_is(call.target)) << what;
            }
            // ASSERT guards the index below: before + 1 is the play call, the middle one of three.
            ASSERT_EQ(codes,
                      (std::vector<uint16_t>{ENG_SOUND_OPEN, ENG_PLAY_CODE, ENG_SOUND_CLOSE}))
                << what;
            EXPECT_EQ(fresh.far_calls()[before + 1].in.ax, t.code) << what;
        }
    }
}

}  // namespace
