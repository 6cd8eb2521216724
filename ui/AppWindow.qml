import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "widgets"
import "pages"

// The main window: the sidebar with the page navigation and the download
// button, the divider, and the page area with the seven pages, of which only
// the current one is shown. Every decision is AppRoot's; this tree shows it.
ApplicationWindow {
    id: window
    objectName: "appWindow"
    minimumWidth: 1280
    minimumHeight: 900
    width: 1280
    height: 900
    title: AppRoot.window_title
    color: ThemeColors.window_background
    // The standard controls (push buttons, check boxes, inputs, lists, menus) draw
    // with the scheme's colours; the dialogs on the overlay inherit them.
    palette.window: ThemeColors.window_background
    palette.windowText: ThemeColors.body_text
    palette.base: ThemeColors.control_background
    palette.alternateBase: ThemeColors.control_background
    palette.text: ThemeColors.foreground
    palette.button: ThemeColors.control_background
    palette.buttonText: ThemeColors.foreground
    palette.brightText: ThemeColors.foreground
    palette.highlight: ThemeColors.accent
    palette.highlightedText: ThemeColors.accent_foreground
    palette.placeholderText: ThemeColors.placeholder_text
    palette.toolTipBase: ThemeColors.control_background
    palette.toolTipText: ThemeColors.foreground
    palette.link: ThemeColors.link_text

    onClosing: (close) => { close.accepted = !AppRoot.window_close_requested(); }

    // Measures the six navigation labels (the about label is not measured);
    // never drawn, takes no input.
    Item {
        id: measuring
        objectName: "navLabelMeasuring"
        x: 0
        y: 0
        width: 2000
        height: 0
        clip: true
        visible: false
        readonly property real widest: Math.max(m0.implicitWidth, m1.implicitWidth, m2.implicitWidth,
                                                m3.implicitWidth, m4.implicitWidth, m5.implicitWidth)
        Row {
            MeasureLabel { id: m0; text: UiTexts.nav_workers }
            MeasureLabel { id: m1; text: UiTexts.nav_events }
            MeasureLabel { id: m2; text: UiTexts.nav_tags }
            MeasureLabel { id: m3; text: UiTexts.nav_devices }
            MeasureLabel { id: m4; text: UiTexts.nav_reports }
            MeasureLabel { id: m5; text: UiTexts.nav_settings }
        }
    }
    Binding {
        target: AppRoot
        property: "widest_nav_label"
        value: measuring.widest
    }

    RowLayout {
        id: contentRow
        objectName: "contentRow"
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.topMargin: 20
        spacing: 0

        ColumnLayout {
            id: sidebar
            objectName: "sidebar"
            Layout.preferredWidth: 200
            Layout.minimumWidth: 200
            Layout.maximumWidth: 200
            Layout.fillHeight: true
            Layout.bottomMargin: 18
            spacing: 10

            NavEntry { page: AppRoot.Workers; icon: "workers"; text: UiTexts.nav_workers; objectName: "navWorkers" }
            NavEntry { page: AppRoot.Tags; icon: "tags"; text: UiTexts.nav_tags; objectName: "navTags" }
            NavEntry { page: AppRoot.Events; icon: "events"; text: UiTexts.nav_events; objectName: "navEvents" }
            NavEntry { page: AppRoot.Reports; icon: "reports"; text: UiTexts.nav_reports; objectName: "navReports" }
            NavEntry {
                page: AppRoot.Devices
                icon: "devices"
                text: UiTexts.nav_devices
                objectName: "navDevices"
                attention: FirmwareUpdateState.firmware_attention || DevicesState.devices_attention
                           || DevicesState.devices_alert
                urgent: DevicesState.devices_alert
            }
            NavEntry {
                page: AppRoot.Settings
                icon: "settings"
                text: UiTexts.nav_settings
                objectName: "navSettings"
                attention: AppUpdateState.update_available && !AppRoot.update_badge_seen
            }
            NavEntry { page: AppRoot.About; icon: "about"; text: UiTexts.nav_about; objectName: "navAbout" }

            Item {
                Layout.fillHeight: true
                Layout.preferredWidth: 190
            }
            Text {
                objectName: "connectedDevicesText"
                Layout.leftMargin: 10
                Layout.preferredWidth: 190
                text: UiTexts.nav_connected_devices + AppRoot.connected_devices
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: ThemeColors.body_text
                Accessible.role: Accessible.StaticText
                // Hidden, it is not in the accessibility tree either.
                Accessible.ignored: !visible
                Accessible.name: text
            }
            // The countdown keeps its cell while discovery is off.
            Item {
                Layout.leftMargin: 10
                Layout.preferredWidth: 190
                Layout.preferredHeight: countdown.implicitHeight
                Text {
                    id: countdown
                    objectName: "scanCountdownText"
                    width: parent.width
                    visible: DevicesState.discovery_active
                    text: UiTexts.lbl_scan_in_prefix + AppRoot.scan_countdown + UiTexts.lbl_scan_in_suffix
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: ThemeColors.muted_text
                    Accessible.role: Accessible.StaticText
                    Accessible.ignored: !visible
                    Accessible.name: text
                }
            }
            AppButton {
                objectName: "fetchEventsButton"
                Layout.leftMargin: 10
                Layout.preferredWidth: 190
                Layout.minimumHeight: 40
                Layout.maximumHeight: 40
                Layout.preferredHeight: 40
                text: UiTexts.nav_fetch_events
                enabled: AppRoot.connected_devices > 0
                onClicked: AppRoot.fetch_all_clicked()
            }
        }

        Item {
            id: divider
            objectName: "dividerColumn"
            Layout.preferredWidth: 25
            Layout.minimumWidth: 25
            Layout.maximumWidth: 25
            Layout.fillHeight: true
            Rectangle {
                objectName: "dividerBar"
                x: 10
                y: 10
                width: 5
                height: Math.max(divider.height - 20, 0)
                color: ThemeColors.rule
            }
        }

        // Each page fills the page area; only the current one is visible and
        // takes input, the hidden ones keep their state.
        Item {
            id: pageArea
            objectName: "pageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            WorkersPage { anchors.fill: parent; visible: AppRoot.current_page === AppRoot.Workers; windowWidth: window.width; windowHeight: window.height }
            EventsPage { anchors.fill: parent; visible: AppRoot.current_page === AppRoot.Events; windowWidth: window.width; windowHeight: window.height }
            TagsPage { anchors.fill: parent; visible: AppRoot.current_page === AppRoot.Tags; windowWidth: window.width; windowHeight: window.height }
            DevicesPage { anchors.fill: parent; visible: AppRoot.current_page === AppRoot.Devices; windowWidth: window.width; windowHeight: window.height }
            ReportsPage { anchors.fill: parent; visible: AppRoot.current_page === AppRoot.Reports; windowWidth: window.width; windowHeight: window.height }
            SettingsPage { anchors.fill: parent; visible: AppRoot.current_page === AppRoot.Settings }
            AboutPage { anchors.fill: parent; visible: AppRoot.current_page === AppRoot.About }
        }
    }

    DialogHost {
        id: dialogHost
        objectName: "dialogHost"
        hostLayer: window.Overlay.overlay
    }

    component NavEntry: SidebarNavButton {
        property int page: AppRoot.Workers
        Layout.leftMargin: 10
        Layout.preferredWidth: 190
        Layout.minimumHeight: 40
        Layout.maximumHeight: 40
        Layout.preferredHeight: 40
        active: AppRoot.current_page === page
        contentInset: AppRoot.nav_content_inset
        onClicked: AppRoot.navigate(page)
    }

    component MeasureLabel: Text {
        height: 0
        textFormat: Text.PlainText
        color: ThemeColors.text_primary
    }
}
