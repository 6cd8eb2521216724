pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Zud

// The data table of the pages: a band of column headers over the rows of a
// list model, the same on every page.
//
// The page gives the columns, one entry each: `title`; `width` (every column but
// the last) or `minWidth` (the last one, which takes the rest of the table's
// width, never less); `role`, the model role the cells show; and optionally
// `least`, the width down to which the column gives way when the columns are
// wider than the table (none without it); `header` and `cell` (object names of
// its header and cells), `emphasisRole`
// (a boolean role: the cell is bold when it is true and italic when not) and
// `linesRole` (the number of lines of the cell; the row is then 20 px per line,
// at least 34 px). The page also gives the current row and answers the table's
// two requests: `rowRequested` (a click on a row, or the arrow, Home, End and
// page keys) and `sortRequested` (a header click: ascending first, then the
// other way on the same column).
//
// Rows are 34 px high (unless a column has more lines) and use TableRowWidget's
// colours. Columns wider than the table give way, each the same share of what
// it has above its least width, until they fit; what even their least widths
// cannot fit scrolls sideways under the headers, with the sideways scroll bar
// under the rows.
// The table takes the keyboard focus by Tab or a click on a row and then shows
// its focus ring. Assistive technology sees the rows on screen, each with the
// texts and state of the model's row it shows, in the order shown; the current row
// takes the accessible focus as the keys move it while the table keeps the keyboard
// (src/ui/accessible_rows.cpp).
FocusScope {
    id: table

    property var columns: []
    property alias model: list.model
    // The current row (-1: none), as the page keeps it.
    property int currentRow: -1
    // The rows' object names are this followed by the row's index (none when empty).
    property string rowName: ""
    property alias listName: list.objectName
    property string accessibleName: ""
    // The last sort asked for: its column (-1 before the first) and direction.
    property int sortColumn: -1
    property bool sortAscending: true

    readonly property alias rowCount: list.count
    // The rows' view, for the page's own scrolling.
    readonly property alias rows: list
    readonly property var columnWidths: {
        var wanted = [];
        var least = [];
        var total = 0;
        var spare = 0;
        for (var i = 0; i < columns.length; ++i) {
            var column = columns[i];
            var w = i < columns.length - 1 ? column.width : (column.minWidth || 0);
            var l = column.least === undefined ? w : Math.min(column.least, w);
            wanted.push(w);
            least.push(l);
            total += w;
            spare += w - l;
        }
        // The share of its spare width each column gives up (0: none, 1: all of it).
        var share = total > width && spare > 0 ? Math.min((total - width) / spare, 1) : 0;
        var out = [];
        var fixed = 0;
        for (var k = 0; k < wanted.length; ++k) {
            var given = wanted[k] - share * (wanted[k] - least[k]);
            if (k < wanted.length - 1) {
                out.push(given);
                fixed += given;
            } else {
                out.push(Math.max(given, width - fixed));
            }
        }
        return out;
    }
    readonly property var columnLefts: {
        var out = [];
        var x = 0;
        for (var i = 0; i < columnWidths.length; ++i) {
            out.push(x);
            x += columnWidths[i];
        }
        return out;
    }
    readonly property real contentWidth: columnWidths.reduce((sum, w) => sum + w, 0)
    // The columns are wider than the table: they scroll sideways.
    readonly property bool sideways: contentWidth > width

    signal rowRequested(int row)
    signal sortRequested(int column, bool ascending)

    // Asks for `row` clamped to the rows there are and scrolls it into view.
    function setCurrentRow(row) {
        var r = Math.max(Math.min(row, list.count - 1), 0);
        table.rowRequested(r);
        scrollRowIntoView(r);
    }
    function scrollRowIntoView(row) {
        if (row >= 0 && row < list.count)
            list.positionViewAtIndex(row, ListView.Contain);
    }
    // A refill (a new list, a sort) puts the view back at its top: the current row is
    // brought back into view once the view has laid out the new rows, where the keys
    // and a screen reader find it.
    Timer {
        id: showCurrentRow
        interval: 0
        onTriggered: table.scrollRowIntoView(table.currentRow)
    }
    Connections {
        target: list.model
        ignoreUnknownSignals: true
        function onModelReset() { showCurrentRow.restart(); }
        function onLayoutChanged() { showCurrentRow.restart(); }
    }
    // What a row of the model (`row`, as the model's `get` gives it) says, as its row
    // of the table is named: the texts it shows, its empty cells left out, a struck
    // text's stroke (U+0336) too.
    function rowSays(row: var): string {
        if (row === null || row === undefined)
            return "";
        return table.columns.map(column => String(row[column.role]).replace(/\u0336/g, ""))
            .filter(text => text !== "").join(", ");
    }
    function headerClicked(column) {
        if (column === sortColumn && sortAscending) {
            sortAscending = false;
        } else {
            sortColumn = column;
            sortAscending = true;
        }
        table.sortRequested(column, sortAscending);
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.Table
    Accessible.name: table.accessibleName
    Accessible.ignored: !visible

    // A page is as many whole 34 px rows as the list shows; with no rows the keys
    // are left to others.
    Keys.onPressed: (event) => {
        var n = list.count;
        if (n === 0)
            return;
        var pageRows = Math.max(1, Math.floor(list.height / 34));
        var current = table.currentRow;
        switch (event.key) {
        case Qt.Key_Up: setCurrentRow(current - 1); break;
        case Qt.Key_Down: setCurrentRow(current + 1); break;
        case Qt.Key_Home: setCurrentRow(0); break;
        case Qt.Key_End: setCurrentRow(n - 1); break;
        case Qt.Key_PageUp: setCurrentRow(current - pageRows); break;
        case Qt.Key_PageDown: setCurrentRow(current + pageRows); break;
        default: return;
        }
        event.accepted = true;
    }

    // The headers, moved sideways with the rows. They are made one per column
    // (not by a Repeater), so each is a child of the table and found by its name.
    property var headerCells: []
    function makeHeaders() {
        if (headerCells.length === columns.length)
            return;
        for (var i = 0; i < headerCells.length; ++i)
            headerCells[i].destroy();
        var made = [];
        for (var k = 0; k < columns.length; ++k)
            made.push(headerCell.createObject(headerStrip, {index: k}));
        headerCells = made;
    }
    onColumnsChanged: makeHeaders()
    Component.onCompleted: makeHeaders()

    Component {
        id: headerCell
        TableHeaderCellWidget {
            required property int index
            objectName: table.columns[index].header || ""
            x: table.columnLefts[index]
            width: table.columnWidths[index]
            text: table.columns[index].title
            onClicked: table.headerClicked(index)
        }
    }
    Item {
        width: table.width
        height: 34
        clip: true
        Item {
            id: headerStrip
            x: -list.contentX
            width: table.contentWidth
            height: 34
        }
    }

    ListView {
        id: list
        y: 34
        width: table.width
        height: Math.max(table.height - 34 - (table.sideways ? sideBar.height : 0), 50)
        clip: true
        contentWidth: table.contentWidth
        flickableDirection: Flickable.AutoFlickIfNeeded
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        // The page keeps the current row: the view holds no current item of its own,
        // which it would keep, stale, past the removal of its row.
        currentIndex: -1
        reuseItems: true
        ScrollBar.vertical: AppScrollBar { objectName: "tableScrollBar" }

        delegate: TableRowWidget {
            id: rowView
            required property int index
            required property var model
            // The row's texts, one per column.
            readonly property var texts: table.columns.map(column => String(rowView.model[column.role]))
            readonly property int lines: {
                var n = 1;
                for (var i = 0; i < table.columns.length; ++i) {
                    var role = table.columns[i].linesRole;
                    if (role)
                        n = Math.max(n, rowView.model[role]);
                }
                return n;
            }
            objectName: table.rowName === "" ? "" : table.rowName + index
            width: table.contentWidth
            height: Math.max(34, 20 * lines)
            rowIndex: index
            current: index === table.currentRow
            hovered: rowArea.containsMouse
            // A row the view keeps for reuse (after a refill, or scrolled away) is no
            // row of the table until it is reused, with its new texts and state; nor is
            // one whose row was removed (its index -1).
            property bool pooled: false
            ListView.onPooled: pooled = true
            ListView.onReused: pooled = false
            // On screen: a row of the model, within the view, if only in part.
            readonly property bool onScreen: visible && !pooled && index >= 0
                                             && y + height > list.contentY
                                             && y < list.contentY + list.height
            Accessible.role: Accessible.Row
            // Named by the texts it shows: an empty cell adds no pause to what is said.
            Accessible.name: texts.filter(text => text !== "").join(", ")
            Accessible.selectable: true
            Accessible.selected: current
            Accessible.ignored: !onScreen

            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    table.forceActiveFocus();
                    table.rowRequested(rowView.index);
                }
            }
            Repeater {
                model: table.columns.length
                TableCellWidget {
                    required property int index
                    readonly property var column: table.columns[index]
                    objectName: column.cell || ""
                    x: table.columnLefts[index]
                    width: table.columnWidths[index]
                    height: rowView.height
                    text: rowView.texts[index]
                    lines: column.linesRole ? rowView.model[column.linesRole] : 1
                    emphasis: !!column.emphasisRole
                    emphasized: column.emphasisRole ? !!rowView.model[column.emphasisRole] : false
                    selected: rowView.current
                }
            }
        }
    }

    // The sideways scroll bar, under the rows rather than over the last of them.
    AppScrollBar {
        id: sideBar
        objectName: "tableSideBar"
        view: list
        orientation: Qt.Horizontal
        x: 0
        y: list.y + list.height
        width: table.width
        policy: table.sideways ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        size: list.visibleArea.widthRatio
        position: list.visibleArea.xPosition
        onPositionChanged: {
            if (pressed)
                list.contentX = list.originX + position * list.contentWidth;
        }
    }

    // The focus ring of the table.
    Rectangle {
        anchors.fill: parent
        visible: table.activeFocus
        color: Qt.rgba(0, 0, 0, 0)
        border.width: 2
        border.color: ThemeColors.accent
        z: 2
    }
}
