// The USB terminals' fixture with the Wi-Fi worker beside it, as start-up wires both.
#pragma once

#include <memory>
#include <vector>

#include "main/end_to_end/terminal_threads.h"
#include "main/handlers/handlers_device_config.h"
#include "main/results/wifi_results.h"
#include "main/workers/wifi_setup.h"
#include "platform/qt/qt_ui_poster.h"
#include "sim/wifi_terminal_sim.h"
#include "support/window_fixture.h"
#include "ui/device_rows.h"
#include "ui/wifi_form.h"

namespace zud::test {

// The window and its database thread with simulated terminals (UsbTerminalTest), and
// the Wi-Fi worker as start-up wires it, its requests to "<id>.local" mapped to the
// Wi-Fi terminals given and no other name looked up. The worker ends before the window and the
// sinks it uses go.
class WifiTerminalTest : public UsbTerminalTest {
protected:
    ~WifiTerminalTest() override { stop_wifi(); }

    // After start_database(); then start_usb(wifi_link()).
    void start_wifi(const std::vector<const sim::WifiTerminalSim*>& terminals) {
        wifi::CurlClientOptions options;
        // Every other name (the USB terminals' among them, which a discovery round
        // tries too) fails at once instead of going to the system's resolver.
        options.connect_to_names_only = true;
        for (const auto* terminal : terminals) {
            options.connect_to.push_back(terminal->state().id +
                                         ".local:80:127.0.0.1:" + std::to_string(terminal->port()));
        }
        wifi_sink_ = std::make_shared<app::MainWifiSink>(
            std::make_shared<QtUiPoster>(&window()), globals(), root(), download_state(),
            usb_sink(), app::wifi_form_panel_results(globals()));
        wifi_ = app::spawn_wifi_worker(wifi_sink_, std::move(options));
        app::register_wifi_discovery(globals(), root(), wifi_.sender);
    }
    const app::WifiWorkerHandle& wifi() const { return wifi_; }
    app::WifiDownloadLink wifi_link() const { return {wifi_.sender, wifi_.addresses}; }

    // The configuration dialog's handlers over both workers, as start-up registers them.
    void register_config_handlers() {
        app::DeviceConfigLinks links;
        links.usb = usb();
        links.wifi_addresses = wifi_.addresses;
        links.wifi = app::wifi_config_commands(wifi_.sender);
        links.wifi_tab_shown = wifi_.popup_open;
        app::register_device_config_handlers(globals(), root(), db(), std::move(links));
        ui::wifi_form_register_callbacks(globals().devices());
    }

    // Once the terminal is in the device list, one discovery round, until it shows
    // connected over Wi-Fi.
    bool discover(const QString& key) {
        auto row = [&] { return ui::devices::find_row(globals().devices(), key); };
        if (!wait_until([&] { return row() != nullptr; })) {
            return false;
        }
        root().discover_devices.invoke();
        return wait_until([&] { return row()->wifi_linked; });
    }

    void stop_wifi() {
        if (!wifi_sink_ || stopped_) {
            return;
        }
        stopped_ = true;
        EXPECT_TRUE(wifi_.sender.send(wifi::Stop{}));
        if (!wifi_.thread.isNull()) {
            wifi_.thread->wait();
        }
    }

private:
    std::shared_ptr<app::MainWifiSink> wifi_sink_;
    app::WifiWorkerHandle wifi_;
    bool stopped_ = false;
};

}  // namespace zud::test
