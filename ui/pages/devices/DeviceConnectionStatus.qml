import QtQuick
import QtQuick.Layouts
import Zud

// The connection line of a terminal (over USB, over Wi-Fi, or not connected),
// with the service menu at its right end while service mode is on.
RowLayout {
    id: line
    property var view: ({})
    property var device: ({})
    objectName: "deviceConnectionStatus"
    Layout.fillWidth: true
    spacing: 6

    StatusText {
        objectName: "deviceConnectionText"
        Layout.fillHeight: true
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 16
        font.weight: 700
        tone: line.view.connected === true ? 1 : 2
        text: line.view.connection_line !== undefined ? line.view.connection_line : ""
    }
    Item { Layout.fillWidth: true }
    DeviceServiceMenu {
        visible: DevicesState.service_menu_option
        view: line.view
        device: line.device
    }
}
