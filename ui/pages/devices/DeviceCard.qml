import QtQuick
import QtQuick.Layouts
import Zud

// The action strip of a terminal: its backup battery (connected new terminals
// on firmware 12 or later) or an empty stretch, then the firmware-update and
// configure entries (new-generation terminals), time sync, event download and
// delete. The buttons write what their dialogs read and raise the dialogs'
// request counters, or call the logic directly.
RowLayout {
    id: card
    property var view: ({})
    property var device: ({})
    readonly property string key: device.key !== undefined ? device.key : ""
    objectName: "deviceCard"
    Layout.fillWidth: true
    spacing: 4

    function raised(counter) {
        return counter < 2147483647 ? counter + 1 : counter;
    }

    // The backup battery.
    ColumnLayout {
        objectName: "deviceBattery"
        visible: card.view.battery_shown === true
        Layout.fillWidth: true
        // Takes the width the buttons leave; the status wraps in a narrow window.
        Layout.preferredWidth: 160
        Layout.alignment: Qt.AlignBottom
        spacing: 0
        StatusText {
            font.pixelSize: 12
            text: UiTexts.lbl_rtc_battery_title
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            StatusText {
                Layout.alignment: Qt.AlignTop
                font.pixelSize: 12
                text: UiTexts.lbl_rtc_battery_voltage
            }
            StatusText {
                objectName: "deviceBatteryStatus"
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                font.weight: 700
                tone: card.view.battery_tone !== undefined ? card.view.battery_tone : 0
                text: card.view.battery_line !== undefined ? card.view.battery_line : ""
            }
        }
    }
    Item {
        visible: card.view.battery_shown !== true
        Layout.fillWidth: true
    }

    DeviceCardButton {
        Accessible.description: card.view.title !== undefined ? card.view.title : card.key
        objectName: "deviceUpdateButton"
        visible: card.view.update_entry_shown === true
        enabled: card.view.update_enabled === true
        warning: card.view.update_warning === true
        text: UiTexts.btn_update_firmware
        onClicked: {
            if (card.device.update_available === true) {
                DevicesState.action_device_label = card.view.label;
                FirmwareUpdateState.start_firmware_update(card.key);
                return;
            }
            DevicesState.firmware_device_key = card.key;
            DevicesState.firmware_dialog_title = card.view.label;
            DevicesState.firmware_dialog_request = card.raised(DevicesState.firmware_dialog_request);
        }
    }
    DeviceCardButton {
        Accessible.description: card.view.title !== undefined ? card.view.title : card.key
        objectName: "deviceConfigureButton"
        visible: card.view.configure_shown === true
        enabled: card.view.configure_enabled === true
        text: UiTexts.device_configuration
        onClicked: {
            DevicesState.config_device_key = card.key;
            DevicesState.config_device_label = card.view.model_name + " (MAC: " + card.key + ")";
            DevicesState.config_tab = 0;
            DevicesState.config_dialog_request = card.raised(DevicesState.config_dialog_request);
            DevicesState.load_device_config(card.key);
        }
    }
    DeviceCardButton {
        Accessible.description: card.view.title !== undefined ? card.view.title : card.key
        objectName: "deviceSyncButton"
        enabled: card.view.sync_enabled === true
        warning: card.view.sync_warning === true
        text: UiTexts.btn_sync_time_device
        onClicked: DevicesState.sync_device_time(card.key)
    }
    DeviceCardButton {
        Accessible.description: card.view.title !== undefined ? card.view.title : card.key
        objectName: "deviceDownloadButton"
        enabled: card.view.download_enabled === true
        text: UiTexts.btn_fetch_events_device
        onClicked: {
            DevicesState.download_device_key = card.key;
            DevicesState.action_device_label = card.view.label;
            DevicesState.download_events(card.key);
        }
    }
    DeviceCardButton {
        Accessible.description: card.view.title !== undefined ? card.view.title : card.key
        objectName: "deviceDeleteButton"
        enabled: card.view.delete_enabled !== false
        text: UiTexts.btn_delete
        onClicked: {
            DevicesState.delete_device_key = card.key;
            DevicesState.delete_dialog_title = card.view.label;
            DevicesState.delete_dialog_request = card.raised(DevicesState.delete_dialog_request);
        }
    }
}
