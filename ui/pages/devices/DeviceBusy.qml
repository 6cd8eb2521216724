import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud

// The turning busy mark of a terminal's row, `size` px square; read by
// assistive technology as a progress indicator without a value.
BusyIndicator {
    property real size: 16
    Layout.preferredWidth: size
    Layout.preferredHeight: size
    Layout.maximumWidth: size
    Layout.maximumHeight: size
    Layout.alignment: Qt.AlignTop
    implicitWidth: size
    implicitHeight: size
    padding: 0
    Accessible.role: Accessible.ProgressBar
    Accessible.name: UiTexts.lbl_connecting
    // Hidden, it is not in the accessibility tree either.
    Accessible.ignored: !visible
}
