import QtQuick
import Zud

// The progress bar of the dialogs: a 1 px line across its width and, over it, a
// bar from the left edge in the accent colour, `progress` (a fraction) of the
// width, clamped to 0..1. Assistive technology reads `progress` itself as the
// value, unclamped.
Item {
    id: indicator
    property real progress: 0
    readonly property real shownFraction: Math.max(0, Math.min(1, progress))

    implicitWidth: 180
    implicitHeight: 20
    clip: true
    Accessible.role: Accessible.ProgressBar
    Accessible.ignored: !visible
    Accessible.name: Math.round(progress * 100) + " %"
    // What assistive technology reads as the value and its range.
    readonly property real value: progress
    readonly property real from: 0
    readonly property real to: 1

    Rectangle {
        objectName: "progressTrack"
        x: 0
        y: (indicator.height - 1) / 2
        width: indicator.width
        height: 1
        radius: 1
        color: ThemeColors.progress_track
    }
    Rectangle {
        objectName: "progressFill"
        x: 0
        y: 0
        width: indicator.width * indicator.shownFraction
        height: indicator.height
        radius: 3
        color: ThemeColors.accent
    }
}
