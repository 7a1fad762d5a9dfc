// Native: the command line as the programmer reads it into its settings.
#include "settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using flash::parse_result;
using flash::settings;

struct option_case {
    const char* name;
    std::vector<std::string> arguments; // after the program name
    // The expected outcome: ok, usage or path_too_long.
    parse_result result;
    // Expected fields (checked when the result is ok, and the image path also otherwise).
    std::string image_path;
    // These defaults are the settings' start values, so a case lists only what differs from them.
    int device_number = 0;
    int ask = 0, dont_ask = 0, unattended = 0, all_devices = 0, verbose = 0;
    int assert_ean = 0;
    std::uint32_t ean_hi = 0, ean_lo = 0;
    // 255 in all three words means no -vc was given; -vc sets them all to 0.
    std::uint32_t version = 255; // all three words
    int index_mode = 0, debug = 0, boot = 0, cvpro = 0, no_checksum = 0;
};

class OptionParsing : public ::testing::TestWithParam<option_case> {};

TEST_P(OptionParsing, FillsTheSettings) {
    const option_case& c = GetParam();
    // A first argument with a folder and .exe makes every case check program_name as well.
    std::vector<const char*> argv{"C:\\tools\\vessa_flash.exe"};
    for (const std::string& a : c.arguments) {
        // The pointers refer to strings in the static case table, which outlive the call.
        argv.push_back(a.c_str());
    }
    // The table shows these rules. The later of -ask and -dont_ask wins, and -ask with -unattended
    // is refused. Repeated flags add up. A -C or -assert_ean value with trailing characters is
    // ignored whole. Devices 0 to 127 are accepted, anything else refused. Options are
    // case-sensitive, unknown ones are ignored, and a later file replaces an earlier one.
    ASSERT_EQ(flash::parse_command_line(static_cast<int>(argv.size()), argv.data()), c.result);
    EXPECT_STREQ(settings.program_name, "vessa_flash");
    // The path is compared even on failure: a too-long path leaves it empty, and a usage error
    // keeps the last one read.
    EXPECT_EQ(settings.image_path, c.image_path);
    // On a refused command line, only the program name and the image path are checked.
    if (c.result != parse_result::ok) {
        return;
    }
    EXPECT_EQ(settings.device_number, c.device_number);
    EXPECT_EQ(settings.ask, c.ask);
    EXPECT_EQ(settings.dont_ask, c.dont_ask);
    EXPECT_EQ(settings.unattended, c.unattended);
    EXPECT_EQ(settings.all_devices, c.all_devices);
    EXPECT_EQ(settings.verbose, c.verbose);
    EXPECT_EQ(settings.assert_ean, c.assert_ean);
    EXPECT_EQ(settings.asserted_ean.hi, c.ean_hi);
    EXPECT_EQ(settings.asserted_ean.lo, c.ean_lo);
    EXPECT_EQ(settings.target_version.major, c.version);
    EXPECT_EQ(settings.target_version.minor, c.version);
    EXPECT_EQ(settings.target_version.build, c.version);
    EXPECT_EQ(settings.index_mode, c.index_mode);
    EXPECT_EQ(settings.debug, c.debug);
    EXPECT_EQ(settings.boot, c.boot);
    EXPECT_EQ(settings.cvpro_confirmed, c.cvpro);
    EXPECT_EQ(settings.no_checksum, c.no_checksum);
}

// 511 characters is the longest path kept, and 512 is refused.
const std::string long_path(511, 'p');
const std::string too_long_path(512, 'p');

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}
// The limit counts characters as Windows does, whatever their script: "\u0141" is one UTF-16
// unit in two bytes of UTF-8, "\u5f20" one in three, "\U0001F600" two in four.
const std::string long_polish_path = repeated("\u0141", 511);
const std::string too_long_polish_path = repeated("\u0141", 512);
// 511 of these characters take 1533 bytes and are still kept.
const std::string long_chinese_path = repeated("\u5f20", 511);
// 255 emoji make 510 UTF-16 units, and the trailing p brings the count to 511, the limit.
const std::string long_emoji_path = repeated("\U0001F600", 255) + "p";
// 256 emoji make 512 units, one over the limit.
const std::string too_long_emoji_path = repeated("\U0001F600", 256);

