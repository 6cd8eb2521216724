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
        color: ThemeColors.muted_text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}
