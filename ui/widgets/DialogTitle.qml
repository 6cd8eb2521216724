import QtQuick
import QtQuick.Layouts
import Zud

// The heading of a dialog: the title in semi-bold 15 px text above a 1 px
// divider. One line and 30 px high, or wrapped and as high as its text + 12.
Item {
    id: title
    property string text: ""
    property bool wrap: false

    height: wrap ? Math.ceil(label.implicitHeight) + 12 : 30
    implicitHeight: height
    implicitWidth: wrap ? 0 : Math.ceil(measure.advanceWidth)
    Layout.minimumHeight: height
    Layout.maximumHeight: height
    Layout.preferredHeight: height
    Layout.minimumWidth: wrap ? 0 : Math.ceil(measure.advanceWidth)
    Layout.fillWidth: true

    TextMetrics {
        id: measure
        font: label.font
        text: title.text
    }
    Text {
        id: label
        objectName: "dialogTitleLabel"
        x: 0
        y: 0
        width: title.width
        height: title.height - 1
        text: title.text
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: 600
        color: ThemeColors.body_text
        wrapMode: title.wrap ? Text.WordWrap : Text.NoWrap
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignTop
        elide: Text.ElideNone
        clip: true
        Accessible.role: Accessible.StaticText
        // Hidden, it is not in the accessibility tree either.
        Accessible.ignored: !visible
        Accessible.name: title.text
    }
    Rectangle {
        objectName: "dialogTitleDivider"
        x: 0
        y: title.height - 1
        width: title.width
        height: 1
        color: ThemeColors.rule
    }
}
