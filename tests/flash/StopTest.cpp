// Native: the person stops the programmer (Ctrl+C, Ctrl+Break, the console closed, a log-off or a
// shutdown). Once a device has been sent its first command, the run stops at the next request
// boundary and ends the work on every device it holds; before that, and at the prompts, the
// process ends where it is, as the system ends it.
#include "ProgramFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace flash_test;
using flash::FLASH_END;
using flash::FLASH_ERASE;
using flash::FLASH_READ_MODE;
using flash::FLASH_START;
using flash::FLASH_WRITE_MODE;
using flash::platform::stop_request;
using flash_expected::not_updated;
using flash_expected::warning;

const std::string stopped_by_ctrl_c =
    "\nProgramming stopped: Ctrl+C was pressed.\n\nThe firmware was NOT updated.\n";
const std::vector<std::uint32_t> whole_sequence = {FLASH_START, FLASH_ERASE, FLASH_WRITE_MODE,
                                                   FLASH_READ_MODE, FLASH_END};

// Requests of one device with the 2026-byte image: 1-3 the identity, 4 FLASH_START, 5 FLASH_ERASE,
// 6 the erase check, 7 FLASH_WRITE_MODE, 8-134 the 127 downloads, 135 FLASH_READ_MODE, 136-262
// the 127 uploads, then FLASH_END (in all-devices mode only at the end of the run).
struct stop_case {
    const char* name;
    std::vector<std::string> options;
    std::vector<int> devices;           // plugged in, with the image's EAN
    bool last_device_other_ean = false; // but the last one, which has another
    std::uint32_t during_request = 0;   // 0: at the first wait for the person
    bool start_refused = false;         // the run fails, and its work is ended before the wait
    int exit_code;
    std::string output_end;                             // rates as "<rate>"
    std::map<int, std::vector<std::uint32_t>> commands; // flash commands each device was sent
};

// clang-format off
const stop_case stop_cases[] = {
    // Nothing was sent yet: the process ends at once, as it always has.
    {.name = "DuringTheIdentity", .options = {"-C0"}, .devices = {0}, .during_request = 2,
     .exit_code = stopped_exit_code, .output_end = flash_expected::banner, .commands = {{0, {}}}},
    {.name = "AtTheWarning", .options = {"-C0"}, .devices = {0}, .last_device_other_ean = true,
     .exit_code = stopped_exit_code, .output_end = warning, .commands = {{0, {}}}},
    // The device's work was ended before the wait.
    {.name = "AtPressReturn", .options = {"-C0"}, .devices = {0}, .start_refused = true,
     .exit_code = stopped_exit_code, .output_end = "too old.\n" + not_updated,
     .commands = {{0, {FLASH_START, FLASH_END}}}},
    // Started: stopped at the next request boundary, FLASH_END right after.
    {.name = "DuringTheStart", .options = {"-C0"}, .devices = {0}, .during_request = 4,
     .exit_code = 1, .output_end = "Description:              VG730 sample firmware for the "
     "emulated gateway\n" + stopped_by_ctrl_c, .commands = {{0, {FLASH_START, FLASH_END}}}},
    {.name = "DuringTheEraseCheck", .options = {"-C0"}, .devices = {0}, .during_request = 6,
     .exit_code = 1, .output_end = "Erasing..." + stopped_by_ctrl_c,
     .commands = {{0, {FLASH_START, FLASH_ERASE, FLASH_END}}}},
    {.name = "DuringTheDownload", .options = {"-C0"}, .devices = {0}, .during_request = 20,
     .exit_code = 1, .output_end = "Erasing...\nDownload started: #" + stopped_by_ctrl_c,
     .commands = {{0, {FLASH_START, FLASH_ERASE, FLASH_WRITE_MODE, FLASH_END}}}},
    {.name = "DuringTheCompare", .options = {"-C0"}, .devices = {0}, .during_request = 210,
     .exit_code = 1, .output_end = "Starting compare: ##" + stopped_by_ctrl_c,
     .commands = {{0, whole_sequence}}},
    // Nothing was left to cut short: the run ends as programmed.
    {.name = "DuringTheLastUpload", .options = {"-C0"}, .devices = {0}, .during_request = 262,
     .exit_code = 0, .output_end = "Starting compare: ##\n"
     "Compare finished (<rate> bytes/s, total 2026 bytes).\n", .commands = {{0, whole_sequence}}},
    // All devices: the one in hand and every one held before it are ended, in device order.
    {.name = "AllDevicesDuringTheSecond", .options = {"-all"}, .devices = {1, 4, 6},
     .during_request = 280, .exit_code = 1,
     .output_end = "Erasing...\nDownload started: #" + stopped_by_ctrl_c,
     .commands = {{1, whole_sequence}, {4, {FLASH_START, FLASH_ERASE, FLASH_WRITE_MODE, FLASH_END}},
                  {6, {}}}},
    // The warning of the second device waits no longer: the first is ended, the second was sent
    // nothing and gets nothing.
    {.name = "AllDevicesAtTheWarningOfTheSecond", .options = {"-all"}, .devices = {1, 4},
     .last_device_other_ean = true, .exit_code = 1, .output_end = warning + stopped_by_ctrl_c,
     .commands = {{1, whole_sequence}, {4, {}}}},
};
// clang-format on

