// Native: the whole programmer as its entry runs it, against emulated devices: the transcript a
// calling program sees, the identity lines, the EAN assertion, the bootstrap guard, the index
// file, all-devices mode and the exit codes.
#include "ProgramFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace flash_test;

// Started as the updater starts it: device number, "-vc" and the image path.
TEST_F(Program, WhatACallingProgramSees) {
    // Device 0 gets the default emulated identity, and the expected transcript repeats it: serial
    // 1234, hardware 1.0, firmware 2.05.176 and P/N 0007300099001237.
    plug(0);
    // The build string and description set here come back unchanged in the transcript once the
    // image is loaded.
    vg730::ImageSpec spec = small();
    spec.build = "2.05.177 sample";
    spec.description = "VG730 firmware";
    const std::string path = image("fw.img", spec);
    // The arguments follow the updater's call, and exit code 0 means the image was downloaded and
    // compared. The output is streamed into the failure message, so a mismatch shows the whole
    // transcript.
    ASSERT_EQ(run({"-C0", "-vc", path}), 0) << output;
    // Rates depend on the clock: compared as a placeholder.
    const std::string transcript =
        std::regex_replace(output, std::regex("\\([0-9]+ bytes/s"), "(<rate> bytes/s");
    // The expected text runs from the banner, through the identity lines, to the compare line. A
    // success prints no closing line and no prompt, and both transfers report the image's 2026
    // bytes.
    EXPECT_EQ(transcript, banner +
                              "Serial Number:            0001234\n"
                              "Hardware version:         1.0\n"
                              "Current Firmware Version: 2.05.176\n"
                              "Hardware type:            N/A (P/N 0007300099001237))\n"
                              "\n"
                              "Loading image file '" +
                              path +
                              "'...OK.\n"
                              "Firmware build string:    2.05.177 sample\n"
                              "Target part number:       0007300099001237\n"
                              "Description:              VG730 firmware\n"
                              "Erasing...\n"
                              "Download started: ##\n"
                              "Download complete (<rate> bytes/s, total 2026 bytes).\n"
                              "Starting compare: ##\n"
                              "Compare finished (<rate> bytes/s, total 2026 bytes).\n");
    // A successful run reads neither a line nor a key, so a calling program is never left waiting
    // on input.
    EXPECT_EQ(platform_state().input_reads, 0);
    EXPECT_EQ(platform_state().keys_read, 0);
    // FLASH_END after the sequence; the device then runs the image's version.
    EXPECT_EQ(flash_commands().back(), flash::FLASH_END);
    // Every device handle opened during the run is closed again before it exits.
    EXPECT_EQ(platform_state().open_handles, 0);
    const Vg730Report r = report(0);
    EXPECT_EQ(r.image_ok, 1u);
    // -vc sets all three target version words to 0. The sum of the recorded start version is zero
    // only when each word is zero.
    EXPECT_EQ(r.start_version.major + r.start_version.minor + r.start_version.build, 0u);
}

// Device 5 was never plugged, so opening it fails with the system's file-not-found code 2.
TEST_F(Program, AbsentDevice) {
    const std::string path = image("fw.img");
    // A failed run exits with 1.
    ASSERT_EQ(run({"-C5", path}), 1);
    EXPECT_EQ(output, banner + ".....Failed to open the device driver.\n"
                               "Error code 0x00000002: The system cannot find the file specified.\n"
                               "Check that the device is connected and online, and that no other "
                               "application\nis using the device.\n"
                               "\nThe firmware was NOT updated.\nPress RETURN to quit.\n");
    // Before the open is given up, the emulated platform records 2500 ms of sleep in total,
    // alongside the five dots.
    EXPECT_EQ(platform_state().slept_ms, 2500u);
    // Without -unattended, the closing RETURN prompt is read once.
    EXPECT_EQ(platform_state().input_reads, 1);
}

