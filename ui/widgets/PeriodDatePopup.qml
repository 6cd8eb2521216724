import QtQuick
import Zud

// One end of the period shared by the events and reports screens, picked in the
// month view. Choose closes the popup and hands the date to the logic, which
// writes it and asks both screens' tables again (the reports table through the
// device-type check); Cancel and Escape write nothing. Opened beside the other end's popup when that one is
// shown, so that neither covers the other; so that the page's other date button
// stays usable, the two period popups are the dialogs that are not modal.
DatePickerPopup {
    id: popup
    modal: false
    // true: the first day of the period; false: the last day.
    property bool periodStart: true
    readonly property string partnerKind: periodStart ? "RangeEndDialog" : "RangeStartDialog"

    objectName: kind
    // Choose and the Cancel footer are its buttons.
    closeButton: false
    date: periodStart ? EventsState.range_start : EventsState.range_end
    // Both carry the same heading; assistive technology tells them apart by the end they set.
    accessibleDescription: periodStart ? UiTexts.lbl_set_start : UiTexts.lbl_set_end

    onAccepted: (day, month, year) => {
        var periodStart = popup.periodStart;
        popup.closeDialog();
        EventsState.choose_period_day(periodStart, day, month, year);
    }

    // Beside the partner's card: to its right when that fits the window, else to
    // its left, else where the frame centres it.
    function placeBesidePartner() {
        var partner = dialogHost ? dialogHost.instance(partnerKind) : null;
        if (partner === null || !partner.visible)
            return;
        var right = partner.x + partner.width + 10;
        var left = partner.x - 10 - width;
        if (right + width <= hostWidth)
            x = right;
        else if (left >= 0)
            x = left;
        else
            return;
        y = partner.y;
    }
    onAboutToShow: placeBesidePartner()
}
