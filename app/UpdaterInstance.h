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
    icHandedOver,            // the updater of this session came to the front: nothing more to do
    icRunningForAnotherUser, // another updater runs in another session of this PC
    icRunningWithoutAnswer,  // the updater of this session did not answer within the time
};

// The marks of the running updater, held as long as the object lives.
class TUpdaterInstance {
public:
    // Takes the marks of this session and of the PC when nobody holds them. Otherwise asks the
    // updater of this session to come to the front, for at most the time given; one that ends
    // meanwhile leaves the marks to this one.
    TInstanceClaim Claim(std::chrono::milliseconds timeout);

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
