// Windows side: the real vessa_flash.exe stopped with Ctrl+C at its console while it programs an
// emulated gateway, as a person at a command prompt stops it: it ends the gateway's work, says so
// and exits at once, and the next run programs the gateway.
#include "GatewayFixture.h"

#include <gtest/gtest.h>

namespace {

using namespace flash_wine;

TEST_F(Gateways, StoppedByHandEndsTheGatewaysWorkAndTheNextRunProgramsIt) {
    add(0);
    // A few milliseconds a request: Ctrl+C comes while the 512 downloads go on.
    Vg730Fault slow{};
    slow.type = VG730_FAULT_LATENCY;
    slow.value = 3000;
    control().SetFault(0, slow);
    const std::string path = image("fw.img", small(8192 + 26));

    run_options options;
    options.input = input_kind::console;
    options.stop = true;
    options.stop_after = "Download started: #";
    const run_result stopped = run_flasher({"-C0", "-vc", path}, options);
    ASSERT_FALSE(stopped.timed_out) << stopped.output;
    ASSERT_TRUE(stopped.stop_given) << "the console did not take Ctrl+C";
    EXPECT_EQ(stopped.exit_code, 1) << stopped.output;
    EXPECT_NE(stopped.output.find("\nDownload started: #"), std::string::npos) << stopped.output;
    EXPECT_TRUE(stopped.output.ends_with(
        "\nProgramming stopped: Ctrl+C was pressed.\n\nThe firmware was NOT updated.\n"))
        << stopped.output;
    std::printf("[ figure ] %u ms from Ctrl+C to the end of the program\n",
                stopped.ms_from_stop_to_end);

    // Its last request ended the gateway's work, in the middle of the download.
    const std::vector<Vg730Request> requests = control().Requests().Of(0);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(vg730emu::RequestText(requests.back()),
              "#0 exclusive flash_command FLASH_END 0.0.0 status=0");
    EXPECT_LT(report(0).requests[VG730_REQ_DOWNLOAD], 512u) << "the download was not stopped";

    control().ClearFaults(0);
    ASSERT_EQ(settled(0).presence, VG730_PRESENT);
    const run_result next = run_flasher({"-C0", "-vc", path});
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(vg730emu::FormatFirmware(settled(0).identity.firmware), "2.05.177");
}

} // namespace
