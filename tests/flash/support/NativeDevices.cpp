// Native side: the kernel driver's device objects, answered by emulated VG730 device models.
#include "NativePlatform.h"

#include "Vg730Device.h"
#include "flow.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace flash_test {

namespace {

// One slot of the handle table: used marks it taken, number indexes platform_state().devices, and
// handle is the emulated model's own handle for this open.
struct open_object {
    bool used = false;
    int number = 0;
    Vg730Handle handle{};
};
// A device_ref is the slot index plus 1, so the first slot is handed out as 1; close_device_object
// and device_control expect a ref that open_device_object returned.
open_object handles[64];

// Copies four bytes starting at offset into a word in host byte order; memcpy lets the buffer be
// unaligned, and the buffer must hold offset + 4 bytes.
std::uint32_t word(const void* buffer, std::uint32_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, static_cast<const std::uint8_t*>(buffer) + offset, 4);
    return value;
}

// "\\.\Quorvelxlink<n>.info" or ".exclusive"; false for any other name.
bool parse_device_path(const char* path, int& number, Vg730Object& object) {
    const char* prefix = "\\\\.\\Quorvelxlink";
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(path, prefix, n) != 0) {
        return false;
    }
    char* end = nullptr;
    // Base 10: for "12.info" value is 12 and end points at ".info"; end == path + n means no
    // digits followed the prefix, and 0 to 127 is the range of devices[128].
    const long value = std::strtol(path + n, &end, 10);
    if (end == path + n || value < 0 || value > 127) {
        return false;
    }
    number = static_cast<int>(value);
    if (std::strcmp(end, ".info") == 0) {
        object = VG730_OBJECT_INFO;
    } else if (std::strcmp(end, ".exclusive") == 0) {
        object = VG730_OBJECT_EXCLUSIVE;
    } else {
        return false;
    }
    return true;
}

} // namespace

// Builds a null-terminated argv whose pointers stay valid because arguments outlives the call.
int run_program(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const std::string& a : arguments) {
        argv.push_back(a.c_str());
    }
    argv.push_back(nullptr);
    try {
        return flash::run_programmer(static_cast<int>(arguments.size()), argv.data());
    } catch (const process_exit& exit) {
        return exit.code;
    }
}

// Frees every slot without closing the models; reset_platform calls this before it replaces the
// state.
void reset_devices() {
    for (open_object& h : handles) {
        h = open_object{};
    }
}

} // namespace flash_test

namespace flash::platform {

using flash_test::platform_state;

bool open_device_object(const char* path, device_ref& device, std::uint32_t& error) {
    int number = 0;
    Vg730Object object = VG730_OBJECT_INFO;
    // Set first so that a bad name and an unplugged device both report "file not found".
    error = 2; // the system's "file not found"
    if (!flash_test::parse_device_path(path, number, object) ||
        platform_state().devices[number] == nullptr) {
        return false;
    }
    // Takes the lowest free slot; when all 64 are taken the call fails with error 4.
    for (std::size_t i = 0; i < std::size(flash_test::handles); ++i) {
        flash_test::open_object& entry = flash_test::handles[i];
        if (!entry.used) {
            if (vg730_device_open(platform_state().devices[number], platform_state().clock_ms,
                                  object, &entry.handle) != VG730_OK) {
                error = 32; // the system's "sharing violation" stands for every refusal
                return false;
            }
            entry.used = true;
            entry.number = number;
            ++platform_state().open_handles;
            device = i + 1;
            return true;
        }
    }
    error = 4; // too many open files
    return false;
}

void close_device_object(device_ref device) {
    flash_test::open_object& entry = flash_test::handles[device - 1];
    vg730_device_close(platform_state().devices[entry.number], &entry.handle);
    entry.used = false;
    --platform_state().open_handles;
}

bool device_control(device_ref device, std::uint32_t control_code, void* buffer, std::uint32_t size,
                    std::uint32_t& bytes_returned) {
    flash_test::open_object& entry = flash_test::handles[device - 1];
    // Requests are counted from 1 across the whole run; with stop_during_request 20 the stop comes
    // at the 20th. When stops are not held, process_exit leaves here, so that request is never
    // recorded or answered; when held, it goes through and the programmer sees the stop
    // afterwards.
    if (++platform_state().requests_sent == platform_state().stop_during_request) {
        flash_test::deliver_stop();
    }
    if (platform_state().record_requests) {
        platform_state().requests.push_back(
            {control_code, flash_test::word(buffer, 4), flash_test::word(buffer, 8),
             flash_test::word(buffer, 12), size >= 24 ? flash_test::word(buffer, 16) : 0,
             size >= 24 ? flash_test::word(buffer, 12) : 0,
             size >= 24 ? flash_test::word(buffer, 20) : 0, entry.number});
    }
    // The clock moves before the model answers, so the model sees ms_per_request pass for each
    // request.
    platform_state().clock_ms += platform_state().ms_per_request;
    // Address and length are read from the request before the model writes its answer into the
    // same buffer.
    const std::uint32_t address = flash_test::word(buffer, 8);
    const std::uint32_t length = flash_test::word(buffer, 12);
    bytes_returned = 0;
    const bool ok = vg730_device_ioctl(platform_state().devices[entry.number], &entry.handle,
                                       platform_state().clock_ms, control_code, buffer, size,
                                       &bytes_returned) == VG730_OK;
    // The upload hook sees the answer's data at offset 16, only for lengths of at most 16, and
    // runs whether or not the model answered OK.
    if (control_code == 0x8002240C && platform_state().on_upload && length <= 16) {
        platform_state().on_upload(address, static_cast<std::uint8_t*>(buffer) + 16, length);
    }
    return ok;
}

} // namespace flash::platform
