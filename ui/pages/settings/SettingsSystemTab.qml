import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../../widgets"

// The System tab: language, the program's version and updates, the database
// (counts, backup policy, export, import, restore), the employee list, the log
// file, and the automatic synchronisation of the terminals' clocks. A choice is
// stored at once; every file and database step belongs to the logic.
ColumnLayout {
    id: tab
    objectName: "settingsSystemTab"
    spacing: 4

    Item { Layout.preferredHeight: 6 }

    SettingsSection {
        title: UiTexts.section_language
        SettingsRow {
            label: UiTexts.lbl_language
            AppComboBox {
                objectName: "languageCombo"
                model: SettingsState.language_names
                textRole: "display"
                currentIndex: SettingsState.language_index
                // The language file's own name, whatever entry the index points to.
                displayText: UiTexts.language_name
                Accessible.name: UiTexts.lbl_language
                // As wide as its longest entry, never narrower than 200 px.
                implicitContentWidthPolicy: ComboBox.WidestText
                Layout.preferredWidth: Math.max(200, implicitWidth)
                Layout.minimumHeight: 32
                Layout.preferredHeight: 32
                onChosen: (index) => SettingsState.change_language(index)
            }
            Item { Layout.fillWidth: true }
        }
    }

    SettingsSection {
        title: UiTexts.section_software
        SettingsRow {
            label: UiTexts.lbl_app_version
            ValueText {
                objectName: "appVersionText"
                text: AppUpdateState.app_version
                font.weight: 700
            }
            BusyIndicator {
                objectName: "updateBusy"
                visible: AppUpdateState.checking
                running: visible
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                Layout.alignment: Qt.AlignTop
                Accessible.role: Accessible.ProgressBar
                Accessible.name: UiTexts.btn_check_updates
                Accessible.ignored: !visible
            }
            // After a failed check the program's state is unknown: the failure
            // text in the server row is all there is to say. A build without an
            // update service says only that, in the server row.
            ValueText {
                objectName: "updateStatusText"
                visible: AppUpdateState.service_configured && !AppUpdateState.checking
                         && AppUpdateState.check_error === ""
                text: AppUpdateState.update_available ? UiTexts.lbl_update_status_available
                                                      : UiTexts.lbl_update_status_current
                color: AppUpdateState.update_available ? ThemeColors.failure_text : ThemeColors.success_text
                font.weight: 700
                // A long status wraps in the width left of the button.
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            Item { Layout.fillWidth: true }
            // While a newer version is available: the red face and border of an
            // action that needs doing. A check that runs may find another release.
            FrameButton {
                objectName: "updateAppButton"
                text: UiTexts.btn_update_app
                enabled: AppUpdateState.update_available && !AppUpdateState.checking
                warning: AppUpdateState.update_available
                opacity: enabled ? 1 : 0.45
                Layout.preferredWidth: 220
                Layout.preferredHeight: 30
                onClicked: {
                    if (AppUpdateState.channel_choice_enabled) {
                        AppUpdateState.version_dialog_request = Math.min(AppUpdateState.version_dialog_request + 1, 2147483647);
                        return;
                    }
                    AppUpdateState.download_debug_build = false;
                    AppUpdateState.progress_dialog_request = Math.min(AppUpdateState.progress_dialog_request + 1, 2147483647);
                    AppUpdateState.download_update();
                }
            }
        }
        SettingsRow {
            label: UiTexts.lbl_update_server_status
            ValueText {
                objectName: "serverStatusText"
                readonly property bool failed: AppUpdateState.service_configured && AppUpdateState.check_error !== ""
                text: !AppUpdateState.service_configured ? UiTexts.lbl_update_service_not_configured
                      : failed ? AppUpdateState.check_error : UiTexts.lbl_update_server_ok
                color: !AppUpdateState.service_configured ? ThemeColors.body_text
                       : failed ? ThemeColors.failure_text : ThemeColors.success_text
                font.weight: failed ? 700 : 400
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
            }
            // The same framed look; it stays plain (nothing about it needs doing).
            FrameButton {
                objectName: "checkUpdatesButton"
                text: UiTexts.btn_check_updates
                enabled: AppUpdateState.service_configured && !AppUpdateState.checking
                opacity: enabled ? 1 : 0.45
                Layout.preferredWidth: 220
                Layout.preferredHeight: 30
                onClicked: AppUpdateState.check_for_update()
            }
        }
        SettingsRow {
            label: UiTexts.lbl_auto_update
            AppComboBox {
                objectName: "autoUpdateCombo"
                model: [UiTexts.opt_auto_update_startup, UiTexts.opt_auto_update_never]
                currentIndex: SettingsState.auto_update ? 0 : 1
                Accessible.name: UiTexts.lbl_auto_update
                // As wide as its longest entry, never narrower than 260 px.
                implicitContentWidthPolicy: ComboBox.WidestText
                Layout.preferredWidth: Math.max(260, implicitWidth)
                Layout.preferredHeight: 30
                onChosen: (index) => {
                    SettingsState.auto_update = index === 0;
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
    }

    SettingsSection {
        title: UiTexts.section_database
        // The counts are the database's only once its lists are shown; until then the
        // section says why there are none.
        DatabaseNote {}
        CountText { objectName: "workerCountText"; text: UiTexts.lbl_worker_count + SettingsState.worker_count }
        CountText { objectName: "tagCountText"; text: UiTexts.lbl_tag_count + SettingsState.tag_count }
        CountText { objectName: "eventCountText"; text: UiTexts.lbl_event_count + SettingsState.event_count }
        CountText { objectName: "lastEventText"; text: UiTexts.lbl_last_event + SettingsState.last_event_text }
        SettingsRow {
            label: UiTexts.lbl_backup_before_import
            // Always on: an import never runs without a backup first.
            AppComboBox {
                objectName: "backupBeforeImportCombo"
                model: [UiTexts.opt_backup_before_import_yes, UiTexts.opt_backup_before_import_no]
                currentIndex: 0
                enabled: false
                Accessible.name: UiTexts.lbl_backup_before_import
                // As wide as its longest entry, never narrower than 200 px.
                implicitContentWidthPolicy: ComboBox.WidestText
                Layout.preferredWidth: Math.max(200, implicitWidth)
                Layout.preferredHeight: 30
            }
            Item { Layout.fillWidth: true }
        }
        SettingsRow {
            label: UiTexts.lbl_auto_backup
            AppComboBox {
                objectName: "autoBackupCombo"
                model: [UiTexts.opt_auto_backup_never, UiTexts.opt_auto_backup_every_launch,
                        UiTexts.opt_auto_backup_daily]
                currentIndex: SettingsState.auto_backup_mode
                Accessible.name: UiTexts.lbl_auto_backup
                // As wide as its longest entry, never narrower than 320 px.
                implicitContentWidthPolicy: ComboBox.WidestText
                Layout.preferredWidth: Math.max(320, implicitWidth)
                Layout.preferredHeight: 30
                onChosen: (index) => {
                    SettingsState.auto_backup_mode = index;
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
        ButtonRow {
            AppButton {
                objectName: "exportDbButton"
                text: UiTexts.btn_export_db
                enabled: SettingsState.lists_ready
                Layout.preferredWidth: 160
                Layout.preferredHeight: 30
                onClicked: SettingsState.open_database_export()
            }
            AppButton {
                objectName: "importDbButton"
                text: UiTexts.btn_import_db
                // Also the way to a database when none could be opened.
                enabled: !SettingsState.database_opening
                Layout.preferredWidth: 160
                Layout.preferredHeight: 30
                onClicked: SettingsState.open_database_import()
            }
            AppButton {
                objectName: "restoreBackupButton"
                text: UiTexts.btn_restore_backup
                enabled: !SettingsState.database_opening
                Layout.preferredWidth: 220
                Layout.preferredHeight: 30
                onClicked: SettingsState.open_backup_restore()
            }
        }
    }

    SettingsSection {
        title: UiTexts.section_export_import
        ButtonRow {
            AppButton {
                objectName: "exportWorkersButton"
                text: UiTexts.btn_export
                enabled: SettingsState.lists_ready
                Layout.preferredWidth: 160
                Layout.preferredHeight: 30
                onClicked: SettingsState.export_workers_csv()
            }
            AppButton {
                objectName: "importWorkersButton"
                text: UiTexts.btn_import
                enabled: SettingsState.lists_ready
                Layout.preferredWidth: 160
                Layout.preferredHeight: 30
                onClicked: SettingsState.import_workers_csv()
            }
            AppButton {
                objectName: "importWorkersOldButton"
                text: UiTexts.btn_import_old
                enabled: SettingsState.lists_ready
                Layout.preferredWidth: 220
                Layout.preferredHeight: 30
                onClicked: SettingsState.import_workers_csv_old()
            }
        }
    }

    SettingsSection {
        title: UiTexts.section_diagnostics
        ButtonRow {
            AppButton {
                objectName: "exportLogButton"
                text: UiTexts.btn_export_logs
                Layout.preferredWidth: 220
                Layout.preferredHeight: 30
                onClicked: SettingsState.export_log_file()
            }
        }
    }

    SettingsSection {
        title: UiTexts.section_time_sync
        SettingsRow {
            label: UiTexts.lbl_sync_usb
            AppComboBox {
                objectName: "usbSyncCombo"
                model: [UiTexts.lbl_sync_auto, UiTexts.lbl_sync_manual]
                currentIndex: SettingsState.usb_sync_choice
                Accessible.name: UiTexts.lbl_sync_usb
                // As wide as its longest entry, never narrower than 320 px.
                implicitContentWidthPolicy: ComboBox.WidestText
                Layout.preferredWidth: Math.max(320, implicitWidth)
                Layout.preferredHeight: 30
                onChosen: (index) => {
                    SettingsState.usb_sync_choice = index;
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
        SettingsRow {
            label: UiTexts.lbl_sync_wifi
            AppComboBox {
                objectName: "timeSourceCombo"
                model: [UiTexts.lbl_sync_daily, UiTexts.lbl_sync_weekly]
                currentIndex: SettingsState.time_source_choice > 0 ? 1 : 0
                Accessible.name: UiTexts.lbl_sync_wifi
                // As wide as its longest entry, never narrower than 390 px.
                implicitContentWidthPolicy: ComboBox.WidestText
                Layout.preferredWidth: Math.max(390, implicitWidth)
                Layout.preferredHeight: 30
                onChosen: (index) => {
                    SettingsState.time_source_choice = index;
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
    }

    // A line of text in a card (counts, version, statuses).
    component ValueText: Text {
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        color: ThemeColors.body_text
        Layout.minimumHeight: 20
        Layout.fillHeight: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }

    // A count of the database, shown once its lists are.
    component CountText: ValueText {
        visible: SettingsState.lists_ready
    }

    component ButtonRow: RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Layout.preferredHeight: 30
    }
}
