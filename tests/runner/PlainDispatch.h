// Windows side (tests): the dispatch the runner's tests wait with. The program waits with its
// own (TApplication::ProcessMessages); a test has no application, so this one is plain: every
// waiting message translated and dispatched; a quit message is posted again and ends the
// dispatch (false).
#pragma once

#include "WinApi.h"

inline bool DispatchWaitingMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}
