pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Zud
import "../widgets"
import "settings"

// The settings page: a strip of four tabs (System, work time, reports, display)
// above the shown tab, each tab in a scroll view of its own. Every tab exists
// from the start and keeps its state while hidden. While a settings entry holds
// an invalid value no other tab can be chosen (the sidebar keeps the user on the
// page by the same flag).
Item {
    id: page
    objectName: "settingsPage"

    // The shown tab: 0 System, 1 work time, 2 reports, 3 display.
    property int current_tab: 0
    // The tab under the keyboard mark of the strip (Left and Right move it).
    property int highlighted_tab: 0
    readonly property int tabCount: 4
    readonly property bool inputInvalid: SettingsState.settings_input_invalid
    readonly property FocusRules focusRules: FocusRules {}

    // Every way of choosing a tab comes here; refused while an entry is invalid.
    function chooseTab(index) {
        if (index < 0 || index >= tabCount || index === current_tab)
            return;
        if (SettingsState.settings_input_invalid)
            return;
        current_tab = index;
        // A page tab's selection is said only as Space selects it: the tab shown is
        // said once it is shown.
        AppRoot.say(UiTexts.lbl_tab_shown.replace("{tab}", tabNames()[index]));
    }
    function tabNames() {
        return [UiTexts.tab_system, UiTexts.tab_worktime, UiTexts.tab_reports, UiTexts.tab_display];
    }

    // The lock follows the entries of the work-time and reports tabs.
    Binding {
        target: SettingsState
        property: "settings_input_invalid"
        value: workTimeTab.anyInvalid || reportsTab.anyInvalid
    }

    Item {
        id: column
        objectName: "settingsColumn"
        width: Math.max(page.width, 780)
        height: page.height

        // The tab strip: Tab gives it the focus; Left and Right move the mark,
        // Return and Space show the marked tab; the wheel shows the next or
        // previous tab. The keyboard is on the marked tab itself (the scope hands
        // it over), so that a screen reader follows the mark.
        FocusScope {
            id: strip
            objectName: "settingsTabStrip"
            width: column.width
            height: 40
            activeFocusOnTab: true
            Accessible.role: Accessible.PageTabList
            Accessible.name: UiTexts.nav_settings
            Accessible.ignored: !page.visible

            Keys.onPressed: (event) => {
                switch (event.key) {
                case Qt.Key_Left:
                    page.highlighted_tab = Math.max(0, page.highlighted_tab - 1);
                    break;
                case Qt.Key_Right:
                    page.highlighted_tab = Math.min(page.tabCount - 1, page.highlighted_tab + 1);
                    break;
                case Qt.Key_Return:
                case Qt.Key_Enter:
                case Qt.Key_Space:
                    if (!event.isAutoRepeat)
                        page.chooseTab(page.highlighted_tab);
                    break;
                default:
                    return;
                }
                event.accepted = true;
            }

            WheelHandler {
                objectName: "settingsTabWheel"
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                onWheel: (event) => {
                    var dy = event.angleDelta.y / 8;
                    if (dy < -2)
                        page.chooseTab(Math.min(page.tabCount - 1, page.current_tab + 1));
                    else if (dy > 2)
                        page.chooseTab(Math.max(0, page.current_tab - 1));
                }
            }

            Flickable {
                id: stripView
                anchors.fill: parent
                contentWidth: Math.max(width, tabRow.baseSum)
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Row {
                    id: tabRow
                    // The titles' own widths; the rest of the strip is shared out equally.
                    readonly property real baseSum: t0.baseWidth + t1.baseWidth + t2.baseWidth + t3.baseWidth
                    readonly property real share: Math.max(0, (stripView.contentWidth - baseSum) / page.tabCount)
                    height: stripView.height
                    SettingsTabButton { id: t0; index: 0; text: page.tabNames()[0]; objectName: "tabSystem" }
                    SettingsTabButton { id: t1; index: 1; text: page.tabNames()[1]; objectName: "tabWorkTime" }
                    SettingsTabButton { id: t2; index: 2; text: page.tabNames()[2]; objectName: "tabReports" }
                    SettingsTabButton { id: t3; index: 3; text: page.tabNames()[3]; objectName: "tabDisplay" }
                }
            }
        }

        SettingsScroll {
            objectName: "settingsScrollSystem"
            title: t0.text
            shown: page.current_tab === 0
            SettingsSystemTab { id: systemTab; width: parent.width }
        }
        SettingsScroll {
            objectName: "settingsScrollWorkTime"
            title: t1.text
            shown: page.current_tab === 1
            SettingsWorkTimeTab { id: workTimeTab; width: parent.width }
        }
        SettingsScroll {
            objectName: "settingsScrollReports"
            title: t2.text
            shown: page.current_tab === 2
            SettingsReportsTab { id: reportsTab; width: parent.width }
        }
        SettingsScroll {
            objectName: "settingsScrollDisplay"
            title: t3.text
            shown: page.current_tab === 3
            SettingsDisplayTab { id: displayTab; width: parent.width }
        }
    }

    // A tab of the strip: a click shows it; the keyboard mark is drawn on it while
    // the strip has the focus and it is the marked tab.
    component SettingsTabButton: Rectangle {
        id: tab
        required property int index
        property string text: ""
        readonly property bool selected: page.current_tab === index
        readonly property bool marked: strip.activeFocus && page.highlighted_tab === index
        // The marked tab holds the strip's keyboard, taken straight from the tab
        // marked before.
        readonly property bool holder: page.highlighted_tab === index
        onHolderChanged: if (holder) focus = true
        Component.onCompleted: if (holder) focus = true
        readonly property real baseWidth: Math.max(32, label.implicitWidth + 32)
        width: baseWidth + tabRow.share
        height: tabRow.height
        color: selected ? ThemeColors.control_fill : "transparent"
        border.width: marked ? 2 : 0
        border.color: ThemeColors.accent
        radius: 4
        Accessible.role: Accessible.PageTab
        Accessible.name: text
        Accessible.selectable: true
        Accessible.selected: selected
        Accessible.ignored: !page.visible
        Accessible.onPressAction: page.chooseTab(index)

        Text {
            id: label
            anchors.centerIn: parent
            text: tab.text
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: tab.selected ? 700 : 400
            color: ThemeColors.body_text
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 3
            visible: tab.selected
            color: ThemeColors.accent
        }
        MouseArea {
            anchors.fill: parent
            onClicked: page.chooseTab(tab.index)
        }
    }

    // The area below the strip, scrolled vertically when the tab is taller.
    component SettingsScroll: Flickable {
        id: scroll
        property bool shown: false
        // The tab's caption names the pane in the accessibility tree.
        property string title
        default property alias tabContent: holder.data
        y: strip.height
        width: column.width
        height: Math.max(0, column.height - strip.height)
        visible: shown
        enabled: shown
        contentWidth: width
        contentHeight: holder.childrenRect.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Accessible.role: Accessible.Pane
        Accessible.name: title
        Accessible.ignored: !visible
        ScrollBar.vertical: AppScrollBar {
            policy: scroll.contentHeight > scroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        Item {
            id: holder
            width: scroll.width
            height: childrenRect.height
        }
        // A control reached by Tab is scrolled into view.
        Connections {
            target: scroll.Window.window
            enabled: scroll.shown
            function onActiveFocusItemChanged() {
                var focused = scroll.Window.window ? scroll.Window.window.activeFocusItem : null;
                if (focused === null || !page.focusRules.within(holder, focused))
                    return;
                var top = focused.mapToItem(holder, 0, 0).y;
                var bottom = top + focused.height;
                if (top < scroll.contentY)
                    scroll.contentY = Math.max(0, top - 10);
                else if (bottom > scroll.contentY + scroll.height)
                    scroll.contentY = Math.min(scroll.contentHeight - scroll.height, bottom - scroll.height + 10);
            }
        }
    }
}
