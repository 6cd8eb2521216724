import QtQuick
import QtQuick.Layouts
import Zud

// A section of a settings tab: a bold title (only while its text is not empty)
// above a rounded card that holds the rows, 7 px inside, 10 px apart.
ColumnLayout {
    id: section
    property string title: ""
    default property alias rows: cardColumn.data
    spacing: 10
    Layout.fillWidth: true
    // The tab's padding (10) and the section's own right padding (10).
    Layout.leftMargin: 10
    Layout.rightMargin: 20
    Layout.topMargin: 5
    Layout.bottomMargin: 5

    Text {
        objectName: "sectionTitle"
        visible: section.title !== ""
        text: section.title
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: 700
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        color: ThemeColors.body_text
        Layout.fillWidth: true
        Layout.maximumHeight: 50
        Accessible.role: Accessible.Heading
        Accessible.name: text
        Accessible.ignored: !visible
    }
    Rectangle {
        objectName: "sectionCard"
        radius: 8
        color: ThemeColors.card_background
        Layout.fillWidth: true
        Layout.preferredHeight: cardColumn.implicitHeight + 14
        ColumnLayout {
            id: cardColumn
            x: 7
            y: 7
            width: parent.width - 14
            spacing: 10
        }
    }
}
