// Native: the prompts before programming, the usage text and the "NOT updated" ending, as a
// person at a console, a person who is not there and a calling program meet them.
#include "ExpectedOutput.h"
#include "NativePlatform.h"
#include "console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using flash::ean_words;
using flash_test::platform_state;

// Printed as 16 hex digits, the high word then the low word, this is the EAN 0007300099001237 that
// the verbose case expects.
constexpr ean_words gateway{0x00073000, 0x99001237};

using flash_expected::not_updated;
using flash_expected::not_updated_unattended;
using flash_expected::space_prompt;
using flash_expected::warning;

// The int flags are off at 0. keys go to the console when one is attached and to standard input
// otherwise. declined means confirm_programming must return false. beeps is 0 or 3.
struct confirm_case {
    const char* name;
    ean_words card;
    ean_words image;
    int verbose = 0, ask = 0, dont_ask = 0, unattended = 0;
    bool console = false;
    const char* keys; // console keys, or standard input when there is no console
    std::string output;
    int beeps = 0;
    bool declined = false;
};

// clang-format off
const confirm_case confirm_cases[] = {
    {.name = "SameEanAsksNothing", .card = gateway, .image = gateway, .console = true, .keys = "",
     .output = ""},
    {.name = "SameEanVerbose", .card = gateway, .image = gateway, .verbose = 1, .console = true,
     .keys = "",
     .output = "Hardware says EAN      0007300099001237\n"
               "whereas the image says 0007300099001237\n"},
    {.name = "OtherEanUpperCaseG", .card = gateway, .image = {0x00073000, 0x99002005},
     .console = true, .keys = "G", .output = warning, .beeps = 3},
    {.name = "OtherEanLowerCaseG", .card = gateway, .image = {0x00073000, 0x99002005},
     .console = true, .keys = "g", .output = warning, .beeps = 3, .declined = true},
    {.name = "OtherEanNoConsoleNoInput", .card = gateway, .image = {0x00073000, 0x99002005},
     .keys = "", .output = warning, .beeps = 3, .declined = true},
    {.name = "OtherEanNoConsoleInputG", .card = gateway, .image = {0x00073000, 0x99002005},
     .keys = "G", .output = warning, .beeps = 3},
    {.name = "ImageWithoutEanTag", .card = gateway, .image = {0xFFFFFFFF, 0xFFFFFFFF},
     .console = true, .keys = "x", .output = warning, .beeps = 3, .declined = true},
    {.name = "ZeroLoWordNeverMatches", .card = {0x00073000, 0}, .image = {0x00073000, 0},
     .console = true, .keys = "G", .output = warning, .beeps = 3},
    {.name = "OneWordDiffers", .card = gateway, .image = {0x00073001, 0x99001237}, .console = true,
     .keys = "G", .output = warning, .beeps = 3},
    {.name = "DontAskSkipsWarning", .card = gateway, .image = {1, 2}, .dont_ask = 1,
     .console = true, .keys = "", .output = ""},
    {.name = "UnattendedSkipsWarning", .card = gateway, .image = {1, 2}, .unattended = 1,
     .console = true, .keys = "", .output = ""},
    {.name = "AskSpace", .card = gateway, .image = gateway, .ask = 1, .console = true, .keys = " ",
     .output = space_prompt},
    {.name = "AskOtherKey", .card = gateway, .image = gateway, .ask = 1, .console = true,
     .keys = "\r", .output = space_prompt, .declined = true},
    {.name = "WarningThenAsk", .card = gateway, .image = {1, 2}, .ask = 1, .console = true,
     .keys = "G ", .output = warning + space_prompt, .beeps = 3},
    {.name = "WarningDeclinedAsksNoMore", .card = gateway, .image = {1, 2}, .ask = 1,
     .console = true, .keys = "x ", .output = warning, .beeps = 3, .declined = true},
    {.name = "WarningThenAskDeclined", .card = gateway, .image = {1, 2}, .ask = 1, .console = true,
     .keys = "Gq", .output = warning + space_prompt, .beeps = 3, .declined = true},
    {.name = "AskWithDontAskAfterIt", .card = gateway, .image = {1, 2}, .dont_ask = 1,
     .console = true, .keys = "", .output = ""},
    {.name = "AskNoConsoleEndOfInput", .card = gateway, .image = gateway, .ask = 1, .keys = "",
     .output = space_prompt, .declined = true},
};
// clang-format on

class Confirmation : public ::testing::TestWithParam<confirm_case> {
protected:
    // The platform is reset first, so the recorded output, input and beeps come from this case
    // alone.
    void SetUp() override { flash_test::reset_platform(); }
};

