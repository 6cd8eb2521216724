import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "widgets"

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
    // The window opens with the keyboard, and its focus ring, on its first control
    // (unless a control or a dialog took it already).
    property bool keyboardGiven: false
    onActiveChanged: {
        if (!active || keyboardGiven)
            return;
        keyboardGiven = true;
        var focused = activeFocusItem;
        if (focused !== null && (focused.activeFocusOnTab || focused.Overlay.overlay !== null
                                 && focusRules.within(focused.Overlay.overlay, focused)))
            return;
        var first = contentItem.nextItemInFocusChain(true);
        if (first !== null && first !== contentItem && focusRules.usable(first))
            focusRules.give(first);
    }
    readonly property FocusRules focusRules: FocusRules {}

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
                // The events read are stored in the database's lists: not before they are shown.
                enabled: AppRoot.connected_devices > 0 && SettingsState.lists_ready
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
        // takes input. A page is built the first time it is shown (at start only
        // the start page, so the window appears sooner) and kept from then on:
        // a hidden page keeps its state.
        Item {
            id: pageArea
            objectName: "pageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            PageSlot { page: AppRoot.Workers; file: "pages/WorkersPage.qml"
                       followsWindow: true; windowWidth: window.width; windowHeight: window.height }
            PageSlot { page: AppRoot.Events; file: "pages/EventsPage.qml"
                       followsWindow: true; windowWidth: window.width; windowHeight: window.height }
            PageSlot { page: AppRoot.Tags; file: "pages/TagsPage.qml"
                       followsWindow: true; windowWidth: window.width; windowHeight: window.height }
            PageSlot { page: AppRoot.Devices; file: "pages/DevicesPage.qml"
                       followsWindow: true; windowWidth: window.width; windowHeight: window.height }
            PageSlot { page: AppRoot.Reports; file: "pages/ReportsPage.qml"
                       followsWindow: true; windowWidth: window.width; windowHeight: window.height }
            PageSlot { page: AppRoot.Settings; file: "pages/SettingsPage.qml" }
            PageSlot { page: AppRoot.About; file: "pages/AboutPage.qml" }
        }
    }

    // The outcomes the pages say (AppRoot.say).
    WindowNotice {}

    DialogHost {
        id: dialogHost
        objectName: "dialogHost"
        hostLayer: window.Overlay.overlay
        pageFocus: pageArea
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

    // The place of one page. The page's file is loaded the first time the page is
    // shown, so the types of the pages not shown yet are not even read at start.
    // The pages with tables follow the window's size, from their first binding on.
    component PageSlot: Loader {
        id: slot
        property int page: AppRoot.Workers
        property url file
        property bool followsWindow: false
        property real windowWidth: 0
        property real windowHeight: 0
        readonly property bool current: AppRoot.current_page === page
        anchors.fill: parent
        visible: current

        function build() {
            if (slot.status !== Loader.Null)
                return;
            if (slot.followsWindow)
                slot.setSource(slot.file, { windowWidth: slot.windowWidth, windowHeight: slot.windowHeight });
            else
                slot.setSource(slot.file);
        }
        onCurrentChanged: {
            if (slot.current) {
                slot.build();
                slot.takeKeyboard();
            }
        }
        onVisibleChanged: slot.takeKeyboard()
        // The keyboard follows the page shown: where it was on a page now hidden (or
        // nowhere), the page shown takes it, so that no key acts on a page no longer
        // seen; Tab goes on from there to the page's first control. The sidebar and
        // a dialog keep it.
        function takeKeyboard() {
            if (!slot.visible || slot.item === null || slot.Window.window === null)
                return;
            var focused = slot.Window.activeFocusItem;
            var shown = slot.item as Item;
            if (shown !== null && (focused === null || focused === slot.Window.contentItem
                                   || (slot.Window.window as AppWindow).focusRules.within(slot.parent, focused)))
                shown.forceActiveFocus(Qt.OtherFocusReason);
        }
        Component.onCompleted: {
            if (slot.current)
                slot.build();
        }
        Binding {
            target: slot.item
            property: "windowWidth"
            value: slot.windowWidth
            when: slot.followsWindow && slot.item !== null
        }
        Binding {
            target: slot.item
            property: "windowHeight"
            value: slot.windowHeight
            when: slot.followsWindow && slot.item !== null
        }
    }

    component MeasureLabel: Text {
        height: 0
        textFormat: Text.PlainText
        color: ThemeColors.text_primary
    }
}
