import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// The result of an employee import: read, added and skipped workers and tags,
// the warning about records with an invalid format and the skipped tags with
// their reasons.
DialogFrame {
    // Escape and Return close it.
    title: UiTexts.popup_import_done_title
    // The skipped tags' lines make it as tall as they need (it scrolls past the window);
    // without them the card keeps its fixed height unless the warning with the lines of
    // the file it could not read needs more.
    fixedHeight: SettingsState.workers_import_skipped_tags === ""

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
        objectName: "skippedTags"
        visible: SettingsState.workers_import_skipped_tags !== ""
        text: SettingsState.workers_import_skipped_tags
        horizontalAlignment: Text.AlignLeft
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
