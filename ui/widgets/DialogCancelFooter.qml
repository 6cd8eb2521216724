import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud

// The Cancel button that ends most dialogs: half the dialog width less 19 px,
// 30 px high, whatever its text needs.
AppButton {
    id: footer
    property real dialogWidth: 420
    objectName: "dialogCancelFooter"
    text: UiTexts.btn_cancel
    Layout.minimumWidth: (dialogWidth - 38) / 2
    Layout.maximumWidth: (dialogWidth - 38) / 2
    Layout.preferredWidth: (dialogWidth - 38) / 2
    Layout.minimumHeight: 30
    Layout.maximumHeight: 30
    Layout.preferredHeight: 30
    Layout.fillWidth: true
    width: (dialogWidth - 38) / 2
    height: 30
}
