import QtQuick
import QtQuick.Controls

// The push button of the screens: it takes the keyboard focus (click or Tab)
// and Space or Return activates it like a click.
Button {
    id: button
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    Keys.onReturnPressed: (event) => button.activateByKey(event)
    Keys.onEnterPressed: (event) => button.activateByKey(event)

    function activateByKey(event) {
        event.accepted = true;
        if (!event.isAutoRepeat)
            button.clicked();
    }
}
