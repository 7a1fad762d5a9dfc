// Windows side: stops by the person (Ctrl+C, Ctrl+Break, the console window closed, a log-off or a
// shutdown), which the system announces on a thread of its own.
#include "stop_win.h"

#include "platform.h"

namespace flash::platform {

namespace {

// Shared by the main thread and the system's handler thread, under the lock.
SRWLOCK stop_lock = SRWLOCK_INIT;
bool stops_held = false;
stop_request first_stop = stop_request::none;
// Set once a held-back stop came: a key wait ends on it. Manual reset, never reset.
HANDLE stop_event = nullptr;

stop_request request_of(DWORD control_type) {
    switch (control_type) {
    case CTRL_C_EVENT:
        return stop_request::ctrl_c;
    case CTRL_BREAK_EVENT:
        return stop_request::ctrl_break;
    case CTRL_CLOSE_EVENT:
        return stop_request::console_closed;
    case CTRL_LOGOFF_EVENT:
        return stop_request::logoff;
    case CTRL_SHUTDOWN_EVENT:
        return stop_request::shutdown;
    default:
        return stop_request::none;
    }
}

BOOL WINAPI on_console_control(DWORD control_type) {
    const stop_request stop = request_of(control_type);
    if (stop == stop_request::none) {
        return FALSE;
    }
    AcquireSRWLockExclusive(&stop_lock);
    if (first_stop == stop_request::none) {
        first_stop = stop;
    }
    const bool held = stops_held;
    ReleaseSRWLockExclusive(&stop_lock);
    if (!held) {
        return FALSE; // the system's own handler ends the process, as it always has
    }
    SetEvent(stop_event);
    if (stop != stop_request::ctrl_c && stop != stop_request::ctrl_break) {
        // The system ends the process as soon as this returns: give the program flow the time it
        // grants (about 5 s) to end the devices' work and exit by itself.
        Sleep(10000);
    }
    return TRUE;
}

} // namespace

void watch_for_stops() {
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(&on_console_control, TRUE);
}

HANDLE stop_signal() {
    return stop_event;
}

bool hold_back_stops() {
    AcquireSRWLockExclusive(&stop_lock);
    const bool hold = first_stop == stop_request::none;
    stops_held = stops_held || hold;
    ReleaseSRWLockExclusive(&stop_lock);
    return hold;
}

void release_stops() {
    AcquireSRWLockExclusive(&stop_lock);
    stops_held = false;
    ReleaseSRWLockExclusive(&stop_lock);
}

stop_request pending_stop() {
    AcquireSRWLockExclusive(&stop_lock);
    const stop_request stop = first_stop;
    ReleaseSRWLockExclusive(&stop_lock);
    return stop;
}

} // namespace flash::platform
