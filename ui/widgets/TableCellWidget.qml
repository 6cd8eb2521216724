import QtQuick
import Zud

// One text cell of a data table row: one line, 12 px from both sides,
// vertically centred, elided and clipped; the contrast colour when selected.
Item {
    id: cell
    property string text: ""
    property bool selected: false

    clip: true
    Text {
        objectName: "cellValue"
        x: 12
        width: Math.max(cell.width - 24, 0)
        height: implicitHeight
        y: (cell.height - height) / 2
        visible: cell.width > 24
        text: cell.text
        textFormat: Text.PlainText
        font.weight: 400
        color: cell.selected ? ThemeColors.accent_foreground
                             : ThemeColors.body_text
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
        maximumLineCount: 1
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        // Hidden, it is not in the accessibility tree either.
        Accessible.ignored: !visible
        Accessible.name: cell.text
    }
}
