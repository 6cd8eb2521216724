pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Zud

// The networks the terminal detects, three rows at a time with two buttons that
// move the window by one; a click on a name reports it. While the list is empty
// the first row tells that a scan runs or that it failed. The chosen network is
// highlighted. Up and Down move the keyboard mark from row to row while the list
// has the focus, the window following; the marked row holds the list's keyboard,
// so that a screen reader says each network reached. Every network is a row of
// its own (a list item on the accessibility bus); the rows outside the window are
// hidden.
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
    Accessible.role: Accessible.List
    Accessible.name: UiTexts.lbl_wifi_select_network
    Accessible.ignored: !visible

    // The row the keyboard marks (Up and Down move it, the window follows;
    // Return or Space choose it).
    property int mark: -1

    function scrollUp() {
        DevicesState.wifi_list_first_row = Math.max(firstRow - 1, 0);
    }
    function scrollDown() {
        DevicesState.wifi_list_first_row = Math.min(firstRow + 1, Math.max(count - 3, 0));
    }
    // The window first, then the mark: the row takes the keyboard once it is shown.
    function moveMark(step) {
        if (count === 0)
            return;
        var next = Math.max(0, Math.min(count - 1, (mark < 0 ? firstRow - step : mark) + step));
        if (next < firstRow)
            DevicesState.wifi_list_first_row = next;
        else if (next > firstRow + 2)
            DevicesState.wifi_list_first_row = next - 2;
        mark = next;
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
    Item {
        id: rows
        x: 1
        y: 1
        width: list.width - 33
        height: 90
        // While the list is empty, the first row tells why.
        Text {
            objectName: "wifiListNotice"
            x: 8
            width: parent.width - 16
            height: 30
            verticalAlignment: Text.AlignVCenter
            visible: list.count === 0 && text !== ""
            text: DevicesState.wifi_scanning ? UiTexts.wifi_scanning_networks
                  : DevicesState.wifi_scan_failed ? UiTexts.wifi_scan_failed : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: ThemeColors.body_text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
        // The rules between the three rows of the window.
        Repeater {
            model: 2
            Rectangle {
                required property int index
                y: 29 + index * 30
                z: 1
                width: rows.width
                height: 1
                color: ThemeColors.rule
                opacity: 0.3
            }
        }
        Repeater {
            model: list.count
            delegate: Rectangle {
                id: row
                required property int index
                // The place in the window of three (0 to 2; outside it: hidden).
                readonly property int place: index - list.firstRow
                readonly property string name: index < list.count ? String(list.networks.get(index)) : ""
                readonly property bool selected: name !== "" && name === DevicesState.wifi_selected_ssid
                readonly property bool marked: list.mark === index
                objectName: "wifiNetwork" + index
                visible: place >= 0 && place < 3
                // The marked row holds the list's keyboard, taken straight from the row
                // marked before.
                onMarkedChanged: if (marked) focus = true
                y: place * 30
                width: rows.width
                height: 30
                border.width: list.activeFocus && marked ? 2 : 0
                border.color: ThemeColors.accent
                color: selected ? ThemeColors.link_text
                                : rowArea.containsMouse ? Qt.darker(ThemeColors.control_fill, 1.05)
                                                        : Qt.rgba(0, 0, 0, 0)
                Accessible.role: Accessible.ListItem
                Accessible.name: name
                Accessible.selectable: true
                Accessible.selected: marked
                Accessible.ignored: !visible
                Accessible.onPressAction: {
                    if (list.active)
                        list.networkClicked(row.name);
                }
                Text {
                    x: 8
                    width: parent.width - 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: row.selected ? ThemeColors.logo_text : ThemeColors.body_text
                    Accessible.ignored: true
                }
                MouseArea {
                    id: rowArea
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: list.active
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
            name: UiTexts.lbl_wifi_scroll_up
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
            name: UiTexts.lbl_wifi_scroll_down
            enabled: list.canScrollDown
            activeFocusOnTab: false
            onClicked: list.scrollDown()
        }
    }
}
