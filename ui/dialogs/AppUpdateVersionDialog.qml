import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The choice of the build to download: the release build, offered once a check has
// succeeded, or the development build, offered when the last check found one; the
// line "brak aplikacji" while neither is. Aktualizuj downloads the chosen build with
// its progress dialog; Anuluj closes.
DialogFrame {
    id: dialog
    title: UiTexts.popup_app_update_progress_title
    titleSpacer: false
    closeButton: false

    // The text of the option clicked last; empty at every opening and at every new
    // request to open the dialog.
    property string chosenVersion: ""
    readonly property bool noVersionAvailable: !AppUpdateState.release_version_available
                                               && !AppUpdateState.debug_version_available
    // The option that counts as chosen: the one clicked, else the development build
    // while it is offered, else the release build once a check has succeeded.
    readonly property string selectedVersion:
        chosenVersion !== "" ? chosenVersion
        : AppUpdateState.debug_version_available ? UiTexts.opt_version_dev
        : AppUpdateState.release_version_available ? UiTexts.opt_version_release
        : ""

    Connections {
        target: AppUpdateState
        function onVersion_dialog_requestChanged() { dialog.chosenVersion = ""; }
    }

    function download() {
        if (noVersionAvailable || AppUpdateState.checking)
            return;
        AppUpdateState.download_debug_build = AppUpdateState.debug_version_available
                                              && selectedVersion === UiTexts.opt_version_dev;
        closeDialog();
        AppUpdateState.progress_dialog_request = Math.min(AppUpdateState.progress_dialog_request + 1, 2147483647);
        AppUpdateState.download_update();
    }

    component VersionOption: Item {
        id: option
        property string text: ""
        property bool available: false
        // The option the dialog counts as chosen; choose() reports a click.
        property string selectedVersion: ""
        signal chosen(string version)
        readonly property bool checked: available && selectedVersion === text
        readonly property color optionColor: available ? ThemeColors.body_text : ThemeColors.muted_text

        Layout.fillWidth: true
        Layout.preferredHeight: 22
        Layout.minimumHeight: 22
        Layout.maximumHeight: 22
        opacity: available ? 1.0 : 0.45
        enabled: available
        // Tab reaches an offered option; Space or Return chooses it.
        activeFocusOnTab: available
        Accessible.role: Accessible.RadioButton
        Accessible.name: text
        Accessible.checkable: true
        Accessible.checked: checked
        Accessible.ignored: !visible
        Accessible.onPressAction: option.choose()
        Accessible.onToggleAction: option.choose()
        Keys.onPressed: (event) => {
            if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
                return;
            event.accepted = true;
            if (!event.isAutoRepeat)
                option.choose();
        }

        function choose() {
            if (available)
                option.chosen(text);
        }

        Rectangle {
            objectName: "optionRing"
            x: 0
            y: 0
            width: 16
            height: 16
            radius: 8
            color: Qt.rgba(0, 0, 0, 0)
            border.width: 2
            border.color: option.activeFocus ? ThemeColors.accent : option.optionColor
            Rectangle {
                objectName: "optionDot"
                x: 4
                y: 4
                width: 8
                height: 8
                radius: 4
                color: option.optionColor
                visible: option.checked
            }
        }
        Text {
            objectName: "optionLabel"
            x: 24
            y: 0
            width: option.width - 24
            height: 22
            text: option.text
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            color: option.optionColor
            Accessible.ignored: true
        }
        MouseArea {
            anchors.fill: parent
            enabled: option.available
            onClicked: option.choose()
        }
    }

    Text {
        objectName: "captionText"
        text: UiTexts.lbl_choose_version
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        font.weight: 700
        color: ThemeColors.body_text
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignTop
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.ignored: !visible
        Accessible.name: text
    }
    ColumnLayout {
        objectName: "versionOptions"
        visible: !dialog.noVersionAvailable
        spacing: 4
        Layout.fillWidth: true
        VersionOption {
            objectName: "releaseOption"
            selectedVersion: dialog.selectedVersion
            onChosen: (version) => dialog.chosenVersion = version
            text: UiTexts.opt_version_release
            available: AppUpdateState.release_version_available
        }
        VersionOption {
            objectName: "debugOption"
            selectedVersion: dialog.selectedVersion
            onChosen: (version) => dialog.chosenVersion = version
            text: UiTexts.opt_version_dev
            available: AppUpdateState.debug_version_available
        }
    }
    Text {
        objectName: "noVersionLine"
        visible: dialog.noVersionAvailable
        text: UiTexts.lbl_no_app_available
        textFormat: Text.PlainText
        wrapMode: Text.NoWrap
        color: ThemeColors.muted_text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignTop
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.ignored: !visible
        Accessible.name: text
    }
    buttons: [
        FrameButton {
            objectName: "downloadButton"
            text: UiTexts.btn_update_app
            enabled: !dialog.noVersionAvailable && !AppUpdateState.checking
            Layout.preferredWidth: dialog.buttonWidth
            Layout.minimumWidth: dialog.buttonWidth
            Layout.maximumWidth: dialog.buttonWidth
            Layout.preferredHeight: 30
            onClicked: dialog.download()
        },
        FrameButton {
            objectName: "cancelButton"
            text: UiTexts.btn_cancel
            Layout.preferredWidth: dialog.buttonWidth
            Layout.minimumWidth: dialog.buttonWidth
            Layout.maximumWidth: dialog.buttonWidth
            Layout.preferredHeight: 30
            onClicked: dialog.closeDialog()
        }
    ]
}
