import QtQuick
import Zud

// The background of one data table row, the same on every page: rounded by
// 4 px; the accent colour on the current row, the divider colour under the
// pointer, the divider colour at half opacity on every even row (so the first
// row is striped), else clear. The table sets which row it is, whether it is
// current and whether the pointer is over it.
Rectangle {
    property int rowIndex: 0
    property bool current: false
    property bool hovered: false

    radius: 4

    color: current ? ThemeColors.accent
                   : hovered ? ThemeColors.rule
                   : rowIndex % 2 === 0 ? ThemeColors.row_stripe
                   : Qt.rgba(0, 0, 0, 0)
}
