pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud

// The content of the popups that pick several employees: the title, a
// select-all check box, the scrolling list of employees with a check box each,
// and Choose and Cancel. Everything sits 14 px from both edges of the popup
// (W - 28 wide); the list is 14 px narrower while its scroll bar shows. Return
// chooses, Escape cancels, other keys are left to the page. The popup supplies
// the names, the check marks (1 or 0 per name) and what the signals do.
FocusScope {
    id: content
    property real popupWidth: 420
    property var names: []
    property var checks: []
    property bool allChecked: false
    property real listHeight: 240
    readonly property real innerWidth: popupWidth - 28
    // Choose, the button Return presses.
    readonly property Item returnButton: chooseButton

    signal rowToggled(int index, bool checked)
    signal allToggled(bool checked)
    signal chosen()
    signal cancelled()

    objectName: "employeeMultiSelect"
    focus: true
    implicitWidth: popupWidth
    implicitHeight: column.implicitHeight + 28

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat)
            return;
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true;
            content.chosen();
        } else if (event.key === Qt.Key_Escape) {
            event.accepted = true;
            content.cancelled();
        }
    }

    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: content.innerWidth
        spacing: 6

        DialogTitle {
            objectName: "multiSelectTitle"
            text: UiTexts.popup_multi_title
            Layout.fillWidth: true
        }
        Item { Layout.preferredHeight: 4 }
        // Never checked over an empty list; a click hands on the new state and the
        // box goes back to showing the list's.
        AppCheckBox {
            id: selectAll
            readonly property bool shownChecked: content.allChecked && content.names.length > 0
            objectName: "selectAll"
            text: UiTexts.lbl_select_all
            checked: shownChecked
            onToggled: {
                content.allToggled(checked);
                checked = Qt.binding(() => selectAll.shownChecked);
            }
            Layout.fillWidth: true
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: ThemeColors.rule }
        ListView {
            id: list
            objectName: "employeeList"
            readonly property bool barShown: contentHeight > height
            clip: true
            model: content.names
            boundsBehavior: Flickable.StopAtBounds
            Layout.fillWidth: true
            Layout.preferredHeight: content.listHeight
            ScrollBar.vertical: AppScrollBar {
                objectName: "employeeListScrollBar"
                policy: list.barShown ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            delegate: AppCheckBox {
                required property int index
                required property var modelData
                objectName: "employeeRow" + index
                width: list.width - (list.barShown ? 14 : 0) - 4
                text: modelData
                checked: Number(content.checks[index] || 0) !== 0
                onToggled: content.rowToggled(index, checked)
            }
        }
        Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 1; color: ThemeColors.rule }
        RowLayout {
            objectName: "multiSelectFooter"
            spacing: 10
            Layout.fillWidth: true
            FrameButton {
                id: chooseButton
                objectName: "chooseButton"
                text: UiTexts.btn_choose
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.minimumWidth: 70
                Layout.minimumHeight: 30
                Layout.maximumHeight: 30
                onClicked: content.chosen()
            }
            FrameButton {
                objectName: "cancelButton"
                text: UiTexts.btn_cancel
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.minimumWidth: 70
                Layout.minimumHeight: 30
                Layout.maximumHeight: 30
                onClicked: content.cancelled()
            }
        }
    }
}
