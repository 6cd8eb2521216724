import QtQuick
import QtQuick.Controls

// The check box of the screens: a click, or Space or Return while focused,
// flips the state and then raises `toggled`; a screen setting `checked`
// raises nothing.
CheckBox {
    id: box
    focusPolicy: Qt.StrongFocus

    Keys.onReturnPressed: (event) => box.toggleByKey(event)
    Keys.onEnterPressed: (event) => box.toggleByKey(event)

    function toggleByKey(event) {
        event.accepted = true;
        if (event.isAutoRepeat)
            return;
        box.toggle();
        box.toggled();
    }
}
