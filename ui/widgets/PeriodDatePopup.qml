import QtQuick
import Zud

// One end of the period shared by the events and reports screens, picked in the
// month view. Choose closes the popup and hands the date to the logic, which
// writes it and asks both screens' tables again (the reports table through the
// device-type check); Cancel and Escape write nothing. Like every dialog card it is
// modal: nothing behind it takes clicks or keys. A press beside the card cancels it
// and does nothing else; only the page's other date button still takes that press,
// so that one click there closes this popup and opens the other end's. One period
// popup is shown at a time: opening one closes the other.
DatePickerPopup {
    id: popup
    // true: the first day of the period; false: the last day.
    property bool periodStart: true
    readonly property string partnerKind: periodStart ? "RangeEndDialog" : "RangeStartDialog"

    objectName: kind
    // Choose and the Cancel footer are its buttons.
    closeButton: false
    closesOnPressBeside: true
    pressBesideReaches: periodStart ? "rangeEndButton" : "rangeStartButton"
    date: periodStart ? EventsState.range_start : EventsState.range_end
    // Both carry the same heading; assistive technology tells them apart by the end they set.
    accessibleDescription: periodStart ? UiTexts.lbl_set_start : UiTexts.lbl_set_end

    onAccepted: (day, month, year) => {
        var periodStart = popup.periodStart;
        popup.closeDialog();
        EventsState.choose_period_day(periodStart, day, month, year);
    }
    onAboutToShow: AppRoot.close_dialog(partnerKind)
}
