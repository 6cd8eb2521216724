import QtQuick
import Zud
import "../widgets"

// The last day of the listed period.
PeriodDatePopup {
    periodStart: false
}
