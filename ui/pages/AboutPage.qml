import QtQuick
import QtQuick.Layouts
import Zud

// The about page: the program's name and version, the maker and its contact
// data, and a button that opens the maker's web site.
Item {
    id: page
    objectName: "aboutPage"
    readonly property color textColor: ThemeFlag.dark_mode ? "#E8E8E8" : "#000000"
    readonly property real textWidth: Math.max(page.width - 40, 0)

    ColumnLayout {
        id: column
        x: 20
        y: 20
        width: page.textWidth
        spacing: 8

        // The maker's logo (620 x 130), shown 300 wide.
        Item {
            objectName: "aboutLogo"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 300
            Layout.preferredHeight: Math.round(300 * 130 / 620)
            Rectangle {
                anchors.fill: parent
                radius: 6
                color: "#1A6FCF"
                Text {
                    anchors.centerIn: parent
                    text: "VELMORANDI"
                    textFormat: Text.PlainText
                    font.pixelSize: 28
                    font.weight: 800
                    font.letterSpacing: 4
                    color: "#FFFFFF"
                }
            }
        }
        Item { Layout.preferredHeight: 6 }
        AboutLine {
            objectName: "aboutTitle"
            text: "Zodozo Zezudorar Erizi Vavar"
            font.pixelSize: 16
            font.weight: 700
        }
        AboutLine {
            objectName: "aboutVersion"
            text: UiTexts.about_version_prefix + AppUpdateState.app_version
            color: ThemeFlag.dark_mode ? "#9E9E9E" : "#000000"
        }
        Item { Layout.preferredHeight: 10 }
        AboutLine {
            text: "Producent Rejestratorów Czasu Pracy"
            font.weight: 700
        }
        AboutLine { objectName: "aboutCompanyName"; text: AboutInfo.name }
        AboutLine { objectName: "aboutCompanyAddress"; text: AboutInfo.address }
        Item { Layout.preferredHeight: 6 }
        AboutLine { text: "Kontakt"; font.weight: 700 }
        AboutLine { objectName: "aboutPhone"; text: "Tel: " + AboutInfo.phone }
        AboutLine { objectName: "aboutEmail"; text: "E-mail: " + AboutInfo.email }
        AboutLine { objectName: "aboutWww"; text: "WWW: " + AboutInfo.www }
        Item { Layout.preferredHeight: 10 }
        RowLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.preferredHeight: 36
            Item { Layout.fillWidth: true }
            Rectangle {
                id: webButton
                objectName: "aboutWebButton"
                Layout.preferredWidth: 300
                Layout.minimumWidth: 300
                Layout.maximumWidth: 300
                Layout.preferredHeight: 36
                radius: 4
                border.width: 1
                border.color: ThemeFlag.dark_mode ? "#9E9E9E" : "#000000"
                color: webArea.pressed ? Qt.darker(ThemeColors.control_fill, 1.2)
                                       : webArea.containsMouse ? Qt.darker(ThemeColors.control_fill, 1.06)
                                                               : ThemeColors.control_fill
                Behavior on color {
                    ColorAnimation { duration: 80; easing.type: Easing.Linear }
                }
                Row {
                    anchors.centerIn: parent
                    Text {
                        height: 24
                        text: "Przejdź na stronę "
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        verticalAlignment: Text.AlignVCenter
                        color: page.textColor
                    }
                    Text {
                        objectName: "aboutWebLink"
                        height: 24
                        text: AboutInfo.www
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.underline: true
                        verticalAlignment: Text.AlignVCenter
                        color: "#1A6FCF"
                    }
                }
                MouseArea {
                    id: webArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: AppRoot.open_web_address(AboutInfo.url)
                }
            }
            Item { Layout.fillWidth: true }
        }
    }

    component AboutLine: Text {
        Layout.preferredWidth: page.textWidth
        Layout.maximumWidth: page.textWidth
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.NoWrap
        color: page.textColor
    }
}
