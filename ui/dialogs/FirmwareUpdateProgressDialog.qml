import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A terminal's firmware update while it runs: the terminal, the version it had and
// the one being installed, the warning not to unplug it, and one bar per stage
// (the download only when the firmware comes from the update server). The user
// cannot close it: its Close button is greyed and no key ends it. The window
// replaces it by the done or the failed dialog when the update ends.
DialogFrame {
    id: dialog
    readonly property string previousVersion: FirmwareUpdateState.previous_version
    readonly property string targetVersion: FirmwareUpdateState.target_version

    title: FirmwareUpdateState.device_label !== ""
           ? UiTexts.lbl_device_prefix + FirmwareUpdateState.device_label
           : UiTexts.lbl_firmware_updating_title
    fixedHeight: true
    closeButton: false
    keyRule: "none"

    // The versions line, centred as one group; it never wraps. An empty version
    // takes no room (a blank counts as a version).
    RowLayout {
        objectName: "versionsRow"
        spacing: 0
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        Item { Layout.fillWidth: true }
        VersionText {
            objectName: "headingText"
            text: UiTexts.lbl_firmware_updating_title
        }
        VersionText {
            objectName: "previousVersionText"
            visible: dialog.previousVersion !== ""
            text: " " + dialog.previousVersion
            color: ThemeColors.failure_text
        }
        VersionText {
            objectName: "arrowText"
            visible: dialog.previousVersion !== "" && dialog.targetVersion !== ""
            text: " -> "
        }
        VersionText {
            objectName: "targetVersionText"
            visible: dialog.targetVersion !== ""
            text: (dialog.previousVersion === "" ? " " : "") + dialog.targetVersion
            color: ThemeColors.success_text
        }
        Item { Layout.fillWidth: true }
    }
    DialogText {
        objectName: "doNotDisconnectText"
        text: UiTexts.lbl_firmware_do_not_disconnect
        bold: true
        wrapMode: Text.NoWrap
        color: ThemeColors.failure_text
    }
    StageRow {
        objectName: "downloadStage"
        visible: FirmwareUpdateState.from_server
        label: UiTexts.lbl_firmware_stage_download
        percent: FirmwareUpdateState.download_percent
    }
    StageRow {
        objectName: "writeStage"
        label: UiTexts.lbl_firmware_stage_write
        percent: FirmwareUpdateState.write_percent
    }
    StageRow {
        objectName: "restartStage"
        label: UiTexts.lbl_firmware_stage_reboot
        percent: FirmwareUpdateState.restart_percent
    }

    // Shown greyed only: it takes neither the pointer nor the keys.
    buttons: [
        Item { Layout.fillWidth: true },
        FrameButton {
            objectName: "closeButton"
            text: UiTexts.btn_close
            enabled: false
            Layout.preferredWidth: 160
            Layout.minimumWidth: 160
            Layout.maximumWidth: 160
            Layout.preferredHeight: 30
        },
        Item { Layout.fillWidth: true }
    ]

    component VersionText: Text {
        color: ThemeColors.body_text
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        font.weight: 700
        Layout.alignment: Qt.AlignTop
        Accessible.role: Accessible.StaticText
        Accessible.ignored: !visible
        Accessible.name: text
    }

    // One stage: its name on the left, its bar (percent / 100, clamped by the bar)
    // at the right end; the name does not change with the stage's state.
    component StageRow: RowLayout {
        id: stage
        property string label: ""
        property int percent: 0
        spacing: 8
        Layout.fillWidth: true
        Layout.preferredHeight: Math.max(stageLabel.implicitHeight, 20)
        Layout.maximumHeight: Math.max(stageLabel.implicitHeight, 20)
        Text {
            id: stageLabel
            objectName: "stageLabel"
            text: stage.label
            color: ThemeColors.body_text
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            verticalAlignment: Text.AlignVCenter
            Layout.fillHeight: true
            Accessible.role: Accessible.StaticText
            Accessible.ignored: !visible
            Accessible.name: text
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 0 }
        ProgressIndicator {
            objectName: "stageBar"
            progress: stage.percent / 100
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 180
            Layout.minimumWidth: 180
            Layout.maximumWidth: 180
            Layout.preferredHeight: 20
            Layout.maximumHeight: 20
        }
    }
}