// -unattended drops the RETURN prompt: the output ends with the not-updated line, and no input is
// read.
TEST_F(Program, UnattendedFailureReadsNoInput) {
    ASSERT_EQ(run({"-C5", "-unattended", image("fw.img")}), 1);
    EXPECT_TRUE(output.ends_with("\nThe firmware was NOT updated.\n")) << output;
    EXPECT_EQ(platform_state().input_reads, 0);
}

// Device 0 is set to refuse FLASH_START with status 7, and the run reports the refusal with a line
// ending in "too old.".
TEST_F(Program, FlashEndAlsoAfterAFailedSequence) {
    Vg730Device& d = plug(0);
    Vg730Fault fault{};
    fault.type = VG730_FAULT_REFUSE_START;
    fault.status = 7;
    ASSERT_EQ(vg730_device_add_fault(&d, &fault), VG730_OK);
    ASSERT_EQ(run({"-C0", image("fw.img")}), 1);
    // Only the refused FLASH_START and the closing FLASH_END reach the device, so a failed start
    // is still followed by FLASH_END.
    EXPECT_EQ(flash_commands(), (std::vector<std::uint32_t>{flash::FLASH_START, flash::FLASH_END}));
    EXPECT_TRUE(
        output.ends_with("too old.\n\nThe firmware was NOT updated.\nPress RETURN to quit.\n"))
        << output;
}

// With -ask and an attached console, the key "x" is not SPACE, so the run quits before any flash
// command.
TEST_F(Program, NoFlashEndAfterADeclinedPrompt) {
    plug(0);
    platform_state().console_attached = true;
    platform_state().console_keys = "x";
    ASSERT_EQ(run({"-C0", "-ask", image("fw.img")}), 1);
    // FLASH_START was never sent, so no FLASH_END follows either.
    EXPECT_TRUE(flash_commands().empty());
    EXPECT_TRUE(output.ends_with("Press SPACE to start programming, or any other key to quit.\n"
                                 "\nThe firmware was NOT updated.\nPress RETURN to quit.\n"))
        << output;
}

// The identity lines and the hardware type table.
struct identity_case {
    const char* name;
    // The serial is printed zero-padded to seven digits: 7 gives 0000007, while 12345678 keeps all
    // eight.
    std::int32_t serial;
    std::uint32_t hardware[2]; // major, minor
    // The firmware is printed as major.minor.build, with the minor in two digits and the build in
    // three: {3, 5, 7} gives 3.05.007.
    Vg730Version firmware;
    // Some lo words under hi 0x00073000 name a hardware type. A pair not in the table, such as hi
    // 0x00073001, prints N/A with the 16 hex digits of hi then lo.
    flash::ean_words ean;
    std::optional<flash::ean_words> param_ean{}; // the card's parameter EAN, when it has one
    // The expected identity lines, without the blank line that follows them.
    std::string lines;
};

// clang-format off
const identity_case identity_cases[] = {
    {.name = "Vg730", .serial = 1234, .hardware = {1, 0}, .firmware = {2, 5, 176},
     .ean = {0x00073000, 0x99001237},
     .lines = "Serial Number:            0001234\nHardware version:         1.0\n"
     "Current Firmware Version: 2.05.176\nHardware type:            N/A (P/N 0007300099001237))\n"},
    {.name = "TaviDulvoHs", .serial = 7, .hardware = {1, 2}, .firmware = {3, 5, 7},
     .ean = {0x00073000, 0x99003136},
     .lines = "Serial Number:            0000007\nHardware version:         1.2\n"
     "Current Firmware Version: 3.05.007\nHardware type:            Varnik Tavi Dulvo HS\n"},
    {.name = "TaviPrototype", .serial = 12345678, .hardware = {2, 11}, .firmware = {1, 12, 999},
     .ean = {0x00073000, 0x99003105},
     .lines = "Serial Number:            12345678\nHardware version:         2.11\n"
     "Current Firmware Version: 1.12.999\nHardware type:            Varnik Tavi Prototype\n"},
    {.name = "TaviPelvarLin", .serial = 1, .hardware = {0, 0}, .firmware = {0, 0, 0},
     .ean = {0x00073000, 0x99003204},
     .lines = "Serial Number:            0000001\nHardware version:         0.0\n"
     "Current Firmware Version: 0.00.000\nHardware type:            Varnik Tavi Pelvar LIN\n"},
    {.name = "OtherMakerRange", .serial = 1, .hardware = {0, 0}, .firmware = {0, 0, 0},
     .ean = {0x00073001, 0x99003204},
     .lines = "Serial Number:            0000001\nHardware version:         0.0\n"
     "Current Firmware Version: 0.00.000\nHardware type:            N/A (P/N 0007300199003204))\n"},
    {.name = "ParameterEanWins", .serial = 1, .hardware = {0, 0}, .firmware = {0, 0, 0},
     .ean = {0x00073000, 0x99001237}, .param_ean = flash::ean_words{0x00073000, 0x99003181},
     .lines = "Serial Number:            0000001\nHardware version:         0.0\n"
     "Current Firmware Version: 0.00.000\nHardware type:            Varnik Tavi Pelvar SWC\n"},
};
// clang-format on

