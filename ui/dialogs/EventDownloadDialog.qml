import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The download of events from one terminal or from all: the running count
// while it reads, the summary when the batch is complete; both count the
// invalid records the terminal's memory held and the download skipped. Its
// "Zamknij" is there all along; it closes the dialog (by click, key or
// assistive technology) only once the batch is complete: then it takes the
// keyboard, and a screen reader says the summary with it.
DialogFrame {
    id: dialog
    readonly property bool done: AppRoot.download_done
    title: AppRoot.download_many_devices ? UiTexts.lbl_several_devices
           : AppRoot.download_device_name !== "" ? UiTexts.lbl_device_prefix + AppRoot.download_device_name
           : UiTexts.popup_get_events_title
    closeEnabled: done
    keyRule: done ? "close" : "none"

    DialogText {
        objectName: "warningLine"
        visible: !dialog.done
        text: UiTexts.lbl_do_not_disconnect_pc
        bold: true
        color: ThemeColors.failure_text
    }
    DialogText {
        objectName: "doneTitle"
        visible: dialog.done
        text: UiTexts.popup_get_events_done_title
        bold: true
        color: ThemeColors.success_text
    }
    DialogText {
        objectName: "countLine"
        visible: !dialog.done
        text: UiTexts.lbl_fetched_events_prefix + AppRoot.downloaded_events + UiTexts.lbl_events_count_suffix
        bold: true
    }
    DialogText {
        objectName: "summaryLine"
        visible: dialog.done
        text: UiTexts.lbl_fetched_events_prefix + AppRoot.downloaded_events
              + UiTexts.lbl_fetched_events_suffix + AppRoot.download_device_count
              + UiTexts.lbl_fetched_events_devices_suffix
        bold: true
        color: ThemeColors.success_text
    }
    DialogText {
        objectName: "skippedLine"
        text: UiTexts.lbl_invalid_events_prefix + AppRoot.skipped_events
        color: AppRoot.skipped_events > 0 ? ThemeColors.failure_text : ThemeColors.body_text
    }
}
