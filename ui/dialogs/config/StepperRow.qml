import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud

// One row of the display tab: label (100 px), value text (40 px), minus button,
// slider, plus button. The slider moves by its step with the arrow keys; every
// move the user makes is reported by `moved`: by the pointer, a key, or assistive
// technology, which sets the value itself (its change is the one the row did not
// give). A disabled slider keeps the row's value.
RowLayout {
    id: row
    property string label: ""
    property string valueText: ""
    // The step buttons' names: what each does ("Zmniejsz kontrast").
    property string downName: ""
    property string upName: ""
    // The unit of the value a screen reader reads as the slider's (which carries no
    // unit of its own), told as the slider's description: "w procentach".
    property string valueUnit: ""
    property real from: 0
    property real to: 10
    property real step: 1
    // What the value text shows per step of the slider (a level as a percent: 10):
    // a screen reader reads the slider's value as shown.
    property real valueScale: 1
    property real sliderValue: 0
    property bool sliderEnabled: false
    // The step buttons are usable while the slider is; each acts while its step changes
    // the value (not at the end of the range), and keeps the keyboard when it cannot:
    // its press is `refused` then.
    property bool downEnabled: false
    property bool upEnabled: false
    property alias slider: slider
    signal down()
    signal up()
    signal moved(real value)
    // A step button pressed that cannot act (true: the step down).
    signal refused(bool down)

    spacing: 8
    Layout.fillWidth: true
    Layout.minimumHeight: 28

    Text {
        text: row.label
        textFormat: Text.PlainText
        color: ThemeColors.body_text
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
        Layout.preferredWidth: 100
        Layout.minimumWidth: 100
        Layout.maximumWidth: 100
        Layout.fillHeight: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
    Text {
        objectName: "valueText"
        text: row.valueText
        textFormat: Text.PlainText
        color: ThemeColors.body_text
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
        Layout.preferredWidth: 40
        Layout.minimumWidth: 40
        Layout.maximumWidth: 40
        Layout.fillHeight: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
    StepButton {
        objectName: "downButton"
        direction: "left"
        name: row.downName
        enabled: row.sliderEnabled
        acts: row.downEnabled
        onClicked: row.down()
        onRefused: row.refused(true)
    }
    Slider {
        id: slider
        objectName: "slider"
        from: row.from
        to: row.to
        stepSize: row.step
        value: row.sliderValue
        enabled: row.sliderEnabled
        focusPolicy: Qt.StrongFocus
        property real valueScale: row.valueScale
        Layout.fillWidth: true
        Layout.minimumHeight: 20
        Accessible.role: Accessible.Slider
        Accessible.name: row.label
        Accessible.description: row.valueUnit
        Accessible.ignored: !visible
        // Assistive technology's steps are the arrow keys' (the toolkit's slider takes none).
        Accessible.onIncreaseAction: {
            if (slider.enabled)
                slider.increase();
        }
        Accessible.onDecreaseAction: {
            if (slider.enabled)
                slider.decrease();
        }
        onMoved: report()
        onValueChanged: report()
        // The handle follows the value the row keeps, also after a snap.
        function follow() {
            slider.value = Qt.binding(function() { return row.sliderValue; });
        }
        // A value other than the row's (as the slider's range holds it) is the user's.
        function report() {
            var given = Math.min(Math.max(row.sliderValue, slider.from), slider.to);
            if (Math.abs(slider.value - given) < 0.000001)
                return;
            if (!slider.enabled) {
                follow();
                return;
            }
            row.moved(slider.value);
        }
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0)
            radius: 4
            border.width: 2
            border.color: ThemeColors.accent
            visible: slider.activeFocus
        }
    }
    StepButton {
        objectName: "upButton"
        direction: "right"
        name: row.upName
        enabled: row.sliderEnabled
        acts: row.upEnabled
        onClicked: row.up()
        onRefused: row.refused(false)
    }
}
