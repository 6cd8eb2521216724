/*
 * Supplies the battery poll with its two callbacks and runs it once a second over the device rows,
 * keeping the poll's state between ticks.
 */
#include "main/wifi_setup.h"

#include "ui/shared_globals.h"

namespace zud::app {

ui::BatteryRequestSenders battery_request_senders(Sender<usb::UsbCommand> usb,
                                                  WifiAddressMap wifi_addresses) {
    ui::BatteryRequestSenders senders;
    // Both lambdas capture by value, so they stay usable after this function returns.
    senders.usb = [usb](const std::string& key, std::uint32_t connection) {
        return usb.send(usb::ReadBattery{key, connection});
    };
    senders.wifi_address = [wifi_addresses](const std::string& key) {
        return lookup_wifi_address(wifi_addresses, key);
    };
    return senders;
}

BatteryPollTimer::BatteryPollTimer(ui::SharedGlobals& globals, ui::BatteryRequestSenders senders)
    : globals_(globals), poll_(std::move(senders)) {
    // The lambda holds `this`. timer_ is declared last and so destroyed first, which ends the
    // ticks before poll_ goes away.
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
