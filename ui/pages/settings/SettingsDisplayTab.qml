import QtQuick
import QtQuick.Layouts
import Zud
import "../../widgets"

// The display tab: the order of an employee's names and the date format, both
// taking effect at once in every list and report.
ColumnLayout {
    id: tab
    objectName: "settingsDisplayTab"
    spacing: 4

    Item { Layout.preferredHeight: 6 }

    SettingsSection {
        title: UiTexts.section_worker_identity
        SettingsRow {
            label: UiTexts.lbl_name_order
            AppComboBox {
                objectName: "nameOrderCombo"
                model: [UiTexts.lbl_name_order_first_last, UiTexts.lbl_name_order_last_first]
                currentIndex: SettingsState.name_order
                Accessible.name: UiTexts.lbl_name_order
                Layout.preferredWidth: 250
                Layout.preferredHeight: 30
                onChosen: (index) => {
                    SettingsState.name_order = index;
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
    }
    SettingsSection {
        title: UiTexts.section_date_format
        SettingsRow {
            label: UiTexts.lbl_date_format
            // The list order is the stored value: DD-MM-RRRR, RRRR-MM-DD, MM-DD-RRRR.
            AppComboBox {
                objectName: "dateFormatCombo"
                model: [UiTexts.date_format_dmy, UiTexts.date_format_ymd, UiTexts.date_format_mdy]
                currentIndex: SettingsState.date_format
                Accessible.name: UiTexts.lbl_date_format
                Layout.preferredWidth: 250
                Layout.preferredHeight: 30
                onChosen: (index) => {
                    SettingsState.date_format = index;
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
    }
}
