import QtQuick
import QtQuick.Controls

// The combo box of the screens: every choice of the user raises `chosen`
// (also when it repeats the current entry); a screen setting the index raises
// nothing. Up, Down and the wheel (while focused) step without passing the
// ends; the list shows at most six 40 px entries.
ComboBox {
    id: combo
    signal chosen(int index, string text)

    wheelEnabled: activeFocus
    onActivated: (index) => combo.chosen(index, combo.textAt(index))

    delegate: ItemDelegate {
        required property int index
        width: ListView.view ? ListView.view.width : combo.width
        height: 40
        text: combo.textAt(index)
        highlighted: combo.highlightedIndex === index
    }
    popup.height: Math.min(combo.count, 6) * 40 + popup.topPadding + popup.bottomPadding
}
