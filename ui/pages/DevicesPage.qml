import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"

// The devices page: one scroll area (bars as needed) less a right margin of
// 10, holding a column of blocks 12 px apart, each block its preferred height
// + 24. The blocks are the device page's own and go into `blocks`.
Item {
    id: page
    objectName: "devicesPage"
    property real windowWidth: 0
    property real windowHeight: 0
    default property alias blocks: stack.data

    ScrollView {
        id: scroll
        objectName: "devicesScroll"
        x: 0
        y: 0
        width: Math.max(page.width - 10, 50)
        height: Math.max(page.height, 50)
        clip: true
        ScrollBar.vertical: AppScrollBar {
            objectName: "devicesScrollVertical"
            parent: scroll
            view: scroll.contentItem
            orientation: Qt.Vertical
            x: scroll.mirrored ? 0 : scroll.width - width
            y: scroll.topPadding
            height: scroll.availableHeight
        }
        ScrollBar.horizontal: AppScrollBar {
            objectName: "devicesScrollHorizontal"
            parent: scroll
            view: scroll.contentItem
            orientation: Qt.Horizontal
            x: scroll.leftPadding
            y: scroll.height - height
            width: scroll.availableWidth
        }
        contentWidth: Math.max(scroll.availableWidth, stack.implicitWidth)
        contentHeight: Math.max(scroll.availableHeight, stack.implicitHeight)

        ColumnLayout {
            id: stack
            objectName: "devicesStack"
            width: scroll.contentWidth
            spacing: 12
        }
    }
}
