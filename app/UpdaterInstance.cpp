// Windows side: one updater at a time on the whole PC (see UpdaterInstance.h).
#include "UpdaterInstance.h"

#include "Forms.h"
#include "MainUnit.h"

namespace {

// Asks the main window of the updater of this session to come to the front, waiting at most
// waitMs for its answer; false when it has no main window (yet) or did not answer.
bool AskToComeForward(DWORD waitMs) {
    HWND window = FindWindowW(TForm::ClassName, TMainForm::Caption);
    if (!window) {
        return false;
    }
    // This process was just started by the person, so it may hand on the right to come to the
    // front.
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    AllowSetForegroundWindow(processId);
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(window, WM_BRING_FORWARD, 0, 0, SMTO_ABORTIFHUNG, waitMs, &answer) &&
           static_cast<LRESULT>(answer) == BroughtForwardAnswer;
}

} // namespace

bool TUpdaterInstance::TOwnedMark::Take(const wchar_t* name) {
    // Another user's mark cannot be opened (ERROR_ACCESS_DENIED): it is held, as far as we know.
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name));
    if (!mutex) {
        return false;
    }
    // Owned also when its owner ended without giving it up: that updater is gone.
    const DWORD wait = WaitForSingleObject(mutex.get(), 0);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        return false;
    }
    FMutex = std::move(mutex);
    return true;
}

void TUpdaterInstance::TOwnedMark::Release() {
    if (FMutex) {
        ReleaseMutex(FMutex.get());
        FMutex.reset();
    }
}

TInstanceClaim TUpdaterInstance::Claim(std::chrono::milliseconds timeout) {
    const DWORD start = GetTickCount();
    const DWORD limitMs = static_cast<DWORD>(timeout.count());
    for (;;) {
        if (FSessionMark.Take(SessionMarkName)) {
            if (FPcMark.Take(PcMarkName)) {
                return icFirst;
            }
            // Not kept: a later start in this session must not take this one for the updater.
            FSessionMark.Release();
            return icRunningForAnotherUser;
        }
        // The updater of this session takes its marks before it creates its main window, and
        // keeps them a moment after closing it: look again until the time is up.
        const DWORD elapsedMs = GetTickCount() - start;
        if (elapsedMs >= limitMs) {
            return icRunningWithoutAnswer;
        }
        if (AskToComeForward(limitMs - elapsedMs)) {
            return icHandedOver;
        }
        Sleep(100);
    }
}
