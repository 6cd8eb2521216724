pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts
import Zud

// The about page: the program's name and version, the maker and its contact
// data, and a button that opens the maker's web site.
Item {
    id: page
    objectName: "aboutPage"
    readonly property color textColor: ThemeColors.body_text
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
                color: ThemeColors.logo_background
                Accessible.role: Accessible.Graphic
                // Hidden, it is not in the accessibility tree either.
                Accessible.ignored: !visible
                Accessible.name: UiTexts.about_logo_text
                Text {
                    anchors.centerIn: parent
                    text: UiTexts.about_logo_text
                    textFormat: Text.PlainText
                    font.pixelSize: 28
                    font.weight: 800
                    font.letterSpacing: 4
                    color: ThemeColors.logo_text
                }
            }
        }
        Item { Layout.preferredHeight: 6 }
        AboutLine {
            objectName: "aboutTitle"
            text: UiTexts.about_title
            font.pixelSize: 16
            font.weight: 700
        }
        AboutLine {
            objectName: "aboutVersion"
            text: UiTexts.about_version_prefix + AppUpdateState.app_version
            color: ThemeColors.muted_text
        }
        Item { Layout.preferredHeight: 10 }
        AboutLine {
            objectName: "aboutMakerHeading"
            text: UiTexts.about_maker_heading
            font.weight: 700
        }
        AboutLine { objectName: "aboutCompanyName"; text: AboutInfo.name }
        AboutLine { objectName: "aboutCompanyAddress"; text: AboutInfo.address }
        Item { Layout.preferredHeight: 6 }
        AboutLine { objectName: "aboutContactHeading"; text: UiTexts.about_contact_heading; font.weight: 700 }
        AboutLine { objectName: "aboutPhone"; text: UiTexts.about_phone_prefix + AboutInfo.phone }
        AboutLine { objectName: "aboutEmail"; text: UiTexts.about_email_prefix + AboutInfo.email }
        AboutLine { objectName: "aboutWww"; text: UiTexts.about_www_prefix + AboutInfo.www }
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
                // Tab reaches it; the focus ring is a 2 px accent border.
                activeFocusOnTab: true
                border.width: activeFocus ? 2 : 1
                border.color: activeFocus ? ThemeColors.accent : ThemeColors.button_border
                Keys.onPressed: (event) => {
                    if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter && event.key !== Qt.Key_Space)
                        return;
                    event.accepted = true;
                    if (!event.isAutoRepeat)
                        AppRoot.open_web_address(AboutInfo.url);
                }
                color: webArea.pressed ? Qt.darker(ThemeColors.control_fill, 1.2)
                                       : webArea.containsMouse ? Qt.darker(ThemeColors.control_fill, 1.06)
                                                               : ThemeColors.control_fill
                Behavior on color {
                    ColorAnimation { duration: 80; easing.type: Easing.Linear }
                }
                Accessible.role: Accessible.Button
                Accessible.ignored: !visible
                Accessible.name: webLabel.text + webLink.text
                Accessible.onPressAction: {
                    if (webButton.enabled)
                        AppRoot.open_web_address(AboutInfo.url);
                }
                Row {
                    anchors.centerIn: parent
                    Text {
                        id: webLabel
                        height: 24
                        text: UiTexts.about_web_button
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        verticalAlignment: Text.AlignVCenter
                        color: page.textColor
                    }
                    Text {
                        id: webLink
                        objectName: "aboutWebLink"
                        height: 24
                        text: AboutInfo.www
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.underline: true
                        verticalAlignment: Text.AlignVCenter
                        color: ThemeColors.link_text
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
        Accessible.role: Accessible.StaticText
        Accessible.ignored: !visible
        Accessible.name: text
    }
}
