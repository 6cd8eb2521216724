// The Wi-Fi side of start-up: the Wi-Fi worker on a thread of its own with the
// state it shares with the program, and the backup-battery poll, a 1 s timer on
// the UI thread over the device rows.
#pragma once

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <memory>

#include "platform/channel.h"
#include "ui/battery_poll.h"
#include "usb/worker.h"
#include "wifi/address_map.h"
#include "wifi/http_client.h"
#include "wifi/worker.h"

namespace zud::ui {
class SharedGlobals;
}

namespace zud::app {

// What start-up hands on from the Wi-Fi worker: its inbox, the addresses of the
// terminals it found, the flag of an announced or running firmware upload
// (discovery waits meanwhile), the flag of the open Wi-Fi settings popup (status
// and scan are served only then) and the terminals the device list was told of.
struct WifiWorkerHandle {
    Sender<wifi::WifiCommand> sender;
    WifiAddressMap addresses;
    wifi::SharedFlag ota_pending;
    wifi::SharedFlag popup_open;
    wifi::AnnouncedDevices announced;
    // The worker's thread until it has ended (it ends after Stop and deletes itself).
    QPointer<QThread> thread;
};

// Starts the Wi-Fi worker on a QThread of its own (never joined). Its requests
// go through libcurl with the connect-to entries of ZUD_WIFI_CONNECT_TO, read
// (and logged) here once.
WifiWorkerHandle spawn_wifi_worker(std::shared_ptr<wifi::WifiUiSink> sink);
// The same with the client options given (the connect-to entries among them).
WifiWorkerHandle spawn_wifi_worker(std::shared_ptr<wifi::WifiUiSink> sink,
                                   wifi::CurlClientOptions options);

// The battery requests: USB serial terminals through the USB worker, the others
// at their address in the Wi-Fi map through the Wi-Fi worker.
ui::BatteryRequestSenders battery_request_senders(Sender<usb::UsbCommand> usb,
                                                  WifiAddressMap wifi_addresses,
                                                  Sender<wifi::WifiCommand> wifi = {});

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
