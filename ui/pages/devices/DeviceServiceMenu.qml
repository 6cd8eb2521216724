import QtQuick
import QtQuick.Layouts
import Zud

// The service buttons of a terminal (service mode only): its events CSV file,
// the Wi-Fi factory reset, firmware from a file and clearing its event memory.
// Each is shown for the terminals it serves and dimmed while it cannot act;
// the labels are fixed texts of the view, the same in every language.
RowLayout {
    id: menu
    property var view: ({})
    property var device: ({})
    readonly property string key: device.key !== undefined ? device.key : ""
    objectName: "deviceServiceMenu"
    spacing: 6

    // Filled with the accent colour; the caption and the focus ring in the colour that reads
    // on it.
    component MenuButton: DeviceCardButton {
        face: ThemeColors.accent
        focusRing: ThemeColors.accent_foreground
        captionColor: ThemeColors.accent_foreground
        dimmedOpacity: 0.5
        Layout.minimumWidth: 160
        Layout.maximumWidth: 160
        Layout.preferredWidth: 160
    }

    MenuButton {
        objectName: "serviceCsvButton"
        visible: menu.view.csv_shown === true
        enabled: menu.view.csv_enabled === true
        Layout.minimumWidth: 170
        Layout.maximumWidth: 170
        Layout.preferredWidth: 170
        text: menu.view.csv_label !== undefined ? menu.view.csv_label : ""
        onClicked: DevicesState.load_events_csv(menu.key)
    }
    MenuButton {
        objectName: "serviceWifiResetButton"
        visible: menu.view.wifi_reset_shown === true
        enabled: menu.view.wifi_reset_enabled === true
        text: menu.view.wifi_reset_label !== undefined ? menu.view.wifi_reset_label : ""
        onClicked: {
            DevicesState.wifi_device_label = menu.view.label;
            DevicesState.wifi_factory_reset(menu.key);
        }
    }
    MenuButton {
        objectName: "serviceFirmwareFileButton"
        visible: menu.view.firmware_file_shown === true
        enabled: menu.view.firmware_file_enabled === true
        text: menu.view.firmware_file_label !== undefined ? menu.view.firmware_file_label : ""
        onClicked: {
            DevicesState.action_device_label = menu.view.label;
            DevicesState.update_firmware_from_file(menu.key);
        }
    }
    MenuButton {
        objectName: "serviceEraseButton"
        enabled: menu.view.erase_enabled === true
        text: menu.view.erase_label !== undefined ? menu.view.erase_label : ""
        onClicked: {
            DevicesState.action_device_label = menu.view.label;
            DevicesState.clear_event_memory(menu.key);
        }
    }
}