void PrintTo(const stop_case& c, std::ostream* out) {
    *out << c.name;
}

class Stops : public Program, public ::testing::WithParamInterface<stop_case> {};

TEST_P(Stops, EndTheDevicesWork) {
    const stop_case& c = GetParam();
    for (int n : c.devices) {
        const bool other = c.last_device_other_ean && n == c.devices.back();
        plug(n, identity_with_ean(0x00073000, other ? 0x99002005 : 0x99001237));
    }
    if (c.start_refused) {
        Vg730Fault fault{};
        fault.type = VG730_FAULT_REFUSE_START;
        fault.status = 7;
        ASSERT_EQ(vg730_device_add_fault(&*devices_[c.devices.back()], &fault), VG730_OK);
    }
    platform_state().console_attached = true;
    platform_state().stop_during_request = c.during_request;
    platform_state().stop_at_wait = c.during_request == 0;
    std::vector<std::string> arguments = c.options;
    arguments.push_back(image("fw.img"));
    EXPECT_EQ(run(arguments), c.exit_code) << output;

    const std::string shown =
        std::regex_replace(output, std::regex("\\([0-9]+ bytes/s"), "(<rate> bytes/s");
    EXPECT_TRUE(shown.ends_with(c.output_end)) << shown;
    std::map<int, std::vector<std::uint32_t>> sent;
    for (const auto& [n, commands] : c.commands) {
        sent[n];
    }
    for (const sent_request& r : platform_state().requests) {
        if (r.control_code == flash::IOCTL_FLASH_COMMAND) {
            sent[r.device].push_back(r.word4);
        }
    }
    EXPECT_EQ(sent, c.commands);
    EXPECT_EQ(platform_state().keys_read, 0) << "no key is waited for once stopped";
    if (c.exit_code == 1) {
        EXPECT_EQ(platform_state().open_handles, 0);
        EXPECT_EQ(platform_state().input_reads, 0) << "a stopped run waits for no RETURN";
        for (int n : c.devices) {
            EXPECT_EQ(report(n).state, VG730_STATE_IDLE) << "device " << n << " left in its loader";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, Stops, ::testing::ValuesIn(stop_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct stop_kind_case {
    const char* name;
    stop_request stop;
    std::string line;
};

const stop_kind_case stop_kind_cases[] = {
    {"CtrlC", stop_request::ctrl_c, "Programming stopped: Ctrl+C was pressed.\n"},
    {"CtrlBreak", stop_request::ctrl_break, "Programming stopped: Ctrl+Break was pressed.\n"},
    {"ConsoleClosed", stop_request::console_closed,
     "Programming stopped: the console window was closed.\n"},
    {"Logoff", stop_request::logoff, "Programming stopped: the user is logging off.\n"},
    {"Shutdown", stop_request::shutdown, "Programming stopped: Windows is shutting down.\n"},
};

void PrintTo(const stop_kind_case& c, std::ostream* out) {
    *out << c.name;
}

class StopKinds : public Program, public ::testing::WithParamInterface<stop_kind_case> {};

TEST_P(StopKinds, SayWhyTheRunStopped) {
    plug(0);
    platform_state().stop_kind = GetParam().stop;
    platform_state().stop_during_request = 20;
    EXPECT_EQ(run({"-C0", image("fw.img")}), 1);
    EXPECT_TRUE(output.ends_with("\nDownload started: #\n" + GetParam().line +
                                 "\nThe firmware was NOT updated.\n"))
        << output;
    EXPECT_EQ(flash_commands().back(), FLASH_END);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopKinds, ::testing::ValuesIn(stop_kind_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
