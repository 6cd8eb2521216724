import QtQuick
import Zud

// The settings page. The window gives it its size.
Item {
    id: page
    objectName: "settingsPage"

    Text {
        anchors.centerIn: parent
        text: UiTexts.nav_settings
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: ThemeFlag.dark_mode ? "#9E9E9E" : "#000000"
    }
}
