import QtQuick
import QtQuick.Layouts
import Zud
import "../../widgets"

// The work-time tab: whether breaks and business exits count as work time, the
// break length, and the limits the reports check. A valid entry is stored and
// saved at once; an invalid one keeps the value stored before the user began
// its text and marks its own frame, and the user stays on the tab until it is
// corrected.
ColumnLayout {
    id: tab
    objectName: "settingsWorkTimeTab"
    readonly property bool anyInvalid: breakTime.invalid || workTime.invalid
                                       || maxBreakWarning.invalid || minBreakTime.invalid
    spacing: 4

    Item { Layout.preferredHeight: 6 }

    SettingsSection {
        title: UiTexts.section_breaks
        SettingsRow {
            label: UiTexts.lbl_count_breaks
            labelWidth: 360
            AppComboBox {
                objectName: "countBreakCombo"
                model: [UiTexts.lbl_yes, UiTexts.lbl_no]
                currentIndex: SettingsState.count_break ? 0 : 1
                Accessible.name: UiTexts.lbl_count_breaks
                Layout.preferredWidth: 200
                Layout.preferredHeight: 30
                onChosen: (index) => {
                    SettingsState.count_break = index === 0;
                    if (!SettingsState.count_break) {
                        SettingsState.break_time = 0;
                        breakTime.invalid = false;
                    }
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
        SettingsRow {
            label: UiTexts.lbl_break_duration
            labelWidth: 360
            NumberEntry {
                id: breakTime
                objectName: "breakTimeEntry"
                entryName: "break_time"
                value: String(SettingsState.break_time)
                accessibleName: UiTexts.lbl_break_duration
                enabled: SettingsState.count_break
                Layout.preferredWidth: 200
                onAccepted: (stored) => {
                    SettingsState.break_time = parseInt(stored);
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
        SettingsRow {
            label: UiTexts.lbl_count_remote
            labelWidth: 360
            AppComboBox {
                objectName: "countRemoteCombo"
                model: [UiTexts.lbl_yes, UiTexts.lbl_no]
                currentIndex: SettingsState.count_remote ? 0 : 1
                Accessible.name: UiTexts.lbl_count_remote
                Layout.preferredWidth: 200
                Layout.preferredHeight: 30
                onChosen: (index) => {
                    SettingsState.count_remote = index === 0;
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
    }

    SettingsSection {
        title: UiTexts.section_reporting
        SettingsRow {
            label: UiTexts.lbl_max_workday
            labelWidth: 360
            NumberEntry {
                id: workTime
                objectName: "workTimeEntry"
                entryName: "work_time"
                value: SettingsState.work_time
                accessibleName: UiTexts.lbl_max_workday
                Layout.preferredWidth: 200
                onAccepted: (stored) => {
                    SettingsState.work_time = stored;
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
        SettingsRow {
            label: UiTexts.lbl_max_break_warning
            labelWidth: 360
            NumberEntry {
                id: maxBreakWarning
                objectName: "maxBreakWarningEntry"
                entryName: "max_break_warning"
                value: String(SettingsState.max_break_warning)
                accessibleName: UiTexts.lbl_max_break_warning
                Layout.preferredWidth: 200
                onAccepted: (stored) => {
                    SettingsState.max_break_warning = parseInt(stored);
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
        SettingsRow {
            label: UiTexts.lbl_min_break_time
            labelWidth: 360
            NumberEntry {
                id: minBreakTime
                objectName: "minBreakTimeEntry"
                entryName: "min_break_time"
                value: String(SettingsState.min_break_time)
                accessibleName: UiTexts.lbl_min_break_time
                Layout.preferredWidth: 200
                onAccepted: (stored) => {
                    SettingsState.min_break_time = parseInt(stored);
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
    }
}
