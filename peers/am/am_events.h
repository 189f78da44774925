// Host side of the `am` stand-in: receives the command line of every call
// made inside the sandbox.
#pragma once

#include <optional>
#include <string>

// Device path of the am stand-in and of its files inside the sandbox.
inline constexpr char AM_DEVICE_PATH[] = "/system/bin/am";
inline constexpr char AM_PEER_DIR[] = "/dev/peers";
inline constexpr char AM_LOG_DEVICE_PATH[] = "/dev/peers/am.log";
inline constexpr char AM_EVENTS_DEVICE_PATH[] = "/dev/peers/am.events";
inline constexpr char AM_SLOW_DEVICE_PATH[] = "/dev/peers/am.slow";
inline constexpr char AM_START_SERVICE_LINE[] =
    "startservice -a com.zyl.intent.action.START_BCSERVICE";

class AmEvents {
   public:
    AmEvents() = default;
    AmEvents(const AmEvents&) = delete;
    AmEvents& operator=(const AmEvents&) = delete;
    ~AmEvents();

    // Listens at the host path of AM_EVENTS_DEVICE_PATH.
    bool listen_at(const std::string& path);
    // The next command line given to am, or nothing on time-out.
    std::optional<std::string> next(int timeout_ms);

   private:
    std::string path_;
    int fd_ = -1;
};
