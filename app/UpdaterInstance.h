// Windows side: one updater at a time on the whole PC. The gateway is one for the PC, and an
// updater holds it through the CAN library between its refreshes: a second updater, in this
// session or in another user's, would make every update of the first fail. A second start brings
// the running updater's window to the front instead, or says that it runs for another user.
#pragma once

#include "WinApi.h"
#include "WinHandles.h"

#include <chrono>

enum TInstanceClaim {
    icFirst,                 // no other updater runs: this one may
    icRunningHere,           // another updater runs in this session
    icRunningForAnotherUser, // another updater runs in another session of this PC
};

// The marks of the running updater, held as long as the object lives.
class TUpdaterInstance {
public:
    // Takes the marks of this session and of the PC when nobody holds them.
    TInstanceClaim Claim();

    // Names of the marks: named mutexes owned by the running updater.
    static constexpr wchar_t PcMarkName[] = L"Global\\Tolvak-Quorvel.VG730FirmwareUpdate";
    static constexpr wchar_t SessionMarkName[] = L"Local\\Tolvak-Quorvel.VG730FirmwareUpdate";

private:
    // A named mutex this thread owns; given up and closed with the object.
    class TOwnedMark {
    public:
        TOwnedMark() = default;
        TOwnedMark(const TOwnedMark&) = delete;
        TOwnedMark& operator=(const TOwnedMark&) = delete;
        ~TOwnedMark() { Release(); }
        // Owns the mutex of that name now; false when another owns it, or it is another user's
        // and may not even be looked at.
        bool Take(const wchar_t* name);
        void Release();

    private:
        UniqueHandle FMutex;
    };

    // In this order: an updater that holds the PC's mark holds its session's already.
    TOwnedMark FSessionMark;
    TOwnedMark FPcMark;
};

// The private message that asks the running updater's main window to come to the front (restored
// when minimised, its open dialog on top); its answer is BroughtForwardAnswer.
inline constexpr UINT WM_BRING_FORWARD = WM_APP + 1;
inline constexpr LRESULT BroughtForwardAnswer = 0x7307;

// Brings the main window of the updater that runs in this session to the front; false when none
// answered within the time (it may still be starting, or hang).
bool BringRunningUpdaterForward(std::chrono::milliseconds timeout);
