// Windows side: one updater at a time on the whole PC (see UpdaterInstance.h).
#include "UpdaterInstance.h"

#include "Forms.h"
#include "MainUnit.h"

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

TInstanceClaim TUpdaterInstance::Claim() {
    if (!FSessionMark.Take(SessionMarkName)) {
        return icRunningHere;
    }
    if (!FPcMark.Take(PcMarkName)) {
        // Not kept: a later start in this session must not take this one for the running updater.
        FSessionMark.Release();
        return icRunningForAnotherUser;
    }
    return icFirst;
}

bool BringRunningUpdaterForward(std::chrono::milliseconds timeout) {
    const DWORD start = GetTickCount();
    const DWORD limit = static_cast<DWORD>(timeout.count());
    for (;;) {
        // The running updater takes its marks before it creates its main window: it may not have
        // one yet.
        HWND window = FindWindowW(TForm::ClassName, TMainForm::Caption);
        const DWORD elapsed = GetTickCount() - start;
        if (window) {
            // This process was just started by the person, so it may hand on the right to come
            // to the front.
            DWORD processId = 0;
            GetWindowThreadProcessId(window, &processId);
            AllowSetForegroundWindow(processId);
            DWORD_PTR answer = 0;
            if (SendMessageTimeoutW(window, WM_BRING_FORWARD, 0, 0, SMTO_ABORTIFHUNG,
                                    elapsed < limit ? limit - elapsed : 1, &answer) &&
                static_cast<LRESULT>(answer) == BroughtForwardAnswer) {
                return true;
            }
        }
        if (GetTickCount() - start >= limit) {
            return false;
        }
        Sleep(100);
    }
}
