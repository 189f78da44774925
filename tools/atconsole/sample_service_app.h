// The sample device's service application: started by the am stand-in's
// start intent, it answers every forwarded command with the command's text
// and "\r\nOK\r\n".
#pragma once

#include <atomic>
#include <thread>

#include "am_events.h"
#include "device_sandbox.h"
#include "pacer_receipts.h"
#include "service_app_standin.h"

class SampleServiceApp {
   public:
    SampleServiceApp(const DeviceSandbox& sandbox, PacerReceipts* receipts) : sandbox_(sandbox) {
        app_.use_receipts(receipts);
    }
    ~SampleServiceApp();
    bool start();

   private:
    void run();

    const DeviceSandbox& sandbox_;
    AmEvents am_events_;
    ServiceAppStandIn app_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
