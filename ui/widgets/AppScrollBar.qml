pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Zud

// The scroll bar of the scroll and list views: an arrow button at each end
// scrolls the view by 10 px, never past either end; between them the usual
// track and handle. Shown while there is something to scroll.
ScrollBar {
    id: bar
    // The view it scrolls; the view it is attached to when not set.
    property Flickable view: parent instanceof Flickable ? parent : null
    readonly property real arrowStep: 10
    readonly property real arrowLength: 14
    readonly property color arrowColor: ThemeColors.scroll_arrow

    // Hidden, it is not in the accessibility tree either (Qt gives scroll bars
    // accessible properties once assistive technology is active).
    Accessible.ignored: !visible
    policy: ScrollBar.AsNeeded
    visible: policy === ScrollBar.AlwaysOn || (policy === ScrollBar.AsNeeded && size < 1.0)
    implicitWidth: vertical ? 14 : 100
    implicitHeight: vertical ? 100 : 14
    padding: 2
    topPadding: vertical ? arrowLength + 2 : 2
    bottomPadding: vertical ? arrowLength + 2 : 2
    leftPadding: vertical ? 2 : arrowLength + 2
    rightPadding: vertical ? 2 : arrowLength + 2
    minimumSize: vertical ? 20 / Math.max(availableHeight, 1) : 20 / Math.max(availableWidth, 1)

    // Scrolls by `pixels` (negative: towards the start), stopping at the ends.
    function scrollBy(pixels) {
        if (view === null)
            return;
        if (vertical) {
            var top = view.originY;
            var bottom = Math.max(top, top + view.contentHeight - view.height);
            view.contentY = Math.min(Math.max(view.contentY + pixels, top), bottom);
        } else {
            var left = view.originX;
            var right = Math.max(left, left + view.contentWidth - view.width);
            view.contentX = Math.min(Math.max(view.contentX + pixels, left), right);
        }
    }

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: bar.pressed ? bar.arrowColor : Qt.lighter(bar.arrowColor, 1.3)
    }

    background: Rectangle {
        color: ThemeColors.scroll_track
        opacity: 0.9
        radius: 3
    }

    // The arrows sit on the bar itself, above the track: the track below the
    // bar would leave their presses to the bar.
    ArrowButton {
        objectName: "scrollArrowBack"
        x: 0
        y: 0
        pointsBack: true
    }
    ArrowButton {
        objectName: "scrollArrowForward"
        x: bar.vertical ? 0 : bar.width - width
        y: bar.vertical ? bar.height - height : 0
        pointsBack: false
    }

    component ArrowButton: Item {
        id: arrow
        property bool pointsBack: true
        width: bar.vertical ? bar.width : bar.arrowLength
        height: bar.vertical ? bar.arrowLength : bar.height

        Text {
            anchors.centerIn: parent
            text: bar.vertical ? (arrow.pointsBack ? "\u25B4" : "\u25BE")
                               : (arrow.pointsBack ? "\u25C2" : "\u25B8")
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: arrowArea.pressed ? Qt.darker(bar.arrowColor, 1.4) : bar.arrowColor
        }
        MouseArea {
            id: arrowArea
            anchors.fill: parent
            onClicked: bar.scrollBy(arrow.pointsBack ? -bar.arrowStep : bar.arrowStep)
        }
    }
}
