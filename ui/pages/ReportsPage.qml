import QtQuick
import Zud

// The reports page. The window gives it its size and the window's size.
Item {
    id: page
    objectName: "reportsPage"
    property real windowWidth: 0
    property real windowHeight: 0

    Text {
        anchors.centerIn: parent
        text: UiTexts.nav_reports
        textFormat: Text.PlainText
        font.pixelSize: 16
        color: ThemeColors.muted_text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}
