// Windows side: what the program entry and the console need of the stops by the person beyond the
// portable interface (platform.h).
#pragma once

#include "WinApi.h"

namespace flash::platform {

// Listens for stops from the start on; until hold_back_stops, a stop ends the process at once.
void watch_for_stops();
// Signalled once a held-back stop came (null before watch_for_stops).
HANDLE stop_signal();

} // namespace flash::platform
