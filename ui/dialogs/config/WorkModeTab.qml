import QtQuick
import QtQuick.Layouts
import Zud
import "../../widgets"

// The work-mode tab: what the terminal does on the computer's USB port (an RFID
// reader, or normal recording), a warning that describes the mode the terminal
// reports, and, for terminals with event-type keys, what a tag used without an
// event type does. A mode chosen goes to the terminal at once; while the terminal has
// not answered, the box keeps the keyboard but takes no other choice (read-only). Its
// answer is told (`outcome`, which the dialog says): the mode the terminal now
// reports with its warning, or that it did not answer.
Item {
    id: tab
    readonly property string key: DevicesState.config_device_key
    readonly property bool settingsRead: DevicesState.config_device_available && DevicesState.config_loaded
                                         && DevicesState.config_flags_supported
    // A mode this tab sent and the terminal has not answered yet.
    property bool modeSent: false
    // The terminal's answer to the mode sent, in words, for a screen reader.
    signal outcome(string text)

    function chooseMode(reader) {
        DevicesState.set_usb_reader_mode(tab.key, reader);
        // The change goes out at once (the terminal's answer comes later) or fails at once.
        if (DevicesState.config_waiting)
            tab.modeSent = true;
        else if (DevicesState.config_error)
            tab.outcome(UiTexts.lbl_device_setting_failed);
    }
    Connections {
        target: DevicesState
        // The answer writes several properties, waiting first: it is read once all are in.
        function onConfig_waitingChanged() {
            if (tab.modeSent && !DevicesState.config_waiting)
                answerRead.restart();
        }
        // The terminal went silent (or away) before it answered: a later read of its
        // settings answers no longer for the mode sent.
        function onConfig_errorChanged() {
            if (tab.modeSent && DevicesState.config_error)
                answerRead.restart();
        }
        function onConfig_dialog_requestChanged() { tab.modeSent = false; }
    }
    Timer {
        id: answerRead
        interval: 0
        onTriggered: {
            if (!tab.modeSent)
                return;
            tab.modeSent = false;
            tab.outcome(DevicesState.config_error || !DevicesState.config_loaded
                        ? UiTexts.lbl_device_setting_failed
                        : modeCombo.currentText + ". " + modeMessage.text);
        }
    }

    ColumnLayout {
        x: 12
        y: 12
        width: tab.width - 24
        height: tab.height - 24
        spacing: 16

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.minimumHeight: 32
            Text {
                text: UiTexts.device_usb_connection
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                verticalAlignment: Text.AlignVCenter
                color: modeCombo.enabled ? ThemeColors.body_text : ThemeColors.muted_text
                Layout.preferredWidth: 280
                Layout.minimumWidth: 280
                Layout.maximumWidth: 280
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            AppComboBox {
                id: modeCombo
                objectName: "workModeCombo"
                model: [UiTexts.device_usb_reader_mode, UiTexts.device_usb_logger_mode]
                currentIndex: DevicesState.config_usb_reader_mode ? 0 : 1
                enabled: tab.settingsRead
                readOnly: DevicesState.config_waiting
                Accessible.name: UiTexts.device_usb_connection
                Layout.fillWidth: true
                Layout.minimumHeight: 32
                onChosen: (index) => tab.chooseMode(index === 0)
            }
        }
        Rectangle {
            objectName: "workModeWarning"
            radius: 6
            color: ThemeColors.attention_fill
            Layout.fillWidth: true
            Layout.preferredHeight: 70
            RowLayout {
                x: 12
                y: 3
                width: parent.width - 24
                height: parent.height - 6
                spacing: 12
                Text {
                    text: "!"
                    textFormat: Text.PlainText
                    font.pixelSize: 28
                    font.weight: 700
                    color: ThemeColors.body_text
                    verticalAlignment: Text.AlignVCenter
                    Layout.preferredHeight: 64
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
                Text {
                    id: modeMessage
                    objectName: "workModeMessage"
                    text: !DevicesState.config_loaded ? UiTexts.device_config_loading
                          : DevicesState.config_usb_reader_mode ? UiTexts.device_reader_warning
                                                               : UiTexts.device_logger_warning
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    verticalAlignment: Text.AlignVCenter
                    color: ThemeColors.body_text
                    Layout.fillWidth: true
                    Layout.preferredHeight: 64
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
            }
        }
        // Built only while the terminal offers the option, so it comes back fresh.
        // The row's component is created outside this file's context, so it names
        // nothing of this file: the loader hands it whether the settings were read
        // and takes its choice.
        Loader {
            id: tagPolicySlot
            active: DevicesState.config_extra_options
            visible: active
            Layout.fillWidth: true
            Binding {
                target: tagPolicySlot.item
                property: "settingsRead"
                value: tab.settingsRead
                when: tagPolicySlot.item !== null
            }
            Connections {
                target: tagPolicySlot.item
                function onLastEventChosen(lastEvent) {
                    DevicesState.set_tag_without_type(tab.key, lastEvent);
                }
            }
            sourceComponent: ColumnLayout {
                id: tagPolicyRow
                property bool settingsRead: false
                // The user chose what a tag without an event type does (true: the last event).
                signal lastEventChosen(bool lastEvent)
                objectName: "tagPolicyRow"
                spacing: 16
                Rectangle {
                    color: ThemeColors.rule
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                }
                RowLayout {
                    spacing: 8
                    Layout.fillWidth: true
                    Layout.minimumHeight: 44
                    Layout.maximumHeight: 44
                    Text {
                        text: UiTexts.device_tag_without_type
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        verticalAlignment: Text.AlignTop
                        color: ThemeColors.body_text
                        Layout.fillHeight: true
                        Layout.preferredWidth: 240
                        Layout.minimumWidth: 240
                        Layout.maximumWidth: 240
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: !visible
                    }
                    AppComboBox {
                        objectName: "tagPolicyCombo"
                        model: [UiTexts.device_tag_choose_type, UiTexts.device_tag_last_event]
                        currentIndex: DevicesState.config_tag_without_type ? 1 : 0
                        enabled: tagPolicyRow.settingsRead
                        Accessible.name: UiTexts.device_tag_without_type
                        Layout.fillWidth: true
                        Layout.preferredHeight: 30
                        Layout.alignment: Qt.AlignTop
                        onChosen: (index) => tagPolicyRow.lastEventChosen(index === 1)
                    }
                }
            }
        }
        Item { Layout.fillHeight: true }
    }
}
