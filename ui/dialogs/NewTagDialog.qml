import QtQuick
import QtQuick.Layouts
import Zud
import "../widgets"

// A tag that is not known yet (its content comes with the tags screen).
DialogFrame {
    id: dialog
    title: UiTexts.popup_new_rfid_title
    keyRule: "close"
    onEnding: NewTagState.new_tag_finished()

    DialogText { objectName: "tagLine"; text: NewTagState.tag_token; bold: true }
    DialogText { objectName: "deviceLine"; text: NewTagState.source_device_name }
}
