import QtQuick
import QtQuick.Layouts
import "../../widgets"

// A button of a terminal's card and service menu: the framed button, dimmed
// while it cannot act; Tab passes it by then, and neither a click nor an
// accessible press reaches it.
FrameButton {
    id: cardButton
    property real dimmedOpacity: 0.45
    // Padding on each side of the caption.
    property real captionPadding: 8
    opacity: enabled ? 1.0 : dimmedOpacity
    implicitWidth: Math.max(80, caption.width + 2 * captionPadding)
    Layout.minimumWidth: 80
    Layout.preferredWidth: implicitWidth
    Layout.minimumHeight: 30
    Layout.maximumHeight: 30

    TextMetrics {
        id: caption
        font.pixelSize: 13
        text: cardButton.text
    }
}
