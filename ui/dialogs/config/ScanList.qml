pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Zud

// The networks the terminal detects, three rows at a time with two buttons that
// move the window by one; a click on a name reports it. While the list is empty
// the first row tells that a scan runs or that it failed. The chosen network is
// highlighted. Up and Down move the window while the list has the focus.
FocusScope {
    id: list
    property bool active: true
    readonly property var networks: DevicesState.wifi_form_model
    readonly property int count: networks ? networks.count : 0
    readonly property int firstRow: DevicesState.wifi_list_first_row
    readonly property bool canScrollUp: active && firstRow > 0
    readonly property bool canScrollDown: active && firstRow + 3 < count
    signal networkClicked(string name)

    implicitHeight: 92
    activeFocusOnTab: active && count > 0

    // The row the keyboard marks (Up and Down move it, the window follows;
    // Return or Space choose it).
    property int mark: -1

    function scrollUp() {
        DevicesState.wifi_list_first_row = Math.max(firstRow - 1, 0);
    }
    function scrollDown() {
        DevicesState.wifi_list_first_row = Math.min(firstRow + 1, Math.max(count - 3, 0));
    }
    function moveMark(step) {
        if (count === 0)
            return;
        mark = Math.max(0, Math.min(count - 1, (mark < 0 ? firstRow - step : mark) + step));
        if (mark < firstRow)
            DevicesState.wifi_list_first_row = mark;
        else if (mark > firstRow + 2)
            DevicesState.wifi_list_first_row = mark - 2;
    }
    onCountChanged: mark = -1
    Keys.onUpPressed: moveMark(-1)
    Keys.onDownPressed: moveMark(1)
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space)
            return;
        event.accepted = true;
        if (active && mark >= 0 && mark < count)
            networkClicked(String(networks.get(mark)));
    }

    Rectangle {
        anchors.fill: parent
        color: ThemeColors.control_fill
        border.width: list.activeFocus ? 2 : 1
        border.color: list.activeFocus ? ThemeColors.accent : ThemeColors.rule
    }
    Column {
        x: 1
        y: 1
        width: list.width - 33
        Repeater {
            model: 3
            delegate: Rectangle {
                id: row
                required property int index
                readonly property int listIndex: list.firstRow + index
                readonly property string name: listIndex >= 0 && listIndex < list.count
                                               ? String(list.networks.get(listIndex)) : ""
                readonly property bool selected: name !== "" && name === DevicesState.wifi_selected_ssid
                // Only the first row of an empty list tells why it is empty.
                readonly property string shown: name !== "" ? name
                    : index === 0 && list.count === 0
                      ? (DevicesState.wifi_scanning ? UiTexts.wifi_scanning_networks
                         : DevicesState.wifi_scan_failed ? UiTexts.wifi_scan_failed : "")
                      : ""
                objectName: "wifiNetworkRow" + index
                width: parent.width
                height: 30
                border.width: list.activeFocus && list.mark === listIndex ? 2 : 0
                border.color: ThemeColors.accent
                color: selected ? ThemeColors.link_text
                                : rowArea.containsMouse && name !== "" ? Qt.darker(ThemeColors.control_fill, 1.05)
                                                                       : Qt.rgba(0, 0, 0, 0)
                Text {
                    x: 8
                    width: parent.width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.shown
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: row.selected ? ThemeColors.logo_text : ThemeColors.body_text
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible || text === ""
                }
                Rectangle {
                    visible: row.index < 2
                    y: 29
                    width: parent.width
                    height: 1
                    color: ThemeColors.rule
                    opacity: 0.3
                }
                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: list.active && row.name !== ""
                    onClicked: list.networkClicked(row.name)
                }
            }
        }
    }
    Column {
        x: list.width - 31
        y: 1
        StepButton {
            objectName: "wifiScrollUp"
            width: 30
            height: 30
            direction: "up"
            name: UiTexts.lbl_wifi_select_network + " \u2191"
            enabled: list.canScrollUp
            activeFocusOnTab: false
            onClicked: list.scrollUp()
        }
        Item { width: 30; height: 30 }
        StepButton {
            objectName: "wifiScrollDown"
            width: 30
            height: 30
            direction: "down"
            name: UiTexts.lbl_wifi_select_network + " \u2193"
            enabled: list.canScrollDown
            activeFocusOnTab: false
            onClicked: list.scrollDown()
        }
    }
}
