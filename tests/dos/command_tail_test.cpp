#include "dos/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TailCase {
    const char* name;
    std::string tail;  // as DOS leaves it: length byte, then the text and a return
    std::vector<std::string> args;
};

void PrintTo(const TailCase& c, std::ostream* os) {
    *os << c.name;
}

std::string dos_tail(const std::string& text) {
    return std::string(1, static_cast<char>(text.size())) + text + "\r";
}

class CommandTail : public testing::TestWithParam<TailCase> {};

TEST_P(CommandTail, SplitsAsTheDosRuntimeDoes) {
    const TailCase& c = GetParam();
    std::vector<uint8_t> psp(128, 0xEE);  // PSP:0080 to PSP:00FF
    std::copy(c.tail.begin(), c.tail.end(), psp.begin());
    char* args[MAX_TAIL_ARGUMENTS + 1];
    const int16_t count = split_command_tail(psp.data(), args);
    std::vector<std::string> got(args, args + count);
    EXPECT_EQ(got, c.args);
    EXPECT_EQ(args[count], nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, CommandTail,
    testing::Values(TailCase{"empty", dos_tail(""), {}},
                    TailCase{"engine_argument", dos_tail(" @AKAA:AABA"), {"@AKAA:AABA"}},
                    TailCase{"blanks_and_tabs", dos_tail(" \t a  b\tc \t"), {"a", "b", "c"}},
                    TailCase{"no_quoting", dos_tail(" \"a b\""), {"\"a", "b\""}},
                    // A return before the length ends the text; so does the length before a return.
                    TailCase{"return_before_length", std::string("\x08 ab\r cd"), {"ab"}},
                    TailCase{"length_before_return", std::string("\x03 ab cd\r"), {"ab"}},
                    TailCase{
                        "longest_tail", dos_tail(std::string(126, 'x')), {std::string(126, 'x')}},
                    // A length byte beyond the tail area reads no further than its 126 characters.
                    TailCase{"length_past_tail_area",
                             std::string("\xFF") + std::string(127, 'y'),
                             {std::string(126, 'y')}},
                    TailCase{"most_arguments", dos_tail([] {
                                 std::string many;
                                 for (int i = 0; i < 63; ++i) many += " z";
                                 return many;
                             }()),
                             std::vector<std::string>(63, "z")}),
    [](const testing::TestParamInfo<TailCase>& param) { return std::string(param.param.name); });

}  // namespace
