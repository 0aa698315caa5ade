// Selecting the item that is already selected draws it again: a row spoilt between two keys
// comes back whole.
#include <gtest/gtest.h>

#include <string>

#include "form_fixture.h"
#include "pcmodel/keyboard_layout.h"
#include "pcmodel/pc.h"

namespace {

using form_test::Typist;
namespace key = pcmodel::key;

struct RedrawCase {
    const char* what;
    uint16_t select;  // the key that selects the item
    uint16_t again;   // the key pressed while it is selected
    int row;
    int from, to;  // the columns the item's looks cover
    int16_t item;
};

TEST(Redraw, SelectingTheSelectedItemDrawsItAgain) {
    const RedrawCase cases[] = {
        {"PgUp on Words-per-Minute", key::page_up, key::page_up, 8, 14, 59, 3},
        {"PgDn on Save only", key::page_down, key::page_down, 20, 14, 35, 13},
        {"W on Words-per-Minute", key::page_up, 0x1157, 8, 14, 59, 3},
        {"B on Biggest macro file size", 0x3042, 0x3062, 18, 14, 59, 12},
    };
    for (const RedrawCase& c : cases) {
        pcmodel::Pc pc;
        std::string drawn, after;
        Typist typist({
            {c.select, {}},
            {c.again,
             [&](pcmodel::Pc& p) {
                 drawn = form_test::row_text(p, c.row, 13, 60);
                 for (int col = 13; col <= 60; ++col) {
                     p.memory().write16(screen.video_seg,
                                        static_cast<uint16_t>((c.row * 80 + col) * 2), 0x0758);
                 }
             }},
            {0, [&](pcmodel::Pc& p) { after = form_test::row_text(p, c.row, 13, 60); }},
        });
        form_test::run_program(pc, nullptr, typist);
        const auto cols = [&](const std::string& text) {
            return text.substr(static_cast<size_t>(c.from - 13),
                               static_cast<size_t>(c.to - c.from + 1));
        };
        EXPECT_EQ(cols(after), cols(drawn)) << c.what;
        EXPECT_EQ(current_item, c.item) << c.what;
    }
}

}  // namespace
