// Runs the real tramix binary in a device sandbox, connected to the router
// stand-in, and talks to it as the data router does.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "am_events.h"
#include "device_sandbox.h"
#include "pacer_receipts.h"
#include "peer_io.h"
#include "router_standin.h"
#include "service_app_standin.h"

class DaemonTest : public ::testing::Test {
   protected:
    void SetUp() override;
    void TearDown() override;

    void logging_on() { sandbox.set_property("ro.debug_level", "0x494d"); }
    bool start_router();
    // Starts tramix inside the sandbox; its pid.
    pid_t start_daemon();
    // Router up, daemon started and connected.
    void start_connected();

    // Sends one command and returns the daemon's sends until `count` have
    // arrived (or a time-out).
    std::vector<std::string> exchange(std::string_view command, size_t count,
                                      int timeout_ms = 3000);
    // Checks that the command gets no answer: the next command ("Z", always
    // "NA") is answered first.
    void expect_no_answer(std::string_view command);

    // Waits for the start intent of the service application and connects
    // the application stand-in, as the platform would start it.
    bool start_service_app(int timeout_ms = 5000);
    // The command lines that am was given, one per line.
    std::string am_log() const { return sandbox.read_file(AM_LOG_DEVICE_PATH); }

    // Value of a field of /proc/PID/status.
    std::string proc_status_field(const std::string& field) const;
    bool log_contains(std::string_view text) const;
    // Waits (up to timeout_ms) for a text that another thread of the daemon
    // logs after it sent its data.
    bool wait_for_log(std::string_view text, int timeout_ms = 3000) const;

    DeviceSandbox sandbox;
    // Before the stand-ins that use it, so it outlives them.
    PacerReceipts receipts;
    RouterStandIn router;
    AmEvents am_events;
    ServiceAppStandIn app;
    pid_t daemon_pid = -1;
};
