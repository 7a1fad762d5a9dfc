// The updater started once more while it runs, as a person double-clicks it again after a start
// that seemed slow: the second start ends without a window of its own and the running updater
// comes to the front, restored, with whatever it shows on top; its update then completes. Where
// the running updater is another user's, the second start says so and ends.
#include "UpdaterFixture.h"

#include "UniversalTypesUnit.h"

#include <thread>

namespace updater_test {
namespace {

const wchar_t RunningForAnotherUser[] =
    L"VG730 Firmware Update is already running for another user of this PC.\r\n\r\nOnly one can "
    L"run at a time. Close it there, then start it again.";
const wchar_t RunningWithoutAnswer[] =
    L"VG730 Firmware Update is already running, but its window does not answer.\r\n\r\nWait "
    L"until it has finished, then start it again.";

// The marks an updater holds while it runs: named mutexes of this session and of the PC.
const wchar_t SessionMark[] = L"Local\\Tolvak-Quorvel.VG730FirmwareUpdate";
const wchar_t PcMark[] = L"Global\\Tolvak-Quorvel.VG730FirmwareUpdate";

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class SecondStart : public UpdaterTest {
protected:
    // The updater from the same folder once more, as a double-click starts it.
    std::unique_ptr<ChildProcess> StartAgain() {
        return std::make_unique<ChildProcess>(L"\"" + Folder().Path() + UpdaterName + L"\"",
                                              Folder().Path());
    }

    // Until the second start has ended: its exit code, or nothing when it did not end in time;
    // every window it showed meanwhile goes into shown.
    static std::optional<DWORD> WaitForEnd(ChildProcess& second, std::vector<std::string>& shown) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (second.Running() && std::chrono::steady_clock::now() < end) {
            if (!probe::VisibleWindowsOf(second.Id()).empty()) {
                shown.push_back(probe::Describe(second.Id()));
            }
            std::this_thread::sleep_for(10ms);
        }
        return second.WaitForExit(0ms);
    }

    // The second start shows one message box, with this text, and ends once it is answered;
    // nothing of the CAN library was used meanwhile.
    void ExpectSaidAndEnded(const std::wstring& text, const std::wstring& screenshot) {
        std::unique_ptr<ChildProcess> second = StartAgain();
        HWND box = probe::WaitForMessageBox(second->Id(), 30s);
        ASSERT_TRUE(box) << probe::Describe(second->Id());
        EXPECT_EQ(probe::MessageBoxText(box), text);
        EXPECT_EQ(probe::TextOf(box), updater::MainCaption);
        EXPECT_EQ(probe::VisibleWindowsOf(second->Id()).size(), 1u)
            << probe::Describe(second->Id());
        Screenshot(box, screenshot);
        ASSERT_TRUE(probe::ClickButton(box, L"OK"));
        EXPECT_EQ(second->WaitForExit(10s), std::optional<DWORD>(0));
        EXPECT_EQ(Control().Calls().calls.size(), 0u) << "the gateway was held";
    }

    // The second start ends at once and shows nothing; the window came to the front.
    void ExpectHandedOverTo(HWND front) {
        std::unique_ptr<ChildProcess> second = StartAgain();
        std::vector<std::string> shown;
        const std::optional<DWORD> exitCode = WaitForEnd(*second, shown);
        ASSERT_TRUE(exitCode) << "the second start did not end";
        EXPECT_EQ(*exitCode, 0u);
        EXPECT_TRUE(shown.empty()) << "the second start showed " << shown.front();
        EXPECT_TRUE(Process().Running());
        HWND main = Window().Handle();
        EXPECT_TRUE(WaitUntil([&] { return !IsIconic(main) && IsWindowVisible(main); }, 5s))
            << "the running window was not restored";
        EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == front; }, 5s))
            << "in front: " << WideToUtf8(probe::TextOf(GetForegroundWindow()));
    }
};

TEST_F(SecondStart, BringsTheRunningWindowForwardWhoseUpdateThenCompletes) {
    AddGateway(0);
    StartUpdater();
    ASSERT_TRUE(Offered());
    HWND main = Window().Handle();
    ShowWindow(main, SW_MINIMIZE);
    ASSERT_TRUE(WaitUntil([&] { return IsIconic(main) != FALSE; }, 5s));

    ExpectHandedOverTo(main);
    Screenshot(main, L"second_start_brought_forward");

    // The one updater of the PC holds the gateway alone, and updates it.
    RunUpdate(L"Firmware update complete.");
    EXPECT_EQ(FirmwareText(WaitUntilPresent(0).identity.firmware), L"2.05.177");

    // Closed, it leaves the PC to the next start.
    Window().Close();
    ASSERT_EQ(Process().WaitForExit(10s), std::optional<DWORD>(0));
    StartUpdater();
    EXPECT_TRUE(Shows(L"VG730 connected", L"Current firmware: 2.05.177"));
}

TEST_F(SecondStart, BringsTheOpenQuestionForward) {
    AddGateway(0);
    StartUpdater();
    ASSERT_TRUE(Offered());
    Window().ClickUpdate();
    const std::optional<Message> question = Window().WaitForMessage();
    ASSERT_TRUE(question);
    ShowWindow(Window().Handle(), SW_MINIMIZE);

    ExpectHandedOverTo(question->window);
    ASSERT_TRUE(MainWindow::Answer(*question, L"No"));
    EXPECT_TRUE(Offered());
}

TEST_F(SecondStart, WhileAnotherUserRunsItSaysSoAndEnds) {
    AddGateway(0);
    // The PC's mark, held as another user's updater holds it in its own session.
    UniqueHandle otherUser(CreateMutexW(nullptr, TRUE, PcMark));
    ASSERT_TRUE(otherUser);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ExpectSaidAndEnded(RunningForAnotherUser, L"second_start_another_user");
}

TEST_F(SecondStart, WhenTheRunningOneDoesNotAnswerItSaysSoAndEnds) {
    AddGateway(0);
    // Both marks, held as an updater of this session holds them whose window never answers.
    UniqueHandle session(CreateMutexW(nullptr, TRUE, SessionMark));
    UniqueHandle pc(CreateMutexW(nullptr, TRUE, PcMark));
    ASSERT_TRUE(session && pc);
    ExpectSaidAndEnded(RunningWithoutAnswer, L"second_start_no_answer");
}

} // namespace
} // namespace updater_test
