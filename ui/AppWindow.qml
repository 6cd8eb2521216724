import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    objectName: "appWindow"
    minimumWidth: 1280
    minimumHeight: 900
    width: 1280
    height: 900
    title: "Rejestrator Czasu Pracy"

    Label {
        objectName: "versionLabel"
        anchors.centerIn: parent
        text: "Rejestrator Czasu Pracy " + appVersion
        textFormat: Text.PlainText
    }
}
