import QtQuick
import Zud
import "../widgets"

// The first day of the listed period.
PeriodDatePopup {
    periodStart: true
}
