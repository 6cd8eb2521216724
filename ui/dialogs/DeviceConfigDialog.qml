pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"
import "config"

// The configuration of one terminal (DevicesState.config_device_key): its alias,
// its work mode on the USB port, its Wi-Fi network and its display, on four tabs.
// Every setting goes to the terminal at once; the alias when it is saved. While
// the dialog is open the terminal's availability is checked every 250 ms; a
// terminal that vanished or answered garbage shows the communication error with
// its resume button. Escape closes the dialog; Return never restores the factory
// settings, only their button does. A setting, reset or alias sent keeps the keyboard on
// its control (which takes no press until the terminal answers: the alias field and its
// button are read-only meanwhile, and a press says so), and the terminal's answer is said
// (`say`), as the alias question and result that show. The terminal lost (or silent)
// while the dialog is open is said; the alias field and its button keep the keyboard,
// read-only, and a control of another tab that can no longer act hands it to the
// communication error's resume button, which stays put while the settings are read
// again. Each opening is numbered (config_dialog_request): an alias answer of an earlier
// opening never shows.
DialogFrame {
    id: dialog
    width: 640
    title: UiTexts.device_configuration_title + " " + DevicesState.config_device_label + "\n"
           + UiTexts.device_configuration_alias.replace(
                 "{alias}", DevicesState.config_alias !== "" ? DevicesState.config_alias : "--")
    titleWrap: true
    titleSpacer: false
    closeButton: false
    keyRule: "escape"
    // It opens on the alias field (Return there saves the alias, nothing more), once the
    // terminal's settings are read; while the terminal cannot be reached, on the
    // communication error's resume button (Return there reads the settings again);
    // the keyboard never stays on the dialog alone. A control that can no longer act
    // (the terminal lost) or a row that goes (the error's, once the terminal answers)
    // hands the keyboard to the same: the resume button while the alias cannot be
    // saved or the tab shown has no control left that can act (a setting the terminal
    // refused), else the first control of the tab shown, never the tab strip.
    openOn: {
        var control = tabControl();
        return resumeButton.visible && (!aliasWritable || control === null) ? resumeButton
                                                                            : control;
    }

    readonly property string deviceKey: DevicesState.config_device_key
    readonly property bool deviceAvailable: DevicesState.config_device_available
    readonly property int opening: DevicesState.config_dialog_request

    // The alias save of this opening and its outcome.
    property bool aliasSavePending: false
    property int aliasSaveOpening: -1
    property bool aliasPrompt: false
    property bool aliasResultShown: false
    property bool aliasResultOk: false
    property int aliasResultOpening: -1
    property string aliasSentDevice: ""
    property string aliasSentText: ""
    readonly property bool savePending: aliasSavePending && aliasSaveOpening === opening
    readonly property bool promptCurrent: aliasPrompt && aliasSaveOpening === opening
    readonly property bool resultCurrent: aliasResultShown && aliasResultOpening === opening
                                          && DevicesState.config_dialog_open
    // The alias can be typed and saved: the terminal is there and no save of it waits.
    // Otherwise the field and its button keep the keyboard, read-only.
    readonly property bool aliasWritable: deviceAvailable && !savePending
    // The communication error with its resume button shows.
    readonly property bool errorShown: DevicesState.config_error || !deviceAvailable
    // The settings asked for again by the resume button, not answered yet.
    property bool resumeSent: false

    // The first control of the tab shown that can take the keyboard (the alias field on
    // the alias tab), or null.
    function tabControl() {
        var pages = [aliasPage, workModePage, wifiPage, displayPage];
        var page = pages[DevicesState.config_tab] !== undefined ? pages[DevicesState.config_tab]
                                                                : aliasPage;
        return page === aliasPage ? aliasInput : controlIn(page);
    }
    function controlIn(item) {
        for (var i = 0; i < item.children.length; ++i) {
            var child = item.children[i];
            if (!child.visible || !child.enabled)
                continue;
            if (child.activeFocusOnTab)
                return child;
            var inner = controlIn(child);
            if (inner !== null)
                return inner;
        }
        return null;
    }

    // The factory settings can be restored: the button is usable. While a request or an
    // alias save is outstanding it stays usable (it keeps the keyboard), but its press
    // does nothing (restoreEnabled).
    readonly property bool restoreOffered: DevicesState.config_tab !== 2 && deviceAvailable
                                           && DevicesState.config_loaded
                                           && DevicesState.config_flags_supported
                                           && (!DevicesState.config_display_supported
                                               || DevicesState.config_brightness_supported)
    readonly property bool restoreEnabled: restoreOffered && !DevicesState.config_waiting
                                           && !savePending
    // A reset sent in this opening: its answer and that of its alias save are awaited.
    property bool resetSent: false
    property bool resetAnswered: false
    property bool resetOk: false

    function clearAliasState() {
        resetSent = false;
        aliasSavePending = false;
        aliasPrompt = false;
        aliasResultShown = false;
        aliasResultOk = false;
        aliasSaveOpening = -1;
        aliasResultOpening = -1;
    }

    function beginAliasSave(force) {
        if (!deviceAvailable) {
            say(UiTexts.lbl_device_config_lost);
            return;
        }
        if (savePending) {
            say(UiTexts.lbl_device_answer_awaited);
            return;
        }
        aliasSentText = DevicesState.config_alias_input;
        aliasSentDevice = deviceKey;
        aliasSaveOpening = opening;
        aliasPrompt = false;
        aliasResultShown = false;
        aliasSavePending = true;
        DevicesState.save_alias(aliasSentDevice, aliasSentText, force);
    }

    function restoreFactory() {
        if (!restoreEnabled)
            return;
        DevicesState.reset_device_config(deviceKey);
        // Sent: the answer comes later; otherwise it failed at once.
        resetSent = true;
        resetAnswered = !DevicesState.config_waiting;
        resetOk = !DevicesState.config_error && DevicesState.config_loaded;
        DevicesState.config_alias_input = "";
        beginAliasSave(false);
        tellReset();
    }

    // Once the terminal answered the reset and its alias save ended, says how both went.
    function tellReset() {
        if (!resetSent || !resetAnswered || savePending)
            return;
        resetSent = false;
        var alias = !resultCurrent ? "" : aliasResultOk ? UiTexts.lbl_device_alias_cleared
                                                        : UiTexts.wifi_res_alias_err;
        var done = resetOk ? UiTexts.lbl_device_reset_done : UiTexts.lbl_device_reset_failed;
        say(alias !== "" ? done + " " + alias : done);
    }

    // The resume button: the settings read again, unless a read is on its way.
    function resume() {
        if (DevicesState.config_waiting) {
            say(UiTexts.lbl_device_answer_awaited);
            return;
        }
        resumeSent = true;
        DevicesState.load_device_config(deviceKey);
        if (!DevicesState.config_waiting)
            resumeAnswerRead.restart();
    }

    // The terminal lost or silent while the dialog is open is said, unless what the
    // dialog sent says its own failure (the reset, the mode or a display step).
    onErrorShownChanged: {
        if (errorShown && opened && DevicesState.config_dialog_open && !resetSent
                && !workModePage.modeSent && !displayPage.stepSent)
            lossSaid.restart();
        else
            lossSaid.stop();
    }
    Timer {
        id: lossSaid
        interval: 0
        onTriggered: {
            if (dialog.errorShown)
                dialog.say(UiTexts.lbl_device_config_lost);
        }
    }
    // The answer to the resume button: the settings read (the keyboard goes on from the
    // hidden button, which says enough), or the error again, said.
    Timer {
        id: resumeAnswerRead
        interval: 0
        onTriggered: {
            if (!dialog.resumeSent || DevicesState.config_waiting)
                return;
            dialog.resumeSent = false;
            if (dialog.errorShown)
                dialog.say(UiTexts.lbl_device_config_lost);
        }
    }

    onEnding: {
        clearAliasState();
        resumeSent = false;
        DevicesState.config_dialog_open = false;
    }
    Component.onCompleted: DevicesState.config_unavailable()

    Connections {
        target: DevicesState
        function onAlias_duplicate_countChanged() {
            if (dialog.savePending && DevicesState.config_dialog_open) {
                dialog.aliasSavePending = false;
                dialog.aliasPrompt = true;
            }
        }
        function onAlias_result_countChanged() {
            if (!dialog.savePending || !DevicesState.config_dialog_open
                    || DevicesState.alias_result_device_key !== dialog.aliasSentDevice
                    || DevicesState.alias_result_alias !== dialog.aliasSentText)
                return;
            dialog.aliasSavePending = false;
            dialog.aliasResultOk = DevicesState.alias_result_ok;
            dialog.aliasResultShown = true;
            dialog.aliasResultOpening = dialog.opening;
            dialog.tellReset();
        }
        // The terminal's answer writes several properties, waiting first: it is read
        // once all are in. An error before the answer (the terminal went silent or
        // away) fails the reset.
        function onConfig_waitingChanged() {
            if (dialog.resetSent && !dialog.resetAnswered && !DevicesState.config_waiting)
                resetAnswerRead.restart();
            if (dialog.resumeSent && !DevicesState.config_waiting)
                resumeAnswerRead.restart();
        }
        function onConfig_errorChanged() {
            if (dialog.resetSent && !dialog.resetAnswered && DevicesState.config_error)
                resetAnswerRead.restart();
        }
        function onConfig_dialog_requestChanged() {
            dialog.clearAliasState();
            dialog.resumeSent = false;
        }
        // A tab that cannot be used gives way (whoever chose it).
        function onConfig_tabChanged() { DevicesState.choose_config_tab(DevicesState.config_tab); }
    }

    Timer {
        id: resetAnswerRead
        interval: 0
        onTriggered: {
            if (!dialog.resetSent || dialog.resetAnswered)
                return;
            dialog.resetAnswered = true;
            dialog.resetOk = !DevicesState.config_error && DevicesState.config_loaded;
            dialog.tellReset();
        }
    }

    Timer {
        id: poll
        objectName: "availabilityPoll"
        interval: 250
        repeat: true
        running: DevicesState.config_dialog_open
        onTriggered: DevicesState.config_unavailable()
    }

    // The tab bar: a click, or Left and Right while it has the focus, choose a tab.
    // The keyboard is on the chosen tab itself (the scope hands it over), so that a
    // screen reader follows it from tab to tab.
    FocusScope {
        id: tabBar
        objectName: "configTabBar"
        activeFocusOnTab: true
        // A page tab list of four tabs, named by the dialog; the chosen one is selected.
        Accessible.role: Accessible.PageTabList
        Accessible.name: UiTexts.device_configuration_title
        Accessible.ignored: !visible
        Layout.fillWidth: true
        Layout.preferredHeight: 32
        readonly property var enabledTabs: [true, !DevicesState.config_alias_only,
            DevicesState.wifi_features_enabled && !DevicesState.config_alias_only,
            DevicesState.config_display_supported && !DevicesState.config_alias_only]
        function step(direction) {
            for (var t = DevicesState.config_tab + direction; t >= 0 && t < 4; t += direction) {
                if (enabledTabs[t]) {
                    DevicesState.choose_config_tab(t);
                    return;
                }
            }
        }
        Keys.onLeftPressed: step(-1)
        Keys.onRightPressed: step(1)
        Row {
            Repeater {
                model: [UiTexts.device_alias_tab, UiTexts.device_other, UiTexts.device_wifi_tab,
                        UiTexts.device_display]
                delegate: Rectangle {
                    id: caption
                    required property int index
                    required property string modelData
                    readonly property bool current: DevicesState.config_tab === index
                    readonly property bool usable: tabBar.enabledTabs[index]
                    objectName: "configTab" + index
                    // The chosen tab holds the bar's keyboard, taken straight from the tab
                    // before (the bar itself never holds it in between).
                    onCurrentChanged: if (current) focus = true
                    Component.onCompleted: if (current) focus = true
                    // A tab that cannot be chosen is disabled (read so, too).
                    enabled: usable
                    width: (dialog.width - 28) / 4
                    height: 32
                    opacity: usable ? 1.0 : 0.35
                    color: current ? ThemeColors.control_fill : Qt.rgba(0, 0, 0, 0)
                    border.width: current && tabBar.activeFocus ? 2 : 0
                    border.color: ThemeColors.accent
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData
                    Accessible.selectable: true
                    Accessible.selected: caption.current
                    Accessible.ignored: !visible
                    Accessible.onPressAction: {
                        if (caption.usable)
                            DevicesState.choose_config_tab(caption.index);
                    }
                    Text {
                        anchors.centerIn: parent
                        text: caption.modelData
                        textFormat: Text.PlainText
                        font.weight: caption.current ? 700 : 400
                        color: ThemeColors.body_text
                        Accessible.ignored: true
                    }
                    Rectangle {
                        visible: caption.current
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        color: ThemeColors.accent
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: caption.usable
                        onClicked: {
                            tabBar.forceActiveFocus();
                            DevicesState.choose_config_tab(caption.index);
                        }
                    }
                }
            }
        }
    }

    // The four pages, each 448 high; only the current one is shown.
    Item {
        objectName: "configPages"
        Layout.fillWidth: true
        Layout.preferredHeight: 448
        Layout.minimumHeight: 448

        // Alias ------------------------------------------------------------
        Item {
            id: aliasPage
            objectName: "aliasPage"
            anchors.fill: parent
            visible: DevicesState.config_tab === 0
            Accessible.role: Accessible.Pane
            Accessible.name: UiTexts.device_alias_tab
            Accessible.ignored: !visible
            ColumnLayout {
                x: 12
                y: 28
                width: parent.width - 24
                spacing: 16
                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    Text {
                        text: UiTexts.device_alias_label
                        textFormat: Text.PlainText
                        color: ThemeColors.body_text
                        verticalAlignment: Text.AlignVCenter
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: !visible
                    }
                    Item { Layout.fillWidth: true }
                    AppTextField {
                        id: aliasInput
                        objectName: "aliasInput"
                        text: DevicesState.config_alias_input
                        placeholderText: UiTexts.placeholder_alias
                        // It keeps the keyboard while it cannot be saved; nothing typed is taken.
                        readOnly: !dialog.aliasWritable
                        Accessible.readOnly: readOnly
                        Accessible.name: UiTexts.device_alias_label
                        Accessible.ignored: !visible
                        Layout.preferredWidth: dialog.width * 0.7 - 14
                        Layout.preferredHeight: 30
                        // Return saves; a character beyond the limits is not taken.
                        Keys.onPressed: (event) => {
                            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                                event.accepted = true;
                                dialog.beginAliasSave(false);
                                return;
                            }
                            if (event.text.length === 0 || event.key === Qt.Key_Escape
                                    || event.key === Qt.Key_Backspace || event.key === Qt.Key_Delete
                                    || event.key === Qt.Key_Tab)
                                return;
                            var typed = aliasInput.text.slice(0, aliasInput.selectionStart) + event.text
                                        + aliasInput.text.slice(aliasInput.selectionEnd);
                            if (DevicesState.limit_alias(typed) !== typed)
                                event.accepted = true;
                        }
                        // Pasted text is cut to the limits too; the field keeps following
                        // config_alias_input.
                        onEdited: (text) => {
                            var kept = DevicesState.limit_alias(text);
                            DevicesState.config_alias_input = kept;
                            if (kept !== text)
                                aliasInput.text = Qt.binding(() => DevicesState.config_alias_input);
                            dialog.aliasPrompt = false;
                            dialog.aliasResultShown = false;
                        }
                    }
                }
                FrameButton {
                    objectName: "aliasSaveButton"
                    captionExposed: true
                    // After the question the same button saves the alias anyway.
                    text: dialog.promptCurrent ? UiTexts.btn_continue : UiTexts.btn_save_alias
                    // Faded while the alias cannot be saved; it keeps the keyboard, and a
                    // press says why.
                    opacity: dialog.aliasWritable ? 1.0 : 0.5
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 200
                    Layout.preferredHeight: 30
                    onClicked: dialog.beginAliasSave(dialog.promptCurrent)
                }
                // The question and the result, each said as it shows (OutcomeLine).
                OutcomeLine {
                    objectName: "aliasDuplicateQuestion"
                    shown: dialog.promptCurrent
                    text: UiTexts.lbl_alias_duplicate_msg + " " + UiTexts.lbl_alias_duplicate_confirm
                    color: ThemeColors.warning_text
                    Layout.preferredWidth: -1
                }
                OutcomeLine {
                    objectName: "aliasResult"
                    shown: dialog.resultCurrent
                    // A reset's own sentence says its alias result (tellReset).
                    quiet: dialog.resetSent
                    text: dialog.aliasResultOk ? UiTexts.wifi_res_alias_saved : UiTexts.wifi_res_alias_err
                    tone: dialog.aliasResultOk ? "success" : "failure"
                    Layout.preferredWidth: -1
                }
            }
        }
        WorkModeTab {
            id: workModePage
            objectName: "workModePage"
            onOutcome: (text) => dialog.say(text)
            anchors.fill: parent
            visible: DevicesState.config_tab === 1
            Accessible.role: Accessible.Pane
            Accessible.name: UiTexts.device_other
            Accessible.ignored: !visible
        }
        WifiPanel {
            id: wifiPage
            objectName: "wifiPage"
            onOutcome: (text) => dialog.say(text)
            anchors.fill: parent
            visible: DevicesState.config_tab === 2
            Accessible.role: Accessible.Pane
            Accessible.name: UiTexts.device_wifi_tab
            Accessible.ignored: !visible
        }
        DisplayTab {
            id: displayPage
            objectName: "displayPage"
            onOutcome: (text) => dialog.say(text)
            anchors.fill: parent
            visible: DevicesState.config_tab === 3
            Accessible.role: Accessible.Pane
            Accessible.name: UiTexts.device_display
            Accessible.ignored: !visible
        }
    }

    // The terminal is gone or did not answer.
    RowLayout {
        objectName: "configErrorRow"
        visible: dialog.errorShown
        spacing: 10
        Layout.fillWidth: true
        Text {
            text: UiTexts.device_config_error
            textFormat: Text.PlainText
            color: ThemeColors.failure_text
            font.weight: 600
            verticalAlignment: Text.AlignVCenter
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
        FrameButton {
            id: resumeButton
            objectName: "configResumeButton"
            text: UiTexts.device_config_resume
            // Faded while the settings are read; it keeps the keyboard, and a press says so.
            opacity: DevicesState.config_waiting ? 0.5 : 1.0
            Layout.preferredWidth: 120
            Layout.preferredHeight: 30
            onClicked: dialog.resume()
        }
    }

    buttons: [
        FrameButton {
            objectName: "restoreFactoryButton"
            captionExposed: true
            text: UiTexts.device_factory_reset
            enabled: dialog.restoreOffered
            opacity: dialog.restoreEnabled ? 1.0 : 0.5
            Layout.preferredWidth: (dialog.width - 38) / 2
            Layout.preferredHeight: 30
            onClicked: dialog.restoreFactory()
        },
        FrameButton {
            objectName: "configCloseButton"
            captionExposed: true
            text: UiTexts.btn_close
            Layout.fillWidth: true
            Layout.preferredHeight: 30
            onClicked: dialog.closeDialog()
        }
    ]
}
