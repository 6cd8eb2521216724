import QtQuick
import Zud

// One text cell of a data table row: one line (or `lines` lines of a text
// holding line breaks), 12 px from both sides, vertically centred, elided and
// clipped; the contrast colour when selected.
// With emphasis the text is bold when emphasized and italic when not.
Item {
    id: cell
    property string text: ""
    property bool selected: false
    property bool emphasis: false
    property bool emphasized: false
    property int lines: 1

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
        font.weight: cell.emphasis && cell.emphasized ? 700 : 400
        font.italic: cell.emphasis && !cell.emphasized
        color: cell.selected ? ThemeColors.accent_foreground
                             : ThemeColors.body_text
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
        maximumLineCount: Math.max(1, cell.lines)
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        // Hidden, it is not in the accessibility tree either.
        Accessible.ignored: !visible
        Accessible.name: cell.text
    }
}
