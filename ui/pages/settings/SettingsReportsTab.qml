import QtQuick
import QtQuick.Layouts
import Zud
import "../../widgets"

// The reports tab: the company data printed on the reports (name, two address
// lines, identifier and its kind, logo) and the four PDF margins. Company texts
// are saved at every change and cleaned by the logic; a margin outside its range
// or not a number is marked and not stored, and keeps the user on the tab.
ColumnLayout {
    id: tab
    objectName: "settingsReportsTab"
    readonly property bool anyInvalid: marginLeft.invalid || marginRight.invalid || marginTop.invalid || marginBottom.invalid
    spacing: 4

    // The margins' own flag follows the four rows.
    Binding {
        target: SettingsState
        property: "pdf_margins_invalid"
        value: tab.anyInvalid
    }

    function marginsChanged() {
        SettingsState.pdf_margins_changed(SettingsState.pdf_margin_left, SettingsState.pdf_margin_right,
                                          SettingsState.pdf_margin_top, SettingsState.pdf_margin_bottom);
    }

    Item { Layout.preferredHeight: 6 }

    SettingsSection {
        title: UiTexts.section_company
        CompanyRow {
            label: UiTexts.lbl_company_name
            placeholder: UiTexts.placeholder_company_name
            value: SettingsState.company_name
            objectName: "companyNameRow"
            onEdited: (text) => { SettingsState.company_name = text; SettingsState.apply_settings(); }
        }
        CompanyRow {
            label: UiTexts.lbl_company_addr
            placeholder: UiTexts.placeholder_company_addr
            value: SettingsState.company_addr
            objectName: "companyAddrRow"
            onEdited: (text) => { SettingsState.company_addr = text; SettingsState.apply_settings(); }
        }
        CompanyRow {
            label: UiTexts.lbl_company_addr2
            placeholder: UiTexts.placeholder_company_addr
            value: SettingsState.company_addr2
            objectName: "companyAddr2Row"
            onEdited: (text) => { SettingsState.company_addr2 = text; SettingsState.apply_settings(); }
        }
        SettingsRow {
            label: UiTexts.lbl_identifier_type
            AppComboBox {
                objectName: "identifierTypeCombo"
                model: [UiTexts.lbl_identifier_any, UiTexts.lbl_identifier_nip]
                currentIndex: SettingsState.identifier_type === 1 ? 1 : 0
                Accessible.name: UiTexts.lbl_identifier_type
                Layout.preferredWidth: 250
                Layout.preferredHeight: 30
                onChosen: (index) => {
                    SettingsState.identifier_type = index === 1 ? 1 : 0;
                    SettingsState.apply_settings();
                }
            }
            Item { Layout.fillWidth: true }
        }
        CompanyRow {
            label: UiTexts.lbl_company_tin
            placeholder: SettingsState.identifier_type === 1 ? UiTexts.lbl_identifier_nip
                                                             : UiTexts.placeholder_identifier
            value: SettingsState.company_tin
            objectName: "companyTinRow"
            onEdited: (text) => { SettingsState.company_tin = text; SettingsState.apply_settings(); }
        }
        SettingsRow {
            label: UiTexts.lbl_company_logo
            Text {
                objectName: "companyLogoName"
                text: SettingsState.company_logo !== "" ? SettingsState.company_logo : UiTexts.lbl_company_logo_none
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                verticalAlignment: Text.AlignVCenter
                color: ThemeColors.body_text
                Layout.preferredWidth: 230
                Layout.fillHeight: true
                Accessible.role: Accessible.StaticText
                Accessible.name: UiTexts.lbl_company_logo + ": " + text
                Accessible.ignored: !visible
            }
            AppButton {
                objectName: "chooseLogoButton"
                text: UiTexts.btn_choose_logo
                Layout.preferredWidth: 160
                Layout.preferredHeight: 30
                onClicked: SettingsState.choose_company_logo()
            }
            Item { Layout.fillWidth: true }
        }
    }

    SettingsSection {
        title: UiTexts.section_pdf_print
        MarginRow {
            id: marginLeft
            label: UiTexts.lbl_pdf_margin_left
            hint: UiTexts.lbl_pdf_margin_range_lr
            entryName: "pdf_margin_left"
            value: String(SettingsState.pdf_margin_left)
            objectName: "marginLeftEntry"
            onAccepted: (stored) => { SettingsState.pdf_margin_left = parseInt(stored); tab.marginsChanged(); }
        }
        MarginRow {
            id: marginRight
            label: UiTexts.lbl_pdf_margin_right
            hint: UiTexts.lbl_pdf_margin_range_lr
            entryName: "pdf_margin_right"
            value: String(SettingsState.pdf_margin_right)
            objectName: "marginRightEntry"
            onAccepted: (stored) => { SettingsState.pdf_margin_right = parseInt(stored); tab.marginsChanged(); }
        }
        MarginRow {
            id: marginTop
            label: UiTexts.lbl_pdf_margin_top
            hint: UiTexts.lbl_pdf_margin_range_tb
            entryName: "pdf_margin_top"
            value: String(SettingsState.pdf_margin_top)
            objectName: "marginTopEntry"
            onAccepted: (stored) => { SettingsState.pdf_margin_top = parseInt(stored); tab.marginsChanged(); }
        }
        MarginRow {
            id: marginBottom
            label: UiTexts.lbl_pdf_margin_bottom
            hint: UiTexts.lbl_pdf_margin_range_tb
            entryName: "pdf_margin_bottom"
            value: String(SettingsState.pdf_margin_bottom)
            objectName: "marginBottomEntry"
            onAccepted: (stored) => { SettingsState.pdf_margin_bottom = parseInt(stored); tab.marginsChanged(); }
        }
    }

    // A company text: the entry shows the stored text (cleaned by the logic).
    component CompanyRow: SettingsRow {
        id: companyRow
        property string placeholder: ""
        property string value: ""
        signal edited(string text)
        AppTextField {
            objectName: "companyInput"
            text: companyRow.value
            placeholderText: companyRow.placeholder
            Accessible.name: companyRow.label
            Accessible.ignored: !visible
            Layout.preferredWidth: 400
            Layout.minimumWidth: 160
            Layout.preferredHeight: 30
            onEdited: (text) => companyRow.edited(text)
        }
        Item { Layout.fillWidth: true }
    }

    // A margin: the entry (120 wide) and its range in one frame.
    component MarginRow: SettingsRow {
        id: marginRow
        property alias entryName: margin.entryName
        property alias value: margin.value
        property alias hint: margin.hint
        readonly property alias invalid: margin.invalid
        signal accepted(string stored)
        NumberEntry {
            id: margin
            inputWidth: 120
            accessibleName: marginRow.label
            Layout.fillWidth: true
            onAccepted: (stored) => marginRow.accepted(stored)
        }
    }
}