TEST_P(Confirmation, AsksWhatTheCaseCallsFor) {
    const confirm_case& c = GetParam();
    // settings are value-initialized first so that flags from an earlier test do not carry over;
    // only these four are set.
    flash::settings = {};
    flash::settings.verbose = c.verbose;
    flash::settings.ask = c.ask;
    flash::settings.dont_ask = c.dont_ask;
    flash::settings.unattended = c.unattended;
    // Without a console, OtherEanNoConsoleInputG reads its "G" from standard input.
    platform_state().console_attached = c.console;
    (c.console ? platform_state().console_keys : platform_state().standard_input) = c.keys;

    // By the cases, a matching EAN asks nothing unless ask is set. A differing EAN, or one with a
    // zero low word, warns, beeps three times and goes on only after an uppercase "G". dont_ask or
    // unattended skips the warning, and a declined warning skips the space prompt.
    EXPECT_EQ(flash::confirm_programming(c.card, c.image), !c.declined);
    EXPECT_EQ(flash_test::captured_output(), c.output);
    // This is an ASSERT, so the indexed checks below never read past the recorded beeps.
    ASSERT_EQ(platform_state().beeps.size(), static_cast<std::size_t>(c.beeps));
    if (c.beeps == 3) {
        // The three beeps must come in exactly this order with these pairs of values.
        EXPECT_EQ(platform_state().beeps[0], std::make_pair(440u, 200u));
        EXPECT_EQ(platform_state().beeps[1], std::make_pair(554u, 200u));
        EXPECT_EQ(platform_state().beeps[2], std::make_pair(659u, 200u));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Confirmation, ::testing::ValuesIn(confirm_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class Ending : public ::testing::Test {
protected:
    void SetUp() override {
        // Both are reset so that each ending test starts with no input, no output and default
        // settings.
        flash_test::reset_platform();
        flash::settings = {};
    }
};

TEST_F(Ending, WaitsForOneCharacterOfInput) {
    // A single read takes only the "\n" and leaves "more", which shows that end_not_updated waits
    // for exactly one character and returns its argument.
    platform_state().standard_input = "\nmore";
    EXPECT_EQ(flash::end_not_updated(1), 1);
    EXPECT_EQ(flash_test::captured_output(), not_updated);
    EXPECT_EQ(platform_state().input_reads, 1);
    EXPECT_EQ(platform_state().standard_input, "more");
}

TEST_F(Ending, EndOfInputEndsAtOnce) {
    // Standard input is empty, so the one read meets its end and the call returns at once.
    EXPECT_EQ(flash::end_not_updated(1), 1);
    EXPECT_EQ(platform_state().input_reads, 1);
}

TEST_F(Ending, UnattendedReadsNothing) {
    // Unattended prints its own text and reads no input at all.
    flash::settings.unattended = 1;
    EXPECT_EQ(flash::end_not_updated(1), 1);
    EXPECT_EQ(flash_test::captured_output(), not_updated_unattended);
    EXPECT_EQ(platform_state().input_reads, 0);
}

using flash_expected::banner;
using flash_expected::usage_text;

// keys_left is what console_keys must still hold after the run.
struct usage_case {
    const char* name;
    std::vector<std::string> arguments;
    bool console;
    const char* keys;
    std::string output;
    std::string keys_left;
};

// clang-format off
const usage_case usage_cases[] = {
    {"NoArgumentsWaitsForAKey", {}, true, "k", banner + usage_text + "Press any key to quit.", "k"},
    {"NoConsoleEndsAtOnce", {}, false, "", banner + usage_text + "Press any key to quit.", ""},
    {"UnattendedEndsAtOnce", {"-unattended"}, true, "", banner + usage_text, ""},
    {"AskWithUnattended", {"-ask", "-unattended", "x.img"}, true, "", banner + usage_text, ""},
    {"DeviceOutOfRange", {"-C128", "x.img"}, true, "k", banner + usage_text + "Press any key to quit.",
     "k"},
    {"PathTooLong", {std::string(512, 'p')}, true, "",
     banner + "Error: The file name is longer than 511 characters; it is refused.\n", ""},
};
// clang-format on

class Usage : public ::testing::TestWithParam<usage_case> {};

TEST_P(Usage, EndsWithExitCodeOne) {
    const usage_case& c = GetParam();
    flash_test::reset_platform();
    platform_state().console_attached = c.console;
    platform_state().console_keys = c.keys;
    // Argument zero is the program's own path, and each case's arguments follow it.
    std::vector<std::string> arguments{"D:\\bin\\vessa_flash.exe"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // Every usage case exits with 1, including a 512-character file name, which is refused before
    // any usage text.
    EXPECT_EQ(flash_test::run_program(arguments), 1);
    EXPECT_EQ(flash_test::captured_output(), c.output);
    // The key that ended the wait is left for the console, as it was found.
    EXPECT_EQ(platform_state().console_keys, c.keys_left);
    // Waiting for a key must not count as reading one, even when "k" ended the wait.
    EXPECT_EQ(platform_state().keys_read, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Usage, ::testing::ValuesIn(usage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