class Identity : public Program, public ::testing::WithParamInterface<identity_case> {};

TEST_P(Identity, IsPrinted) {
    const identity_case& c = GetParam();
    Vg730Identity id;
    // The defaults are filled first, so any field the case leaves alone keeps its default value.
    vg730_identity_default(&id, 0);
    id.serial = c.serial;
    id.hardware_major = c.hardware[0];
    id.hardware_minor = c.hardware[1];
    id.firmware = c.firmware;
    id.ean_hi = c.ean.hi;
    id.ean_lo = c.ean.lo;
    id.has_param_ean = c.param_ean.has_value();
    // With no parameter EAN, both words are zero and has_param_ean is false. When one is present,
    // as in ParameterEanWins, it names the hardware type instead of ean.
    id.param_ean_hi = c.param_ean.value_or(flash::ean_words{}).hi;
    id.param_ean_lo = c.param_ean.value_or(flash::ean_words{}).lo;
    plug(0, id);
    // The assertion ends the run right after the identity lines.
    EXPECT_EQ(run({"-assert_ean=0!0", "x.img"}), 1);
    // The output is exactly the banner, the four lines and one blank line, with nothing after
    // them.
    EXPECT_EQ(output, banner + c.lines + "\n");
}

// Each instance is named after the case's name field, for example
// Devices/Identity.IsPrinted/TaviDulvoHs.
INSTANTIATE_TEST_SUITE_P(Devices, Identity, ::testing::ValuesIn(identity_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// identity_fails makes device 3's first card-info request fail. exit_code is the result the run
// must return.
struct assertion_case {
    const char* name;
    std::vector<std::string> options;
    bool identity_fails;
    int exit_code;
};

// clang-format off
const assertion_case assertion_cases[] = {
    {"Matching", {"-assert_ean=73000!99001237"}, false, 0},
    {"Other", {"-assert_ean=73000!99002005"}, false, 1},
    {"IdentityFailsComparesWithZero", {"-assert_ean=0!0"}, true, 0},
    {"IdentityFailsOtherEan", {"-assert_ean=73000!99001237"}, true, 1},
    {"AllDevicesEndsAtTheFirst", {"-all", "-assert_ean=73000!99001237"}, false, 0},
};
// clang-format on

class Assertion : public Program, public ::testing::WithParamInterface<assertion_case> {};

TEST_P(Assertion, EndsWithoutProgramming) {
    const assertion_case& c = GetParam();
    Vg730Device& d = plug(3);
    // Device 9 carries EAN 0007300099002005. In the -all case that EAN would fail the assertion,
    // so the run must never reach it.
    plug(9, identity_with_ean(0x00073000, 0x99002005));
    // When card info fails, no identity lines are printed and the asserted EAN is compared with
    // zero, so only 0!0 still matches.
    if (c.identity_fails) {
        Vg730Fault fault{};
        fault.type = VG730_FAULT_FAIL_CALL;
        fault.kind = VG730_REQ_GET_CARD_INFO;
        fault.nth = 1;
        ASSERT_EQ(vg730_device_add_fault(&d, &fault), VG730_OK);
    }
    std::vector<std::string> arguments = c.options;
    // -C3 goes first and the image path last, in every case.
    arguments.insert(arguments.begin(), "-C3");
    arguments.push_back(image("fw.img"));
    EXPECT_EQ(run(arguments), c.exit_code);
    // Whatever the outcome, an EAN assertion never starts programming and never loads the image.
    EXPECT_TRUE(flash_commands().empty());
    // Even with -all, only one set of identity lines appears, which shows the run ended at device
    // 3.
    EXPECT_EQ(count_of(output, "Serial Number:"), c.identity_fails ? 0u : 1u) << output;
    EXPECT_EQ(output.find("Loading image"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, Assertion, ::testing::ValuesIn(assertion_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// guarded tells whether the run must stop at the Corvane Pro warning.
struct bootstrap_case {
    const char* name;
    std::uint32_t ean_lo;
    std::vector<std::string> options;
    bool guarded;
};

// clang-format off
const bootstrap_case bootstrap_cases[] = {
    {"CorvanePro4018", 0x99004018, {}, true},
    {"CorvanePro4025", 0x99004025, {}, true},
    {"CorvanePro4032", 0x99004032, {}, true},
    {"ConfirmedWithCvpro", 0x99004018, {"-cvpro"}, false},
    {"Unattended", 0x99004032, {"-unattended"}, false},
    {"OtherDevice", 0x99004039, {"-dont_ask"}, false},
};
// clang-format on

class Bootstrap : public Program, public ::testing::WithParamInterface<bootstrap_case> {};

TEST_P(Bootstrap, GuardsTheCorvanePro) {
    const bootstrap_case& c = GetParam();
    plug(0, identity_with_ean(0x00073000, c.ean_lo));
    vg730::ImageSpec spec = small();
    // The image is tagged with the device's own EAN, so only the bootstrap guard can stop the run.
    spec.ean = "00073000" + [&] {
        char text[9];
        // %08x gives eight lowercase hex digits: 0x99004018 gives 99004018, so the tag is
        // 0007300099004018.
        std::snprintf(text, sizeof text, "%08x", c.ean_lo);
        return std::string(text);
    }();
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.begin(), "-C0");
    arguments.push_back(image("fw.img", spec));
    const int code = run(arguments);
    // The warning goes to the error stream and no flash command is sent. Standard output ends
    // right after the identity lines and their blank line.
    if (c.guarded) {
        EXPECT_EQ(code, 1);
        EXPECT_EQ(flash_test::captured_errors(),
                  "\nWarning: Corvane Pro needs new bootstrap first.\nUse -cvpro flag to confirm "
                  "that you have the correct\nbootstrap.\n\n");
        EXPECT_TRUE(flash_commands().empty());
        char type_line[64];
        std::snprintf(type_line, sizeof type_line, "N/A (P/N 00073000%08x))\n\n", c.ean_lo);
        EXPECT_TRUE(output.ends_with(type_line)) << output;
    } else {
        EXPECT_EQ(code, 0) << output;
        EXPECT_EQ(flash_test::captured_errors(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Bootstrap, ::testing::ValuesIn(bootstrap_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// -boot puts its banner after a blank line, directly before the image is loaded.
TEST_F(Program, BootBannerRightBeforeLoading) {
    plug(0);
    ASSERT_EQ(run({"-boot", image("fw.img")}), 0);
    EXPECT_NE(output.find("\n\n!!! Programming Bootloader !!!\nLoading image file"),
              std::string::npos)
        << output;
}

TEST_F(Program, DebugTracesEveryRequest) {
    plug(0);
    ASSERT_EQ(run({"-debug", "-unattended", image("fw.img")}), 0);
    EXPECT_EQ(count_of(output, "get_card_info() -> 1, 376\n"), 1u);
    EXPECT_EQ(count_of(output, "get_card_info2() -> 1, 128\n"), 1u);
    // Four commands of the sequence and FLASH_END.
    EXPECT_EQ(count_of(output, "start flash prog() -> 1, 24\n"), 5u);
    // One erase check and the data downloads.
    EXPECT_EQ(count_of(output, "download() -> 1, 32\n"), 1u + (2026 + 15) / 16);
    // Compare reads the same 127 blocks back, with no extra request.
    EXPECT_EQ(count_of(output, "upload() -> 1, 32\n"), (2026u + 15) / 16);
}

// A device whose identity cannot be read must not inherit the one handled before it.
TEST_F(Program, IdentityIsNotInheritedFromTheDeviceBefore) {
    plug(0);
    Vg730Device& second = plug(1);
    Vg730Fault fault{};
    fault.type = VG730_FAULT_FAIL_CALL;
    fault.kind = VG730_REQ_GET_CARD_INFO2;
    fault.nth = 1;
    // The second device's first GET_CARD_INFO2 request fails, so its identity is unknown.
    ASSERT_EQ(vg730_device_add_fault(&second, &fault), VG730_OK);
    // Declining the unknown second device makes the whole run exit 1.
    EXPECT_EQ(run({"-all", image("fw.img")}), 1);
    // The first device matches the image; the second, unknown, is warned about and declined.
    EXPECT_EQ(count_of(output, "WARNING: Programming wrong firmware"), 1u) << output;
    EXPECT_EQ(report(0).image_ok, 1u);
    // Device 1 receives no flash command at all, not even FLASH_END.
    EXPECT_EQ(report(1).requests[VG730_REQ_FLASH_COMMAND], 0u);
}

TEST_F(Program, AllDevicesWithNoneFound) {
    // With -all and nothing plugged, the run prints only the probes and exits 0, and x.img is
    // never loaded.
    EXPECT_EQ(run({"-all", "-debug", "x.img"}), 0);
    // Device numbers 0 to 127 are each probed once, with one -debug line per probe.
    EXPECT_EQ(count_of(output, "symlink=\\\\.\\Quorvelxlink"), 128u);
    EXPECT_NE(output.find("symlink=\\\\.\\Quorvelxlink127.info\n"), std::string::npos);
    EXPECT_EQ(
        output, banner + [] {
            std::string probes;
            for (int n = 0; n < 128; ++n) {
                probes += "symlink=\\\\.\\Quorvelxlink" + std::to_string(n) + ".info\n";
            }
            return probes;
        }());
}

TEST_F(Program, AllDevicesOneFailing) {
    plug(2);
    Vg730Device& failing = plug(5);
    plug(7);
    Vg730Fault fault{};
    fault.type = VG730_FAULT_CORRUPT;
    fault.address = 0x10100;
    fault.length = 4;
    fault.mask = 0xFF;
    // Device 5 gets a fault that corrupts 4 bytes at 0x10100 with mask 0xFF, which is enough to
    // make the run exit 1.
    ASSERT_EQ(vg730_device_add_fault(&failing, &fault), VG730_OK);
    EXPECT_EQ(run({"-all", image("fw.img")}), 1);
    // Each device gets its separator line and heading, the failing one included.
    for (int n : {2, 5, 7}) {
        EXPECT_NE(
            output.find(
                "\n===========================================================================\n"
                "Programming device " +
                std::to_string(n) + "...\n"),
            std::string::npos);
    }
    // All three devices reach the end of the compare, and no not-updated line is printed, yet the
    // run exits 1.
    EXPECT_EQ(count_of(output, "Compare finished"), 3u);
    EXPECT_EQ(output.find("NOT updated"), std::string::npos);
    // Every device is ended after the loop, in ascending order.
    EXPECT_EQ(report(2).image_ok, 1u);
    EXPECT_EQ(report(7).image_ok, 1u);
    EXPECT_EQ(platform_state().open_handles, 0);
    // FLASH_END to every device after the loop, in ascending order, and nothing after it.
    std::vector<int> ended;
    for (const sent_request& r : platform_state().requests) {
        if (r.control_code == flash::IOCTL_FLASH_COMMAND && r.word4 == flash::FLASH_END) {
            ended.push_back(r.device);
        }
    }
    EXPECT_EQ(ended, (std::vector<int>{2, 5, 7}));
    // Searching from the back, find_if stops at the newest request that is not a flash command. A
    // distance of 3 means exactly the last three requests are flash commands.
    const auto last_command = std::find_if(
        platform_state().requests.rbegin(), platform_state().requests.rend(),
        [](const sent_request& r) { return r.control_code != flash::IOCTL_FLASH_COMMAND; });
    EXPECT_EQ(std::distance(platform_state().requests.rbegin(), last_command), 3);
}

// A run that ends at a later device must not leave the devices programmed before it in their
// loader: each gets FLASH_END, in device order, before the process ends. The device the run
// ends at was never started and gets nothing.
struct early_end_case {
    const char* name;
    std::uint32_t last_ean_lo; // of device 5; devices 2 and 3 match the image
    std::vector<std::string> options;
    // The keys the attached console yields, one for each prompt, in order.
    std::string console_keys;
    // The text the output must end with.
    std::string ending;
};

// clang-format off
const early_end_case early_end_cases[] = {
    {"DeclinedWarning", 0x99002005, {}, "x",
     "or any other key to quit.\n\nThe firmware was NOT updated.\nPress RETURN to quit.\n"},
    {"DeclinedSpacePrompt", 0x99001237, {"-ask"}, "  x",
     "Press SPACE to start programming, or any other key to quit.\n"
     "\nThe firmware was NOT updated.\nPress RETURN to quit.\n"},
    {"BootstrapGuard", 0x99004018, {}, "",
     "Hardware type:            N/A (P/N 0007300099004018))\n\n"},
};
// clang-format on

class EarlyEnd : public Program, public ::testing::WithParamInterface<early_end_case> {};

TEST_P(EarlyEnd, EndsTheDevicesAlreadyProgrammed) {
    const early_end_case& c = GetParam();
    plug(2);
    plug(3);
    // Device 5 is the last device and the one the run ends at; devices 2 and 3 keep the default
    // identity that matches the image.
    plug(5, identity_with_ean(0x00073000, c.last_ean_lo));
    platform_state().console_attached = true;
    // In DeclinedSpacePrompt, the two spaces accept devices 2 and 3 and "x" declines device 5. In
    // DeclinedWarning, "x" declines the wrong-firmware warning. The guard case needs no key.
    platform_state().console_keys = c.console_keys;
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.begin(), "-all");
    arguments.push_back(image("fw.img"));
    EXPECT_EQ(run(arguments), 1);
    EXPECT_TRUE(output.ends_with(c.ending)) << output;

    std::vector<int> ended;
    for (const sent_request& r : platform_state().requests) {
        if (r.control_code == flash::IOCTL_FLASH_COMMAND && r.word4 == flash::FLASH_END) {
            ended.push_back(r.device);
        }
    }
    // Only devices 2 and 3, the ones actually started, get FLASH_END, in that order.
    EXPECT_EQ(ended, (std::vector<int>{2, 3}));
    EXPECT_EQ(report(2).image_ok, 1u);
    EXPECT_EQ(report(3).image_ok, 1u);
    EXPECT_EQ(report(5).requests[VG730_REQ_FLASH_COMMAND], 0u);
    EXPECT_EQ(platform_state().open_handles, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlyEnd, ::testing::ValuesIn(early_end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lowest and highest device numbers, 0 and 127, both work in -all mode.
TEST_F(Program, AllDevicesAllSucceeding) {
    plug(0);
    plug(127);
    EXPECT_EQ(run({"-all", image("fw.img")}), 0) << output;
    EXPECT_EQ(report(0).image_ok, 1u);
    EXPECT_EQ(report(127).image_ok, 1u);
}

} // namespace
