// Calls the simulated engine as setup does: a far call to its entry with the register
// image, buffers in setup's data segment of the PC model's memory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/operations.h"
#include "pcmodel/pc.h"
#include "platform/bios_data.h"
#include "enginehost/hosted_engine.h"
#include "support/pc_support.h"

namespace enginetest {

constexpr machine::FarAddress ENTRY{0x0A00, 0x0010};
constexpr uint16_t DS = pcmodel::DATA_SEGMENT;
constexpr uint16_t BUF = 0x0400;  // a buffer in setup's data segment
constexpr uint64_t MS = 1'000'000;

inline uint32_t call(pcmodel::Pc& pc, uint16_t code, uint16_t a = 0, uint16_t b = 0,
                     uint16_t c = 0) {
    machine::Registers r{a, code, b, c, 0};
    pc.far_call(ENTRY, r);
    return uint32_t{r.dx} << 16 | r.ax;
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc.set_host(&host);
        engine.record_calls(true);
        engine.record_sounds(true);
    }

    void attach() {
        engine.install();
        call(ENG_ATTACH, DS, 256, pcmodel::CODE_SEGMENT);
    }
    uint32_t call(uint16_t code, uint16_t a = 0, uint16_t b = 0, uint16_t c = 0) {
        return enginetest::call(pc, code, a, b, c);
    }
    uint16_t ax(uint16_t code, uint16_t a = 0, uint16_t b = 0, uint16_t c = 0) {
        return static_cast<uint16_t>(call(code, a, b, c));
    }
    void preset(std::string_view name, std::string_view value) {
        std::string error;
        ASSERT_TRUE(engine.preset(name, value, error)) << name << '=' << value << ": " << error;
    }

    uint8_t byte_at(uint16_t offset) const { return pc.memory().read8(DS, offset); }
    uint16_t word_at(uint16_t offset) const { return pc.memory().read16(DS, offset); }
    void put_word(uint16_t offset, uint16_t v) { pc.memory().write16(DS, offset, v); }
    void put_text(uint16_t offset, std::string_view text) {
        for (size_t i = 0; i < text.size(); ++i) {
            pc.memory().write8(DS, static_cast<uint16_t>(offset + i),
                               static_cast<uint8_t>(text[i]));
        }
        pc.memory().write8(DS, static_cast<uint16_t>(offset + text.size()), 0);
    }
    std::string text_at(uint16_t offset, size_t limit = 80) const {
        std::string out;
        for (size_t i = 0; i < limit; ++i) {
            const uint8_t ch = byte_at(static_cast<uint16_t>(offset + i));
            if (ch == 0) break;
            out += static_cast<char>(ch);
        }
        return out;
    }
    void fill(uint16_t offset, size_t n, uint8_t v) {
        for (size_t i = 0; i < n; ++i) pc.memory().write8(DS, static_cast<uint16_t>(offset + i), v);
    }

    // Model time moves on in steps of a millisecond, so the timer ticks as it comes due.
    void pass_ms(uint64_t ms) {
        for (uint64_t i = 0; i < ms; ++i) pc.advance(MS);
    }
    void pass_to_ms(uint64_t at_ms) {
        while (pc.now_ns() < at_ms * MS) pc.advance(MS);
    }
    // The BIOS keyboard buffer, first key first, left in place.
    std::vector<uint16_t> typed() const {
        std::vector<uint16_t> keys;
        const auto& m = pc.memory();
        uint16_t at = m.read16(bios_data::segment, bios_data::keyboard_head);
        const uint16_t tail = m.read16(bios_data::segment, bios_data::keyboard_tail);
        while (at != tail) {
            keys.push_back(m.read16(bios_data::segment, at));
            at = static_cast<uint16_t>(at + 2);
            if (at >= bios_data::keyboard_buffer_end) at = bios_data::keyboard_buffer;
        }
        return keys;
    }

    // Takes the typed keys out of the buffer, as setup reads them.
    std::vector<uint16_t> take_typed() {
        std::vector<uint16_t> keys = typed();
        auto& m = pc.memory();
        m.write16(bios_data::segment, bios_data::keyboard_head,
                  m.read16(bios_data::segment, bios_data::keyboard_tail));
        return keys;
    }

    pcmodel::Pc pc;
    enginehost::HostedEngine engine{pc};
    support::LambdaHost host;
};

// A folder of its own for each test, removed afterwards. One level only: a parameterised
// test's names hold '/', which would make a parent folder that nothing removes.
class TempDir {
  public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "tpk-engine-" + std::to_string(::getpid()) + "-" +
                           info->test_suite_name() + "-" + info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

}  // namespace enginetest
