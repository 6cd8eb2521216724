import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A report that could not be asked for or written: the reason, in Polish.
DialogFrame {
    title: UiTexts.nav_reports

    DialogText {
        objectName: "reportMessage"
        text: ReportsState.report_message
        bold: true
        color: ThemeColors.failure_text
    }
}
