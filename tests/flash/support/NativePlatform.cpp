// Native side: the platform of the flash programmer for tests, fuzzers and benchmarks.
#include "NativePlatform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace flash_test {

namespace {

// The one state shared by every platform function below; reset_platform replaces it as a whole.
native_platform state;
std::FILE* output_capture = nullptr;
std::FILE* error_capture = nullptr;

// Measures the written size with ftell, reads everything from the start, then seeks back to the
// end so later writes append and a second call returns the whole text again; a short read yields
// an empty string.
std::string read_all(std::FILE* file) {
    std::string text;
    if (file == nullptr) {
        return text;
    }
    std::fflush(file);
    const long end = std::ftell(file);
    std::rewind(file);
    text.resize(static_cast<std::size_t>(end));
    if (end > 0 && std::fread(text.data(), 1, text.size(), file) != text.size()) {
        text.clear();
    }
    std::fseek(file, 0, SEEK_END);
    return text;
}

} // namespace

native_platform& platform_state() {
    return state;
}

// Closing the old tmpfiles discards them, so the new captures start empty; if tmpfile fails, the
// streams fall back to stdout and stderr.
void reset_platform() {
    reset_devices();
    state = native_platform{};
    if (output_capture != nullptr) {
        std::fclose(output_capture);
    }
    if (error_capture != nullptr) {
        std::fclose(error_capture);
    }
    output_capture = std::tmpfile();
    error_capture = std::tmpfile();
}

std::string captured_output() {
    return read_all(output_capture);
}

std::string captured_errors() {
    return read_all(error_capture);
}

// The stop of the test's script comes now.
void deliver_stop() {
    // The first stop wins: a later delivery keeps the kind already pending.
    if (state.pending_stop == flash::platform::stop_request::none) {
        state.pending_stop = state.stop_kind;
    }
    if (!state.stops_held) {
        // Unheld, the run ends as the system's handler would end it; run_program catches this.
        throw process_exit{stopped_exit_code};
    }
}

// At a wait for the person: true when the scripted stop came there (held back, the wait ends).
bool stopped_at_wait() {
    // stop_at_wait stays set, so every later wait delivers again; pending_stop keeps its first
    // kind.
    if (!state.stop_at_wait) {
        return false;
    }
    deliver_stop();
    return true;
}

} // namespace flash_test

namespace flash::platform {

using flash_test::state;
using flash_test::stopped_at_wait;

// A set output_sink comes before the capture; before the first reset there is no capture and
// stdout is used.
std::FILE* output_stream() {
    if (state.output_sink != nullptr) {
        return state.output_sink;
    }
    return flash_test::output_capture != nullptr ? flash_test::output_capture : stdout;
}

std::FILE* error_stream() {
    return flash_test::error_capture != nullptr ? flash_test::error_capture : stderr;
}
bool write_console_text(const char*, std::size_t) {
    return false; // no console: the bytes go to output_stream()
}

bool console_input_attached() {
    return state.console_attached;
}

int read_console_key() {
    // A wait ended by the stop returns EOF without counting a key, which the stop tests check as
    // keys_read 0.
    if (stopped_at_wait()) {
        return EOF;
    }
    ++state.keys_read;
    if (state.console_keys.empty()) {
        // A person who never presses a key: a test that gets here has a fault to show.
        throw flash_test::process_exit{-1000};
    }
    const int key = static_cast<unsigned char>(state.console_keys.front());
    state.console_keys.erase(0, 1);
    return key;
}

bool console_key_pending() {
    if (stopped_at_wait()) {
        return true;
    }
    if (state.console_keys.empty()) {
        // Each empty poll moves the clock 1 ms, so a loop that waits for a key ends once the clock
        // passes 60000 ms.
        state.clock_ms += 1;
        if (state.clock_ms > 60000) {
            throw flash_test::process_exit{-1001}; // a poll that would never end
        }
        return false;
    }
    return true;
}

int read_input_char() {
    if (stopped_at_wait()) {
        return EOF;
    }
    ++state.input_reads;
    if (state.standard_input.empty()) {
        return EOF;
    }
    const int c = static_cast<unsigned char>(state.standard_input.front());
    state.standard_input.erase(0, 1);
    return c;
}

void beep(unsigned frequency_hz, unsigned duration_ms) {
    state.beeps.emplace_back(frequency_hz, duration_ms);
}

void sleep_ms(unsigned ms) {
    state.slept_ms += ms;
    state.clock_ms += ms;
}

std::uint32_t milliseconds() {
    return state.clock_ms;
}

void exit_process(int code) {
    throw flash_test::process_exit{code};
}

bool hold_back_stops() {
    // Refuses to hold while a stop is pending, returning false so the caller acts on it; once
    // held, later stops are recorded instead of ending the process.
    if (state.pending_stop != stop_request::none) {
        return false;
    }
    state.stops_held = true;
    return true;
}

void release_stops() {
    // pending_stop is left as it is.
    state.stops_held = false;
}

stop_request pending_stop() {
    return state.pending_stop;
}

std::FILE* open_file_for_reading(const char* path) {
    std::string native(path);
    for (char& c : native) {
        // Backslashes become slashes so that Windows-style image paths open on the native file
        // system.
        if (c == '\\') {
            c = '/';
        }
    }
    return std::fopen(native.c_str(), "rb");
}

void system_error_text(std::uint32_t code, char* text, std::size_t capacity) {
    // Only codes 2 and 32, the ones open_device_object sets, have a text; any other code gives an
    // empty string, and snprintf cuts the text to fit capacity.
    const char* message = code == 2    ? "The system cannot find the file specified.\n"
                          : code == 32 ? "The process cannot access the file because it is being "
                                         "used by another process.\n"
                                       : "";
    std::snprintf(text, capacity, "%s", message);
}

} // namespace flash::platform
