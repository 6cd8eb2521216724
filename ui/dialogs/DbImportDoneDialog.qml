import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A database import succeeded: what the database holds now.
DialogFrame {
    // Escape and Return close it.
    title: UiTexts.popup_import_db_done_title

    DialogText {
        objectName: "doneMessage"
        text: UiTexts.lbl_import_db_done
        bold: true
        color: ThemeColors.success_text
    }
    DialogText {
        objectName: "workersLine"
        wrapMode: Text.NoWrap
        text: UiTexts.nav_workers + ": " + SettingsState.imported_worker_count
    }
    DialogText {
        objectName: "tagsLine"
        wrapMode: Text.NoWrap
        text: UiTexts.nav_tags + ": " + SettingsState.imported_tag_count
    }
    DialogText {
        objectName: "eventsLine"
        wrapMode: Text.NoWrap
        text: UiTexts.nav_events + ": " + SettingsState.imported_event_count
    }
}
