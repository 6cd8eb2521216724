import QtQuick
import QtQuick.Layouts
import Zud
import "../../widgets"

// A typed number of the settings: an input in a 1 px frame that turns orange
// while the typed text is not valid for the entry. The logic decides validity
// and the stored form (SettingsState.settings_entry_value). Every change raises
// `accepted` with the value to store: a valid text its stored form; an invalid
// one the value the entry held when the user began the text, so that no text
// typed on the way ("2" on the way to "24") stays stored. While the user types,
// and while the text is invalid, the input shows the typed text; otherwise the
// stored value. A screen reader reads the values the entry takes as the input's
// description, and, while the typed text is not stored, why ("Wartość nie została
// zapisana." and the range), which the window also says as the text turns invalid.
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
    // The values the entry stores, in words (empty for an entry the logic does not know).
    readonly property string range: SettingsState.settings_entry_range(
        entryName, UiTexts.lbl_entry_range, UiTexts.lbl_entry_range_open)
    // What the input tells assistive technology besides its name and value.
    readonly property string description: invalid ? UiTexts.lbl_refusal_not_stored + " " + range
                                                  : range
    Binding {
        target: input
        property: "Accessible.description"
        value: entry.description
    }
    // The input holds the user's text, begun when `held` was the stored value.
    property bool begun: false
    property string held: ""
    signal accepted(string stored)

    // The user's text ends when the input loses the focus holding a valid text, or
    // when the entry is made valid from outside (breaks switched off).
    function endUnlessInvalid() {
        if (!input.activeFocus && !entry.invalid)
            entry.begun = false;
    }
    // A text turned invalid under the keyboard: why is said at once (a screen reader
    // says a description as the field takes the keyboard, not as it changes).
    onInvalidChanged: {
        if (invalid && input.activeFocus)
            AppRoot.say(UiTexts.lbl_refusal_not_stored + " " + entry.range);
        endUnlessInvalid();
    }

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
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        Accessible.name: entry.accessibleName
        Accessible.ignored: !visible
        // Qt's text field writes its placeholder over the description once assistive
        // technology is active (and whenever the placeholder changes): ours is put back.
        Accessible.onDescriptionChanged: {
            if (Accessible.description !== entry.description)
                Accessible.description = entry.description;
        }
        onActiveFocusChanged: entry.endUnlessInvalid()
        onEdited: (text) => {
            if (!entry.begun) {
                entry.held = entry.value;
                entry.begun = true;
            }
            var stored = SettingsState.settings_entry_value(entry.entryName, text);
            entry.invalid = stored === "";
            if (stored !== "")
                entry.accepted(stored);
            else if (entry.value !== entry.held)
                entry.accepted(entry.held);
        }
    }
    // The stored value, shown whenever the input does not hold the user's text.
    Binding {
        target: input
        property: "text"
        value: entry.value
        when: !entry.begun
        restoreMode: Binding.RestoreNone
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
