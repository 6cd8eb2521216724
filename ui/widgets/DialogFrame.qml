import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud

// The frame of the root dialogs: a 420 px card centred over the main window,
// with a title, the dialog's body, and one Close button (or the dialog's own
// buttons). It never closes by itself; its buttons ask the dialog host.
Popup {
    id: frame
    // The name the dialog host knows this dialog by.
    property string kind: ""
    property string title: ""
    // A 10 px spacer between the title and the body.
    property bool titleSpacer: true
    // Height rule: fixed (min(window height - 40, 260)) or content.
    property bool fixedHeight: false
    // false: the dialog puts its own buttons into `buttons`.
    property bool closeButton: true
    default property alias body: bodyColumn.data
    property alias buttons: ownButtons.data
    readonly property real hostWidth: parent ? parent.width : 0
    readonly property real hostHeight: parent ? parent.height : 0
    readonly property color bodyColor: ThemeColors.body_text

    objectName: kind
    width: 420
    height: fixedHeight ? Math.min(hostHeight - 40, 260)
                        : Math.min(column.implicitHeight + 28, hostHeight - 40)
    x: hostWidth * 0.5 - width * 0.5
    y: hostHeight * 0.5 - height * 0.5
    padding: 0
    modal: false
    dim: false
    focus: false
    closePolicy: Popup.NoAutoClose
    enter: null
    exit: null
    onClosed: frame.destroy()

    // Raised when the dialog ends through its own button, before it closes
    // (not when the host replaces it by a newer instance).
    signal ending()

    // Ends the dialog: asks the host to close it (the same path the logic takes).
    function closeDialog() {
        frame.ending();
        AppRoot.close_dialog(kind);
    }

    background: Item {
        // A soft shadow below the card: offset 4, fading over 16 px.
        Repeater {
            model: 4
            Rectangle {
                required property int index
                x: -(index + 1) * 2
                y: 4 - (index + 1) * 2
                width: parent.width + (index + 1) * 4
                height: parent.height + (index + 1) * 4
                radius: 8 + (index + 1) * 2
                color: ThemeColors.dialog_shadow
                opacity: 0.10 - index * 0.02
            }
        }
        Rectangle {
            objectName: "dialogCard"
            anchors.fill: parent
            radius: 8
            color: ThemeColors.dialog_background
        }
    }

    // Assistive technology sees the card as a dialog named by its title.
    contentItem: Item {
        clip: true
        Accessible.role: Accessible.Dialog
        Accessible.name: frame.title
        Accessible.ignored: !visible
        ColumnLayout {
            id: column
            x: 14
            y: 14
            width: 392
            height: frame.height - 28
            spacing: 10

            // Exactly the card's inner width: a long title is cut at its edge.
            DialogTitle {
                objectName: "dialogTitle"
                text: frame.title
                Layout.fillWidth: true
                Layout.minimumWidth: 392
                Layout.maximumWidth: 392
            }
            Item {
                visible: frame.titleSpacer
                Layout.preferredHeight: 10
                Layout.minimumHeight: 10
                Layout.maximumHeight: 10
            }
            ColumnLayout {
                id: bodyColumn
                objectName: "dialogBody"
                spacing: 10
                Layout.fillWidth: true
            }
            Item {
                Layout.fillHeight: frame.fixedHeight
                Layout.preferredHeight: frame.fixedHeight ? 0 : 10
                Layout.minimumHeight: frame.fixedHeight ? 0 : 10
                Layout.maximumHeight: frame.fixedHeight ? Number.POSITIVE_INFINITY : 10
            }
            RowLayout {
                visible: frame.closeButton
                spacing: 0
                Layout.fillWidth: true
                Layout.preferredHeight: 30
                Item { Layout.fillWidth: true }
                FrameButton {
                    objectName: "dialogCloseButton"
                    text: UiTexts.btn_close
                    Layout.preferredWidth: 160
                    Layout.minimumWidth: 160
                    Layout.maximumWidth: 160
                    Layout.preferredHeight: 30
                    onClicked: frame.closeDialog()
                }
                Item { Layout.fillWidth: true }
            }
            RowLayout {
                id: ownButtons
                visible: !frame.closeButton && children.length > 0
                spacing: 10
                Layout.fillWidth: true
                Layout.preferredHeight: 30
            }
        }
    }
}
