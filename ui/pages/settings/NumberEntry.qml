import QtQuick
import QtQuick.Layouts
import Zud
import "../../widgets"

// A typed number of the settings: an input in a 1 px frame that turns orange
// while the typed text is not valid for the entry. The logic decides validity
// and the stored form (SettingsState.settings_entry_value); a valid text raises
// `accepted` with that form, an invalid one only marks the frame, so the last
// valid value stays stored.
Rectangle {
    id: entry
    // The entry's name for the logic: work_time, break_time, pdf_margin_left, ...
    property string entryName: ""
    // The stored value, as text.
    property string value: ""
    property string accessibleName: ""
    property real inputWidth: 196
    property alias hint: hintText.text
    readonly property alias field: input
    property bool invalid: false
    signal accepted(string stored)

    implicitWidth: hint !== "" ? inputWidth + 10 + hintText.implicitWidth : inputWidth + 4
    implicitHeight: 30
    radius: 4
    color: Qt.rgba(0, 0, 0, 0)
    border.width: 1
    border.color: invalid ? ThemeColors.failure_text : Qt.rgba(0, 0, 0, 0)

    AppTextField {
        id: input
        objectName: "entryInput"
        x: 2
        y: 2
        width: entry.inputWidth
        height: 26
        topPadding: 2
        bottomPadding: 2
        text: entry.value
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        Accessible.name: entry.accessibleName
        Accessible.ignored: !visible
        onEdited: (text) => {
            var stored = SettingsState.settings_entry_value(entry.entryName, text);
            entry.invalid = stored === "";
            if (stored !== "")
                entry.accepted(stored);
        }
    }
    Text {
        id: hintText
        objectName: "entryHint"
        x: input.x + input.width + 6
        y: 2
        height: 26
        visible: text !== ""
        textFormat: Text.PlainText
        font.weight: 700
        verticalAlignment: Text.AlignVCenter
        color: ThemeColors.body_text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}
