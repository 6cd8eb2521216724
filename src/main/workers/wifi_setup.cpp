#include "main/workers/wifi_setup.h"

#include <QThread>

#include "main/settings/process_settings.h"
#include "ui/shared_globals.h"

namespace zud::app {

WifiWorkerHandle spawn_wifi_worker(std::shared_ptr<wifi::WifiUiSink> sink) {
    wifi::CurlClientOptions options;
    options.connect_to = wifi::connect_to_from_environment();
    return spawn_wifi_worker(std::move(sink), std::move(options));
}

WifiWorkerHandle spawn_wifi_worker(std::shared_ptr<wifi::WifiUiSink> sink,
                                   wifi::CurlClientOptions options) {
    auto [sender, receiver] = make_channel<wifi::WifiCommand>();
    WifiWorkerHandle handle{sender,
                            make_wifi_address_map(),
                            std::make_shared<std::atomic<bool>>(false),
                            std::make_shared<std::atomic<bool>>(false),
                            std::make_shared<wifi::AnnouncedDevicesSet>(),
                            {}};
    wifi::WorkerDeps deps;
    deps.make_client = [options] { return std::make_shared<wifi::CurlHttpClient>(options); };
    deps.sink = sink.get();
    deps.self = sender;
    deps.addresses = handle.addresses;
    deps.ota_pending = handle.ota_pending;
    deps.popup_open = handle.popup_open;
    deps.announced = handle.announced;
    deps.time_master = [] { return TIME_SYNC_MODE_FLAG.load(); };
    QThread* thread = QThread::create(
        [worker = std::make_shared<wifi::WifiWorker>(std::move(receiver), std::move(deps)),
         sink]() { worker->run(); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    handle.thread = thread;
    thread->start();
    return handle;
}

ui::BatteryRequestSenders battery_request_senders(Sender<usb::UsbCommand> usb,
                                                  WifiAddressMap wifi_addresses,
                                                  Sender<wifi::WifiCommand> wifi) {
    ui::BatteryRequestSenders senders;
    senders.usb = [usb](const std::string& key, std::uint32_t connection) {
        return usb.send(usb::ReadBattery{key, connection});
    };
    senders.wifi_address = [wifi_addresses](const std::string& key) {
        return lookup_wifi_address(wifi_addresses, key);
    };
    senders.wifi = [wifi](const std::string& address, const std::string& key,
                          std::uint32_t connection) {
        return wifi.send(wifi::ReadBattery{address, key, connection});
    };
    return senders;
}

BatteryPollTimer::BatteryPollTimer(ui::SharedGlobals& globals, ui::BatteryRequestSenders senders)
    : globals_(globals), poll_(std::move(senders)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(std::chrono::steady_clock::now()); });
}

void BatteryPollTimer::start() {
    timer_.start(1000);
}

void BatteryPollTimer::stop() {
    timer_.stop();
}

void BatteryPollTimer::tick(std::chrono::steady_clock::time_point now) {
    ui::battery_poll_tick(globals_.devices(), poll_, now);
}

}  // namespace zud::app
