import QtQuick
import QtQuick.Layouts
import Zud

// The popup that picks one end of the listed period: the month view in the
// dialog frame, with Choose and the Cancel footer. Return chooses; Escape
// cancels (chooses when the Cancel text is empty). `accepted` carries the
// picked date; the owner stores it, closes the popup and asks for its lists.
DialogFrame {
    id: popup
    // The end of the period this popup starts from (an object with day, month, year).
    property var date: ({ day: 1, month: 1, year: 2000 })
    property alias content: pickerContent
    signal accepted(int day, int month, int year)

    objectName: "datePickerPopup"
    title: UiTexts.lbl_select_date
    confirmText: UiTexts.btn_choose
    keyRule: "standard"
    onConfirmed: pickerContent.choose()

    DatePickerContent {
        id: pickerContent
        date: popup.date
        contentWidth: popup.width - 28
        Layout.preferredWidth: popup.width - 28
        Layout.maximumWidth: popup.width - 28
        onAccepted: (day, month, year) => popup.accepted(day, month, year)
        onCancelRequested: popup.cancel()
    }
}
