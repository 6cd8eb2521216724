import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../../widgets"

// The Wi-Fi tab: while the terminal's status is being read a loading view,
// otherwise its network status, the networks it detects (three rows at a time),
// the name and password of the network to join and the connect button; above them the
// confirmation of a change that cuts the Wi-Fi link the program uses. Each
// showing of the tab takes the dialog's terminal, resets the form once per
// opening of the dialog, and asks for the status and a scan; while the tab is
// shown and the terminal available a scan is asked for every 10 s. The terminal's
// status is told (`outcome`, which the dialog says) once it is read for the tab shown,
// and again whenever it changes while the tab is shown.
Item {
    id: panel
    // The status in words, for a screen reader, and what of it was told last.
    readonly property string statusText: UiTexts.wifi_status_label + " " + statusValue.text
    property string statusTold: ""
    signal outcome(string text)
    onStatusTextChanged: statusLater.restart()
    Connections {
        target: DevicesState
        function onWifi_status_loadingChanged() { statusLater.restart(); }
    }
    // Once the status and the loading view settle (they change one after another).
    Timer {
        id: statusLater
        interval: 0
        onTriggered: {
            if (!panel.wifiTabActive || DevicesState.wifi_status_loading
                    || panel.statusText === panel.statusTold)
                return;
            panel.statusTold = panel.statusText;
            panel.outcome(panel.statusText);
        }
    }
    readonly property bool wifiTabActive: DevicesState.config_dialog_open && DevicesState.config_tab === 2
                                          && DevicesState.wifi_features_enabled
                                          && !DevicesState.config_alias_only
    readonly property bool deviceAvailable: DevicesState.config_device_available
    property bool confirmShown: false
    readonly property alias rescanTimer: rescan

    onWifiTabActiveChanged: {
        DevicesState.wifi_tab_changed(wifiTabActive);
        // Each showing of the tab tells the status it reads.
        statusTold = "";
        if (!wifiTabActive)
            confirmShown = false;
        statusLater.restart();
    }
    Connections {
        target: DevicesState
        function onConfig_dialog_requestChanged() { panel.confirmShown = false; }
    }

    // The connect button: saves at once unless the status came over Wi-Fi and the data
    // change, which cuts the link the program reaches the terminal by.
    function requestConnect() {
        if (!deviceAvailable || !DevicesState.wifi_save_enabled)
            return;
        if (DevicesState.wifi_status_state !== 2
                || (DevicesState.wifi_ssid_input === DevicesState.wifi_stored_ssid
                    && DevicesState.wifi_password_input === DevicesState.wifi_stored_password)) {
            saveNetwork();
            return;
        }
        confirmShown = true;
    }
    function saveNetwork() {
        DevicesState.save_wifi_network(DevicesState.wifi_device_key, DevicesState.wifi_ssid_input,
                                       DevicesState.wifi_password_input);
    }

    Timer {
        id: rescan
        interval: 10000
        repeat: true
        running: panel.wifiTabActive && panel.deviceAvailable
        onTriggered: DevicesState.scan_wifi_networks(DevicesState.wifi_device_key)
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: DevicesState.wifi_status_loading ? height : form.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: AppScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        // The status is being read.
        ColumnLayout {
            objectName: "wifiLoading"
            visible: DevicesState.wifi_status_loading
            x: 14
            width: panel.width - 28
            height: panel.height
            spacing: 10
            Item { Layout.fillHeight: true }
            BusyIndicator {
                running: parent.visible
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 48
                Layout.preferredHeight: 48
                Accessible.ignored: true
            }
            Text {
                text: UiTexts.wifi_loading
                textFormat: Text.PlainText
                color: ThemeColors.body_text
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            Item { Layout.fillHeight: true }
        }

        ColumnLayout {
            id: form
            objectName: "wifiForm"
            visible: !DevicesState.wifi_status_loading
            x: 14
            y: 14
            width: panel.width - 28
            spacing: 6
            opacity: panel.deviceAvailable ? 1.0 : 0.4
            enabled: panel.deviceAvailable

            FormText {
                text: UiTexts.wifi_sec_network
                font.pixelSize: 14
                font.weight: 700
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                FormText {
                    objectName: "wifiStatusLabel"
                    text: UiTexts.wifi_status_label
                    font.weight: 700
                }
                Text {
                    id: statusValue
                    objectName: "wifiStatusValue"
                    text: DevicesState.wifi_connected
                          ? UiTexts.wifi_net_connected_prefix + DevicesState.wifi_connected_ssid
                          : UiTexts.wifi_net_disconnected
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.weight: 600
                    color: DevicesState.wifi_connected ? ThemeColors.success_text
                                                       : ThemeColors.failure_text
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
            }
            FormText {
                text: UiTexts.lbl_wifi_select_network
                font.weight: 700
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Item { Layout.preferredWidth: 110; Layout.minimumWidth: 110 }
                ScanList {
                    id: scanList
                    objectName: "wifiScanList"
                    active: panel.deviceAvailable
                    Layout.fillWidth: true
                    Layout.preferredHeight: 92
                    onNetworkClicked: (name) => {
                        DevicesState.wifi_network_chosen(name);
                        passwordInput.forceActiveFocus();
                    }
                }
            }
            FormText {
                text: UiTexts.wifi_connect_title
                font.weight: 700
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                Layout.preferredHeight: 74
                ColumnLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    RowLayout {
                        spacing: 10
                        FormText {
                            text: UiTexts.lbl_wifi_network
                            Layout.minimumWidth: 110
                        }
                        AppTextField {
                            id: ssidInput
                            objectName: "wifiSsidInput"
                            text: DevicesState.wifi_ssid_input
                            placeholderText: UiTexts.placeholder_wifi_ssid
                            Accessible.name: UiTexts.lbl_wifi_network
                            Accessible.ignored: !visible
                            Layout.fillWidth: true
                            Layout.minimumWidth: 160
                            Layout.preferredHeight: 30
                            // A typed character beyond the name's byte limit is not taken.
                            Keys.onPressed: (event) => {
                                if (event.text.length === 0 || event.key === Qt.Key_Return
                                        || event.key === Qt.Key_Enter || event.key === Qt.Key_Escape
                                        || event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete
                                        || event.key === Qt.Key_Tab)
                                    return;
                                var typed = ssidInput.text.slice(0, ssidInput.selectionStart) + event.text
                                            + ssidInput.text.slice(ssidInput.selectionEnd);
                                if (DevicesState.limit_network_name(typed) !== typed)
                                    event.accepted = true;
                            }
                            // A pasted name is cut to the limit; the field keeps following the form.
                            onEdited: (text) => {
                                var kept = DevicesState.limit_network_name(text);
                                DevicesState.wifi_ssid_input = kept;
                                if (kept !== text)
                                    ssidInput.text = Qt.binding(() => DevicesState.wifi_ssid_input);
                                DevicesState.wifi_ssid_changed(kept);
                            }
                        }
                    }
                    RowLayout {
                        spacing: 10
                        FormText {
                            text: UiTexts.lbl_wifi_password
                            Layout.minimumWidth: 110
                        }
                        AppTextField {
                            id: passwordInput
                            objectName: "wifiPasswordInput"
                            password: true
                            text: DevicesState.wifi_password_input
                            placeholderText: UiTexts.placeholder_wifi_password
                            Accessible.name: UiTexts.lbl_wifi_password
                            Accessible.ignored: !visible
                            Layout.fillWidth: true
                            Layout.minimumWidth: 160
                            Layout.preferredHeight: 30
                            onEdited: (text) => DevicesState.wifi_password_input = text
                            onAccepted: panel.requestConnect()
                        }
                    }
                }
                Rectangle {
                    color: ThemeColors.rule
                    Layout.preferredWidth: 1
                    Layout.fillHeight: true
                }
                Item {
                    Layout.preferredWidth: 120
                    Layout.preferredHeight: 74
                    FrameButton {
                        objectName: "wifiConnectButton"
                        y: 22
                        width: 120
                        height: 30
                        text: UiTexts.btn_wifi_save
                        enabled: panel.deviceAvailable && DevicesState.wifi_save_enabled
                        opacity: enabled ? 1.0 : 0.5
                        onClicked: panel.requestConnect()
                    }
                }
            }
            Notice {
                objectName: "wifiNotDetectedNotice"
                visible: DevicesState.wifi_network_not_found
                text: UiTexts.wifi_network_not_found
            }
            Notice {
                objectName: "wifiWillDisconnectNotice"
                visible: DevicesState.wifi_change_drops_link
                text: UiTexts.wifi_network_will_disconnect
            }
        }
    }

    // The change confirmation, over the whole panel; Escape cancels it.
    FocusScope {
        id: confirm
        objectName: "wifiChangeConfirm"
        anchors.fill: parent
        visible: panel.confirmShown
        focus: visible
        onVisibleChanged: {
            if (visible)
                confirmButton.forceActiveFocus();
        }
        Keys.onEscapePressed: (event) => {
            event.accepted = true;
            panel.confirmShown = false;
        }
        Keys.onReturnPressed: (event) => event.accepted = true
        Rectangle {
            anchors.fill: parent
            color: ThemeColors.dialog_shadow
            opacity: 0.4
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            onWheel: (wheel) => wheel.accepted = true
        }
        Rectangle {
            width: 360
            height: 200
            anchors.centerIn: parent
            radius: 8
            color: ThemeColors.dialog_background
            border.width: 1
            border.color: ThemeColors.button_border
            Accessible.role: Accessible.Dialog
            Accessible.name: UiTexts.popup_wifi_confirm_title
            Accessible.ignored: !visible
            ColumnLayout {
                x: 14
                y: 14
                width: 332
                spacing: 10
                DialogTitle {
                    text: UiTexts.popup_wifi_confirm_title
                    Layout.fillWidth: true
                }
                DialogText { text: UiTexts.wifi_confirm_change_msg; Layout.preferredWidth: 332 }
                DialogText { text: UiTexts.wifi_confirm_change_msg2; Layout.preferredWidth: 332 }
            }
            RowLayout {
                x: 14
                y: parent.height - 59.12
                width: 332
                spacing: 10
                Item { Layout.fillWidth: true }
                FrameButton {
                    id: confirmButton
                    objectName: "wifiConfirmButton"
                    text: UiTexts.btn_wifi_save
                    Layout.preferredWidth: Math.max(70, implicitWidth)
                    Layout.preferredHeight: 30
                    onClicked: {
                        panel.confirmShown = false;
                        panel.saveNetwork();
                    }
                }
                FrameButton {
                    objectName: "wifiCancelButton"
                    text: UiTexts.btn_cancel
                    Layout.preferredWidth: Math.max(70, implicitWidth)
                    Layout.preferredHeight: 30
                    onClicked: panel.confirmShown = false
                }
                Item { Layout.fillWidth: true }
            }
        }
    }

    // A text of the form: theme colour, read by assistive technology.
    component FormText: Text {
        textFormat: Text.PlainText
        color: ThemeColors.body_text
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
    component Notice: Text {
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: ThemeColors.failure_text
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}
