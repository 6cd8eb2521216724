import QtQuick
import Zud

// One column header of a data table: a 34 px band with the title in semi-bold
// 13 px text, elided; a click anywhere on the band, or an accessible press,
// raises clicked.
Rectangle {
    id: cell
    property string text: ""
    signal clicked()

    height: 34
    color: ThemeColors.rule
    Accessible.role: Accessible.ColumnHeader
    Accessible.name: text
    Accessible.ignored: !visible
    Accessible.onPressAction: cell.clicked()

    MouseArea {
        objectName: "headerClickArea"
        x: 0
        y: 0
        width: cell.width
        height: 34
        onClicked: cell.clicked()
    }
    Text {
        objectName: "headerTitle"
        x: 12
        width: Math.max(cell.width - 24, 0)
        height: implicitHeight
        y: (34 - height) / 2
        visible: cell.width > 24
        text: cell.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.weight: 600
        color: ThemeColors.muted_text
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        // Hidden, it is not in the accessibility tree either.
        Accessible.ignored: !visible
        Accessible.name: cell.text
    }
    Rectangle {
        x: 0
        y: 33
        width: cell.width
        height: 1
        color: cell.color
    }
}
