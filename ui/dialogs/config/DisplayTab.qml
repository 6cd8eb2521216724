import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../../widgets"

// The display tab: icons, contrast (0-100 in steps of 5), brightness (levels
// 0-10) and the idle behaviour with its brightness, never above the brightness.
// Every change goes to the terminal at once; every value shown is the terminal's. A
// step button keeps the keyboard at the end of its range, where its press says the
// value and that it is the lowest or highest; a step taken is told (`outcome`, which
// the dialog says) once the terminal has answered: the value it reports, or that it
// did not answer.
Item {
    id: tab
    // The row of the step sent that the terminal has not answered yet, or null.
    property Item steppedRow: null
    readonly property bool stepSent: steppedRow !== null
    signal outcome(string text)

    function valueSaid(row, key) {
        return key.replace("{setting}", row.label).replace("{value}", row.valueText);
    }
    // A step sent to the terminal by `row`: its answer is awaited, or it failed at once.
    function stepped(row) {
        if (DevicesState.config_waiting)
            tab.steppedRow = row;
        else if (DevicesState.config_error)
            tab.outcome(UiTexts.lbl_device_setting_failed);
    }
    function refusedStep(row, down) {
        tab.outcome(tab.valueSaid(row, down ? UiTexts.lbl_device_value_lowest
                                            : UiTexts.lbl_device_value_highest));
    }
    Connections {
        target: DevicesState
        // The answer writes several properties, waiting last but one: it is read once all
        // are in (a change that waited for it goes out with it, and is awaited in turn).
        function onConfig_waitingChanged() {
            if (tab.steppedRow !== null && !DevicesState.config_waiting)
                stepAnswerRead.restart();
        }
        function onConfig_errorChanged() {
            if (tab.steppedRow !== null && DevicesState.config_error)
                stepAnswerRead.restart();
        }
        function onConfig_dialog_requestChanged() { tab.steppedRow = null; }
    }
    Timer {
        id: stepAnswerRead
        interval: 0
        onTriggered: {
            var row = tab.steppedRow;
            if (row === null)
                return;
            var failed = DevicesState.config_error || !DevicesState.config_loaded;
            if (DevicesState.config_waiting && !failed)
                return;
            tab.steppedRow = null;
            tab.outcome(failed ? UiTexts.lbl_device_setting_failed
                               : tab.valueSaid(row, UiTexts.lbl_device_value_now));
        }
    }
    readonly property string key: DevicesState.config_device_key
    readonly property bool available: DevicesState.config_device_available
    readonly property bool loaded: DevicesState.config_loaded
    readonly property int contrast: DevicesState.config_contrast
    readonly property int brightness: DevicesState.config_brightness
    readonly property int idleLevel: DevicesState.config_idle_brightness
    readonly property bool brightnessKnown: DevicesState.config_brightness_supported
    readonly property bool idleKnown: DevicesState.config_idle_supported
    readonly property bool dimming: DevicesState.config_idle_dimming

    readonly property bool contrastDownEnabled: available && loaded && contrast > 0
    readonly property bool contrastUpEnabled: available && loaded && contrast < 100
    readonly property bool brightnessDownEnabled: available && brightnessKnown && brightness > 0
    readonly property bool brightnessUpEnabled: available && brightnessKnown && brightness < 10
    readonly property bool idleDownEnabled: available && loaded && idleKnown && dimming && idleLevel > 0
    readonly property bool idleUpEnabled: available && loaded && idleKnown && dimming
                                          && idleLevel < brightness

    function contrastDown() { DevicesState.set_contrast(key, Math.max(contrast - 5, 0)); }
    function contrastUp() { DevicesState.set_contrast(key, Math.min(contrast + 5, 100)); }
    function brightnessDown() { DevicesState.set_brightness(key, Math.max(brightness - 1, 0)); }
    function brightnessUp() { DevicesState.set_brightness(key, Math.min(brightness + 1, 10)); }
    function idleDown() { DevicesState.set_idle_brightness(key, Math.max(idleLevel - 1, 0)); }
    function idleUp() { DevicesState.set_idle_brightness(key, Math.min(idleLevel + 1, brightness)); }

    // Half away from zero (the values are never negative).
    function nearest(value) { return Math.floor(value + 0.5); }

    function contrastMoved(value) {
        var v = nearest(value / 5) * 5;
        DevicesState.config_contrast_slider = v;
        contrastRow.slider.follow();
        if (Math.abs(v - contrast) >= 0.000001)
            DevicesState.set_contrast(key, v);
    }
    function brightnessMoved(value) {
        var v = nearest(value);
        DevicesState.config_brightness_slider = v;
        brightnessRow.slider.follow();
        if (Math.abs(v - brightness) >= 0.000001)
            DevicesState.set_brightness(key, v);
    }
    function idleMoved(value) {
        var v = Math.min(brightness, nearest(value));
        DevicesState.config_idle_slider = v;
        idleRow.slider.follow();
        if (Math.abs(DevicesState.config_idle_slider - idleLevel) >= 0.000001)
            DevicesState.set_idle_brightness(key, nearest(DevicesState.config_idle_slider));
    }

    ColumnLayout {
        x: 12
        y: 12
        width: tab.width - 24
        height: tab.height - 24
        spacing: 18

        AppCheckBox {
            id: iconsBox
            objectName: "showIconsBox"
            text: UiTexts.device_show_icons
            checked: DevicesState.config_show_icons
            enabled: tab.available && tab.loaded && DevicesState.config_flags_supported
            Layout.minimumHeight: Math.max(implicitHeight, 18)
            onToggled: {
                DevicesState.config_show_icons = checked;
                DevicesState.set_show_icons(tab.key, checked);
            }
        }
        Rectangle { color: ThemeColors.separator; Layout.fillWidth: true; Layout.preferredHeight: 1 }
        StepperRow {
            id: contrastRow
            objectName: "contrastRow"
            label: UiTexts.device_contrast
            downName: UiTexts.device_contrast_down
            upName: UiTexts.device_contrast_up
            valueUnit: UiTexts.lbl_value_in_percent
            valueText: tab.loaded ? tab.contrast + "%" : "\u2014"
            from: 0
            to: 100
            step: 5
            sliderValue: DevicesState.config_contrast_slider
            sliderEnabled: tab.available && tab.loaded
            downEnabled: tab.contrastDownEnabled
            upEnabled: tab.contrastUpEnabled
            onDown: {
                tab.contrastDown();
                tab.stepped(contrastRow);
            }
            onUp: {
                tab.contrastUp();
                tab.stepped(contrastRow);
            }
            onRefused: (down) => tab.refusedStep(contrastRow, down)
            onMoved: (value) => tab.contrastMoved(value)
        }
        StepperRow {
            id: brightnessRow
            objectName: "brightnessRow"
            label: UiTexts.device_brightness
            downName: UiTexts.device_brightness_down
            upName: UiTexts.device_brightness_up
            valueUnit: UiTexts.lbl_value_in_percent
            valueText: tab.brightnessKnown ? DevicesState.config_brightness_percent + "%" : "\u2014"
            from: 0
            to: 10
            valueScale: 10
            step: 1
            sliderValue: DevicesState.config_brightness_slider
            sliderEnabled: tab.available && tab.brightnessKnown
            downEnabled: tab.brightnessDownEnabled
            upEnabled: tab.brightnessUpEnabled
            onDown: {
                tab.brightnessDown();
                tab.stepped(brightnessRow);
            }
            onUp: {
                tab.brightnessUp();
                tab.stepped(brightnessRow);
            }
            onRefused: (down) => tab.refusedStep(brightnessRow, down)
            onMoved: (value) => tab.brightnessMoved(value)
        }
        Rectangle { color: ThemeColors.separator; Layout.fillWidth: true; Layout.preferredHeight: 1 }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Text {
                text: UiTexts.device_idle_after
                textFormat: Text.PlainText
                color: ThemeColors.body_text
                verticalAlignment: Text.AlignVCenter
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            AppComboBox {
                objectName: "idleCombo"
                model: [UiTexts.device_idle_nothing, UiTexts.device_idle_set_brightness]
                currentIndex: DevicesState.config_idle_dimming ? 1 : 0
                enabled: tab.available && tab.loaded && tab.idleKnown
                Accessible.name: UiTexts.device_idle_after
                Layout.preferredWidth: 260
                onChosen: (index) => DevicesState.set_idle_dimming(tab.key, index === 1)
            }
        }
        StepperRow {
            id: idleRow
            objectName: "idleRow"
            label: UiTexts.device_idle_brightness
            downName: UiTexts.device_idle_brightness_down
            upName: UiTexts.device_idle_brightness_up
            valueUnit: UiTexts.lbl_value_in_percent
            valueText: tab.brightnessKnown
                       ? 10 * (tab.dimming ? Math.min(tab.brightness, tab.idleLevel) : tab.brightness) + "%"
                       : "\u2014"
            from: 0
            to: 10
            valueScale: 10
            step: 1
            sliderValue: DevicesState.config_idle_slider
            sliderEnabled: tab.available && tab.loaded && tab.idleKnown && tab.dimming
            downEnabled: tab.idleDownEnabled
            upEnabled: tab.idleUpEnabled
            onDown: {
                tab.idleDown();
                tab.stepped(idleRow);
            }
            onUp: {
                tab.idleUp();
                tab.stepped(idleRow);
            }
            onRefused: (down) => tab.refusedStep(idleRow, down)
            onMoved: (value) => tab.idleMoved(value)
        }
        Item { Layout.fillHeight: true }
    }
}
