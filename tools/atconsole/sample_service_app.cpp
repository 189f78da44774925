#include "sample_service_app.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

SampleServiceApp::~SampleServiceApp() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

bool SampleServiceApp::start() {
    if (!sandbox_.write_file(AM_LOG_DEVICE_PATH, "", 0666))
        return false;
    chmod(sandbox_.host_path(AM_PEER_DIR).c_str(), 0777);
    if (!am_events_.listen_at(sandbox_.host_path(AM_EVENTS_DEVICE_PATH)))
        return false;
    thread_ = std::thread(&SampleServiceApp::run, this);
    return true;
}

void SampleServiceApp::run() {
    const std::string socket_path = sandbox_.host_path(SERVICE_APP_SOCKET_DEVICE_PATH);
    while (!stopping_) {
        if (auto line = am_events_.next(100)) {
            if (*line == AM_START_SERVICE_LINE)
                app_.connect_to(socket_path, 3000);
            continue;
        }
        if (!app_.connected())
            continue;
        std::optional<std::string> record = app_.next_record(100);
        if (!record)
            continue;
        // "<number> <command>": answer with the command and OK.
        std::string text(record->c_str());
        size_t blank = text.find(' ');
        std::string command = blank == std::string::npos ? text : text.substr(blank + 1);
        while (!command.empty() && (command.back() == '\r' || command.back() == '\n'))
            command.pop_back();
        app_.send_bytes("\r\n" + command + ": handled by the service application\r\n");
        app_.send_bytes("\r\nOK\r\n");
    }
}
