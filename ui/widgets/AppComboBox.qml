pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls

// The combo box of the screens: every choice of the user raises `chosen`
// (also when it repeats the current entry); a screen setting the index raises
// nothing. The box writes no index of its own over a screen's binding: a choice
// (click, key or wheel) shows the chosen entry while `chosen` runs, then the
// screen's binding of currentIndex to its state is in force again and decides
// what the box shows, whatever changes that state later; a box without such a
// binding keeps the entry. A click or Return opens the list; Up, Down and the
// wheel (while focused) choose the previous or next entry at once without
// passing the ends, also in the open list, which Return or Escape close (keeping
// the current entry). Opened, the list marks the current entry. The list shows at
// most six 40 px entries. An entry that starts an action of its own
// (pickOnlyIndex) is only marked by Up and Down: it is chosen by a pick, Return
// or Space on it, or a click in the list. While `readOnly` (a choice sent and not
// yet answered) the box keeps the keyboard and shows its entry, but no key, click,
// wheel or assistive press changes or opens it.
ComboBox {
    id: combo
    signal chosen(int index, string text)
    property bool readOnly: false
    Accessible.readOnly: readOnly
    // The entry Up and Down only mark; -1 for none.
    property int pickOnlyIndex: -1
    readonly property bool pickOnlyMarked: pickOnlyIndex >= 0 && currentIndex === pickOnlyIndex
    // A Space press that picked the marked entry; its release is taken too.
    property bool spacePicked: false
    // The entry marked in the open list: the one under the pointer, or the
    // one last chosen by key.
    property int listMark: -1

    focusPolicy: Qt.StrongFocus
    Accessible.ignored: !visible
    // The shown entry reaches assistive technology as the combo box's value; the
    // text item showing it is no control of its own (Qt gives it accessible
    // properties, unnamed, once assistive technology is active).
    Binding {
        target: combo.contentItem
        property: "Accessible.ignored"
        value: true
    }
    wheelEnabled: activeFocus && !readOnly
    // Nothing opens the list of a read-only box (an assistive press included).
    popup.onOpened: if (combo.readOnly) combo.popup.close()
    onReadOnlyChanged: if (readOnly && popup.visible) popup.close()
    // Takes the presses and the wheel of a read-only box.
    MouseArea {
        anchors.fill: parent
        z: 1
        enabled: combo.readOnly
        visible: enabled
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
    }
    onActivated: (index) => combo.showWhile(index, function() {
        combo.chosen(index, combo.textAt(index));
    })

    // The entry shown while a choice is reported, over the screen's binding.
    property int heldIndex: -1
    property int holding: 0
    Binding {
        target: combo
        property: "currentIndex"
        value: combo.heldIndex
        when: combo.holding > 0
        // The screen's binding comes back when the hold ends; a plain value is
        // left as the hold (or the screen meanwhile) set it.
        restoreMode: Binding.RestoreBinding
    }
    // Shows entry `index` while `report` runs (the screen's handlers read it as the
    // current entry), then hands the index back to the screen's binding. A plain
    // assignment would end that binding for good, and the box would go on showing
    // this entry whatever the state says later.
    function showWhile(index, report) {
        combo.heldIndex = index;
        combo.holding++;
        try {
            report();
        } finally {
            combo.holding--;
        }
    }
    onHighlightedIndexChanged: listMark = highlightedIndex
    // A new list keeps the index in its range: the last entry when it has fewer
    // entries than the index, entry 0 when it is empty; an index in range is left
    // alone. The toolkit moves the index to 0 (-1 for an empty list) just before
    // it reports the new list; that move is undone here.
    property int keptIndex: 0
    property int indexBefore: 0
    property bool indexJustMoved: false
    property bool completed: false
    Component.onCompleted: completed = true
    onCurrentIndexChanged: {
        indexBefore = keptIndex;
        if (currentIndex >= 0)
            keptIndex = currentIndex;
        indexJustMoved = true;
        // Qt 6.4 describes Qt.callLater to the QML tools as a value, not as the method it is.
        // qmllint disable type
        Qt.callLater(combo.settleIndex);
        // qmllint enable type
    }
    function settleIndex() {
        indexJustMoved = false;
    }
    onModelChanged: {
        if (!completed)
            return;
        var kept = indexJustMoved && currentIndex <= 0 ? indexBefore : keptIndex;
        var rows = combo.count;
        var wanted = rows === 0 ? 0 : Math.min(Math.max(kept, 0), rows - 1);
        if (combo.currentIndex !== wanted)
            combo.showWhile(wanted, function() {});
        else
            keptIndex = wanted;
    }

    // Chooses the entry `step` places away; nothing past either end.
    function chooseNext(step) {
        var next = combo.currentIndex + step;
        if (next < 0 || next >= combo.count)
            return;
        combo.showWhile(next, function() {
            if (next !== combo.pickOnlyIndex)
                combo.chosen(next, combo.textAt(next));
        });
        combo.listMark = combo.currentIndex;
        if (combo.popup.visible)
            list.positionViewAtIndex(combo.currentIndex, ListView.Contain);
    }

    // The marked entry that only a pick chooses is picked.
    function pickMarked() {
        if (combo.popup.visible)
            combo.popup.close();
        combo.chosen(combo.currentIndex, combo.textAt(combo.currentIndex));
    }

    Keys.onPressed: (event) => {
        if (combo.readOnly) {
            switch (event.key) {
            case Qt.Key_Up:
            case Qt.Key_Down:
            case Qt.Key_Return:
            case Qt.Key_Enter:
            case Qt.Key_Space:
            case Qt.Key_PageUp:
            case Qt.Key_PageDown:
            case Qt.Key_Home:
            case Qt.Key_End:
                event.accepted = true;
                break;
            default:
                break;
            }
            return;
        }
        switch (event.key) {
        case Qt.Key_Up:
            combo.chooseNext(-1);
            break;
        case Qt.Key_Down:
            combo.chooseNext(1);
            break;
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (event.isAutoRepeat)
                break;
            if (combo.pickOnlyMarked)
                combo.pickMarked();
            else if (combo.popup.visible)
                combo.popup.close();
            else
                combo.popup.open();
            break;
        case Qt.Key_Space:
            if (!combo.pickOnlyMarked)
                return;
            if (!event.isAutoRepeat) {
                combo.spacePicked = true;
                combo.pickMarked();
            }
            break;
        case Qt.Key_Escape:
            if (!combo.popup.visible)
                return;
            combo.popup.close();
            break;
        default:
            return;
        }
        event.accepted = true;
    }

    // The keys above act on their press; their release is theirs too (the
    // toolkit's combo box would close the list on the release of Return).
    Keys.onReleased: (event) => {
        if (combo.readOnly && event.key === Qt.Key_Space) {
            event.accepted = true;
            return;
        }
        switch (event.key) {
        case Qt.Key_Up:
        case Qt.Key_Down:
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Escape:
            event.accepted = true;
            break;
        case Qt.Key_Space:
            // The release of a Space that picked would open the list.
            if (combo.spacePicked) {
                combo.spacePicked = false;
                event.accepted = true;
            }
            break;
        default:
            break;
        }
    }

    // The rows of the open list are the combo box's own entries in the
    // accessibility tree (each once); the list's row items stay out of it.
    delegate: ItemDelegate {
        id: entry
        required property int index
        width: ListView.view ? ListView.view.width : combo.width
        height: 40
        text: combo.textAt(index)
        highlighted: combo.listMark === index
        Accessible.ignored: true
        // The entry's text as it stands (no markup).
        contentItem: Text {
            text: entry.text
            textFormat: Text.PlainText
            font: entry.font
            color: entry.highlighted ? entry.palette.highlightedText : entry.palette.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true
        }
    }
    popup.height: Math.min(combo.count, 6) * 40 + popup.topPadding + popup.bottomPadding
    popup.onAboutToShow: combo.listMark = combo.currentIndex
    popup.contentItem: ListView {
        id: list
        objectName: "comboList"
        clip: true
        implicitHeight: contentHeight
        // Qt 6.4 describes no type for ComboBox.delegateModel to the QML tools.
        // qmllint disable type
        model: combo.delegateModel
        // qmllint enable type
        currentIndex: combo.listMark
        highlightMoveDuration: 0
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: AppScrollBar { objectName: "comboListScrollBar" }
    }
}
