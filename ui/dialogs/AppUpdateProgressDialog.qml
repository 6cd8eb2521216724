import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The download of a program update while it runs: the running version and the one
// being downloaded, the stage beside the progress bar, and Cancel while the download
// can be cancelled. The window replaces it by the ready or the failure dialog when
// the download ends; Cancel stops the download and closes it.
DialogFrame {
    id: dialog
    title: UiTexts.popup_app_update_progress_title
    fixedHeight: true
    fixedHeightLimit: 200
    closeButton: false

    // The versions line, centred as one line; it never wraps.
    RowLayout {
        objectName: "versionsRow"
        spacing: 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.alignment: Qt.AlignTop
        Item { Layout.fillWidth: true }
        Text {
            objectName: "prefixText"
            text: UiTexts.lbl_app_update_prefix + " "
            color: ThemeColors.body_text
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            font.weight: 700
            Layout.alignment: Qt.AlignTop
            Accessible.role: Accessible.StaticText
            Accessible.ignored: !visible
            Accessible.name: text
        }
        Text {
            objectName: "currentVersionText"
            text: AppUpdateState.app_version
            color: ThemeColors.failure_text
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            font.weight: 700
            Layout.alignment: Qt.AlignTop
            Accessible.role: Accessible.StaticText
            Accessible.ignored: !visible
            Accessible.name: text
        }
        Text {
            objectName: "arrowText"
            text: " -> "
            color: ThemeColors.body_text
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            font.weight: 700
            Layout.alignment: Qt.AlignTop
            Accessible.role: Accessible.StaticText
            Accessible.ignored: !visible
            Accessible.name: text
        }
        Text {
            objectName: "latestVersionText"
            text: AppUpdateState.latest_version
            color: ThemeColors.success_text
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            font.weight: 700
            Layout.alignment: Qt.AlignTop
            Accessible.role: Accessible.StaticText
            Accessible.ignored: !visible
            Accessible.name: text
        }
        Item { Layout.fillWidth: true }
    }
    RowLayout {
        objectName: "progressRow"
        spacing: 8
        Layout.fillWidth: true
        Layout.maximumHeight: Math.max(stageText.implicitHeight, 20)
        Text {
            id: stageText
            objectName: "stageText"
            text: UiTexts.lbl_firmware_stage_download
            color: ThemeColors.body_text
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            Layout.fillHeight: true
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.ignored: !visible
            Accessible.name: text
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 0 }
        ProgressIndicator {
            objectName: "downloadProgress"
            progress: AppUpdateState.download_percent / 100
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 180
            Layout.minimumWidth: 180
            Layout.maximumWidth: 180
            Layout.preferredHeight: 20
            Layout.maximumHeight: 20
        }
    }
    buttons: [
        Item { Layout.fillWidth: true },
        FrameButton {
            objectName: "cancelButton"
            text: UiTexts.btn_cancel
            enabled: AppUpdateState.downloading
            Layout.preferredWidth: 160
            Layout.minimumWidth: 160
            Layout.maximumWidth: 160
            Layout.preferredHeight: 30
            onClicked: {
                AppUpdateState.cancel_download();
                dialog.closeDialog();
            }
        },
        Item { Layout.fillWidth: true }
    ]
}
