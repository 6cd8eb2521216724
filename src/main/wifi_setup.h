// The Wi-Fi side of start-up: the Wi-Fi form's handlers and the backup-battery
// poll, a 1 s timer on the UI thread over the device rows.
#pragma once

#include <QTimer>
#include <chrono>

#include "main/wifi_address.h"
#include "platform/channel.h"
#include "ui/battery_poll.h"
#include "usb/worker.h"

namespace zud::ui {
class SharedGlobals;
}

namespace zud::app {

// The battery requests: USB serial terminals through the USB worker, the others
// at their address in the Wi-Fi map.
ui::BatteryRequestSenders battery_request_senders(Sender<usb::UsbCommand> usb,
                                                  WifiAddressMap wifi_addresses);

// The battery poll's timer and state; start-up keeps it for the window's life.
class BatteryPollTimer {
public:
    BatteryPollTimer(ui::SharedGlobals& globals, ui::BatteryRequestSenders senders);
    BatteryPollTimer(const BatteryPollTimer&) = delete;
    BatteryPollTimer& operator=(const BatteryPollTimer&) = delete;

    void start();
    void stop();
    // One tick at a monotonic `now` (the timer passes the real one).
    void tick(std::chrono::steady_clock::time_point now);

    const ui::BatteryPoll& poll() const { return poll_; }

private:
    ui::SharedGlobals& globals_;
    ui::BatteryPoll poll_;
    QTimer timer_;
};

}  // namespace zud::app
