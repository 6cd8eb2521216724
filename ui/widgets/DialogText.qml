import QtQuick
import QtQuick.Layouts
import Zud

// A body line of a root dialog: centred, wrapped at the card's inner width,
// plain text (names and messages can come from outside).
Text {
    property bool bold: false
    Layout.fillWidth: true
    Layout.preferredWidth: 392
    textFormat: Text.PlainText
    wrapMode: Text.WordWrap
    horizontalAlignment: Text.AlignHCenter
    font.weight: bold ? 700 : 400
    color: ThemeColors.body_text
    Accessible.role: Accessible.StaticText
    // Hidden, it is not in the accessibility tree either.
    Accessible.ignored: !visible
    Accessible.name: text
}
