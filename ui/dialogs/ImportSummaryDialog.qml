import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The result of an employee import: read, added and skipped workers and tags,
// and the warning about records with an invalid format.
DialogFrame {
    // Escape and Return close it.
    title: UiTexts.popup_import_done_title
    fixedHeight: true

    ColumnLayout {
        objectName: "summaryBlock"
        spacing: 4
        Layout.alignment: Qt.AlignHCenter
        SummaryLine {
            objectName: "workersRead"
            text: UiTexts.lbl_read_count_prefix + SettingsState.workers_import_read + UiTexts.lbl_read_workers_suffix
        }
        SummaryLine {
            objectName: "workersAdded"
            text: UiTexts.lbl_added_count_prefix + SettingsState.workers_import_added
                  + UiTexts.lbl_skipped_count + SettingsState.workers_import_skipped
        }
        Item { Layout.preferredHeight: 6 }
        SummaryLine {
            objectName: "tagsRead"
            text: UiTexts.lbl_read_count_prefix + SettingsState.tags_import_read + UiTexts.lbl_read_tags_suffix
        }
        SummaryLine {
            objectName: "tagsAdded"
            text: UiTexts.lbl_added_count_prefix + SettingsState.tags_import_added
                  + UiTexts.lbl_skipped_count + SettingsState.tags_import_skipped
        }
    }
    DialogText {
        objectName: "importWarning"
        visible: SettingsState.workers_import_message !== ""
        text: SettingsState.workers_import_message
        bold: true
        color: ThemeColors.failure_text
    }

    component SummaryLine: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.NoWrap
        font.weight: 700
        color: ThemeColors.success_text
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}