// clang-format off
const option_case option_cases[] = {
    {.name = "NoArguments", .arguments = {}, .result = parse_result::usage, .image_path = ""},
    {.name = "UnattendedAloneHasNoFile", .arguments = {"-unattended"},
     .result = parse_result::usage, .image_path = ""},
    {.name = "AskWithUnattended", .arguments = {"-ask", "-unattended", "x.img"},
     .result = parse_result::usage, .image_path = "x.img"},
    {.name = "UpdaterCommandLine", .arguments = {"-C3", "-vc", "C:\\Program Files\\VG730\\fw.img"},
     .result = parse_result::ok, .image_path = "C:\\Program Files\\VG730\\fw.img",
     .device_number = 3, .version = 0},
    {.name = "LaterFileReplacesEarlier", .arguments = {"a.img", "b.img"},
     .result = parse_result::ok, .image_path = "b.img"},
    {.name = "AskThenDontAsk", .arguments = {"-ask", "-dont_ask", "x.img"},
     .result = parse_result::ok, .image_path = "x.img", .dont_ask = 1},
    {.name = "DontAskThenAsk", .arguments = {"-dont_ask", "-ask", "x.img"},
     .result = parse_result::ok, .image_path = "x.img", .ask = 1},
    {.name = "CountsAddUp",
     .arguments = {"-v", "-v", "-all", "-all", "-unattended", "-unattended", "x"},
     .result = parse_result::ok, .image_path = "x", .unattended = 2, .all_devices = 2,
     .verbose = 2},
    {.name = "AssertedEan", .arguments = {"-assert_ean=73000!99002005", "x"},
     .result = parse_result::ok, .image_path = "x", .assert_ean = 1, .ean_hi = 0x73000,
     .ean_lo = 0x99002005},
    {.name = "AssertedEanWithPrefixAndBlank", .arguments = {"-assert_ean=0x73000! 99002005", "x"},
     .result = parse_result::ok, .image_path = "x", .assert_ean = 1, .ean_hi = 0x73000,
     .ean_lo = 0x99002005},
    {.name = "AssertedEanTrailingCharacterIgnored",
     .arguments = {"-assert_ean=73000!99002005x", "x"}, .result = parse_result::ok,
     .image_path = "x"},
    {.name = "AssertedEanWithoutSecondWordIgnored", .arguments = {"-assert_ean=73000", "x"},
     .result = parse_result::ok, .image_path = "x"},
    {.name = "DeviceTrailingCharacterIgnored", .arguments = {"-C3x", "x"},
     .result = parse_result::ok, .image_path = "x"},
    {.name = "DeviceNotANumberIgnored", .arguments = {"-Cx", "x"}, .result = parse_result::ok,
     .image_path = "x"},
    {.name = "BareCThenNumberIsTheFile", .arguments = {"-C", "3"}, .result = parse_result::ok,
     .image_path = "3"},
    {.name = "DeviceWithLeadingBlankAndSign", .arguments = {"-C +12", "x"},
     .result = parse_result::ok, .image_path = "x", .device_number = 12},
    {.name = "Device127", .arguments = {"-C127", "x"}, .result = parse_result::ok,
     .image_path = "x", .device_number = 127},
    {.name = "Device128Refused", .arguments = {"-C128", "x"}, .result = parse_result::usage,
     .image_path = "x"},
    {.name = "NegativeDeviceRefused", .arguments = {"-C-1", "x"}, .result = parse_result::usage,
     .image_path = "x"},
    {.name = "HugeDeviceRefused", .arguments = {"-C99999999999999999999", "x"},
     .result = parse_result::usage, .image_path = "x"},
    {.name = "VersionCheck", .arguments = {"-vc", "x"}, .result = parse_result::ok,
     .image_path = "x", .version = 0},
    {.name = "Flags", .arguments = {"-index", "-debug", "-boot", "-cvpro", "-nocs", "x"},
     .result = parse_result::ok, .image_path = "x", .index_mode = 1, .debug = 1, .boot = 1,
     .cvpro = 1, .no_checksum = 1},
    {.name = "CaseMatters", .arguments = {"-V", "-ALL", "-Debug", "x"}, .result = parse_result::ok,
     .image_path = "x"},
    {.name = "UnknownOptionIgnored", .arguments = {"-foo", "x"}, .result = parse_result::ok,
     .image_path = "x"},
    {.name = "LongestPathKept", .arguments = {long_path}, .result = parse_result::ok,
     .image_path = long_path},
    {.name = "TooLongPathRefused", .arguments = {too_long_path},
     .result = parse_result::path_too_long, .image_path = ""},
    {.name = "TooLongPathReplacedByLaterOne", .arguments = {too_long_path, "y.img"},
     .result = parse_result::ok, .image_path = "y.img"},
    {.name = "UserFolderInPolish",
     .arguments = {"-C0", "-vc", "C:\\Users\\\u0141ukasz\\Pobrane\\VG730\\x.img"},
     .result = parse_result::ok, .image_path = "C:\\Users\\\u0141ukasz\\Pobrane\\VG730\\x.img",
     .version = 0},
    {.name = "LongestPolishPathKept", .arguments = {long_polish_path}, .result = parse_result::ok,
     .image_path = long_polish_path},
    {.name = "TooLongPolishPathRefused", .arguments = {too_long_polish_path},
     .result = parse_result::path_too_long, .image_path = ""},
    {.name = "LongestChinesePathKept", .arguments = {long_chinese_path}, .result = parse_result::ok,
     .image_path = long_chinese_path},
    {.name = "LongestPathOfSurrogatePairsKept", .arguments = {long_emoji_path},
     .result = parse_result::ok, .image_path = long_emoji_path},
    {.name = "TooLongPathOfSurrogatePairsRefused", .arguments = {too_long_emoji_path},
     .result = parse_result::path_too_long, .image_path = ""},
    {.name = "EmptyArgumentIsAnEmptyFile", .arguments = {""}, .result = parse_result::usage,
     .image_path = ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Arguments, OptionParsing, ::testing::ValuesIn(option_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptionParsing, ProgramNameLosesFolderAndExtension) {
    // The folder is cut at the last backslash or slash and the extension removed, while the dot in
    // the folder a.b is not taken as one. A name with no extension stays whole, and an empty name
    // gives an empty result.
    const char* const cases[][2] = {
        {"vessa_flash.exe", "vessa_flash"},
        {"C:\\a.b\\vessa_flash.exe", "vessa_flash"},
        {"/usr/bin/tool", "tool"},
        {"C:\\Users\\\u5f20\u4f1f\\\u5de5\u5177.exe", "\u5de5\u5177"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const char* argv[] = {c[0], "x"};
        // The parse result is not checked here, only program_name.
        flash::parse_command_line(2, argv);
        EXPECT_STREQ(settings.program_name, c[1]) << c[0];
    }
}

// Cut to 255 characters, never inside one.
TEST(OptionParsing, LongProgramNameIsCutBetweenCharacters) {
    // 300 three-byte characters lose .exe and are cut to 255 characters, which is 765 bytes.
    const std::string name = repeated("\u5f20", 300) + ".exe";
    const char* argv[] = {name.c_str(), "x"};
    flash::parse_command_line(2, argv);
    EXPECT_EQ(std::string(settings.program_name), repeated("\u5f20", 255));
}

TEST(OptionParsing, StartsFromTheStartValuesEveryTime) {
    const char* first[] = {"p", "-v", "-vc", "-assert_ean=1!2", "-C5", "x"};
    // The first run changes verbose, the asserted EAN, the device and the version. The second run
    // must find all of them back at their start values.
    flash::parse_command_line(6, first);
    const char* second[] = {"p", "y"};
    flash::parse_command_line(2, second);
    EXPECT_EQ(settings.verbose, 0);
    EXPECT_EQ(settings.assert_ean, 0);
    EXPECT_EQ(settings.device_number, 0);
    EXPECT_EQ(settings.target_version.major, 255u);
}

} // namespace
