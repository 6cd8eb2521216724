import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Fusion
import QtQuick.Templates as T
import Zud

// The single-line text input of the screens: while focused and not empty it
// shows a clear button (not for passwords, read-only or disabled inputs) or,
// for a password, a show/hide toggle; its context menu offers Cut, Copy,
// Paste and Select All in Qt's own words (right click or the Menu key). `edited` reports every change the user makes.
// It draws as the style's text field does, with a placeholder of its own: the
// style's placeholder would read markup in the text (names and language files
// come from outside), this one shows it as it stands.
T.TextField {
    id: field
    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)
    padding: 4
    color: palette.text
    selectionColor: palette.highlight
    selectedTextColor: palette.highlightedText
    placeholderTextColor: palette.placeholderText
    verticalAlignment: TextInput.AlignVCenter
    property bool password: false
    property bool revealed: false
    readonly property bool clearShown: activeFocus && text !== "" && enabled && !readOnly && !password
    readonly property bool toggleShown: password && activeFocus && text !== ""
    signal edited(string text)

    echoMode: password && !revealed ? TextInput.Password : TextInput.Normal
    rightPadding: (clearShown || toggleShown) ? 32 : leftPadding
    selectByMouse: true
    onTextEdited: field.edited(field.text)
    onPasswordChanged: revealed = false
    // Hidden, it is not in the accessibility tree either.
    Accessible.ignored: !visible
    // Qt flags a password input's accessible properties as a password edit once
    // assistive technology is active, and that flag empties `Accessible.name`: the
    // input would lose its name. The flag stays off; assistive technology still
    // learns it is a password input, from the echo mode.
    Accessible.onPasswordEditChanged: {
        if (Accessible.passwordEdit)
            Accessible.passwordEdit = false;
    }
    // The clear button and the show/hide toggle, by the pointer or assistive technology.
    function clearByUser() {
        field.clear();
        field.forceActiveFocus();
        field.edited("");
    }
    function toggleReveal() {
        field.revealed = !field.revealed;
        field.forceActiveFocus();
    }
    // The Menu key opens the context menu at the cursor.
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Menu)
            return;
        event.accepted = true;
        field.menu().popup(field, field.cursorRectangle.x, field.cursorRectangle.y + field.cursorRectangle.height);
    }
    // The context menu is made at its first opening (most inputs never open it) and
    // kept from then on.
    property Menu madeMenu: null
    function menu() {
        if (field.madeMenu === null)
            field.madeMenu = contextMenuComponent.createObject(field, { input: field }) as Menu;
        return field.madeMenu;
    }

    Text {
        id: placeholder
        x: field.leftPadding
        y: field.topPadding
        width: field.width - (field.leftPadding + field.rightPadding)
        height: field.height - (field.topPadding + field.bottomPadding)
        text: field.placeholderText
        textFormat: Text.PlainText
        font: field.font
        color: field.placeholderTextColor
        horizontalAlignment: field.effectiveHorizontalAlignment
        verticalAlignment: field.verticalAlignment
        visible: !field.length && !field.preeditText
                 && (!field.activeFocus || field.horizontalAlignment !== Qt.AlignHCenter)
        elide: Text.ElideRight
        renderType: field.renderType
        // The input itself names its placeholder to assistive technology.
        Accessible.ignored: true
    }
    // The style's frame: its outline (the focus colour while focused, with a faint
    // inner ring) and the shadow along its top edge.
    background: Rectangle {
        readonly property color focusOutline: Fusion.highlightedOutline(field.palette)
        implicitWidth: 120
        implicitHeight: 24
        radius: 2
        color: field.palette.base
        border.color: field.activeFocus ? focusOutline : Fusion.outline(field.palette)
        Rectangle {
            x: 1
            y: 1
            width: parent.width - 2
            height: parent.height - 2
            color: Qt.rgba(0, 0, 0, 0)
            border.color: Qt.rgba(parent.focusOutline.r, parent.focusOutline.g, parent.focusOutline.b, 40 / 255)
            visible: field.activeFocus
            radius: 1.7
        }
        Rectangle {
            x: 2
            y: 1
            width: parent.width - 4
            height: 1
            color: Fusion.topShadow
        }
    }

    Text {
        id: clearButton
        objectName: "clearButton"
        visible: field.clearShown
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        text: "\u2715"
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: ThemeColors.body_text
        Accessible.role: Accessible.Button
        Accessible.name: UiTexts.btn_clear_field
        // Hidden, it is not in the accessibility tree either.
        Accessible.ignored: !visible
        Accessible.onPressAction: field.clearByUser()
        MouseArea {
            anchors.fill: parent
            onClicked: field.clearByUser()
        }
    }
    Text {
        id: revealToggle
        objectName: "revealToggle"
        visible: field.toggleShown
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        text: field.revealed ? "\u25C9" : "\u25CE"
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: ThemeColors.body_text
        Accessible.role: Accessible.Button
        Accessible.name: field.revealed ? UiTexts.btn_hide_password : UiTexts.btn_show_password
        Accessible.ignored: !visible
        Accessible.onPressAction: field.toggleReveal()
        MouseArea {
            anchors.fill: parent
            onClicked: field.toggleReveal()
        }
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onClicked: (mouse) => {
            field.forceActiveFocus();
            field.menu().popup();
        }
    }
    // An entry of the context menu: its text as it stands (no markup).
    component MenuEntry: MenuItem {
        id: entry
        contentItem: Text {
            text: entry.text
            textFormat: Text.PlainText
            font: entry.font
            color: entry.down || entry.highlighted ? entry.palette.highlightedText : entry.palette.text
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true
        }
    }
    // The entries are Qt's own texts of a line edit's menu, in the language of Qt's
    // installed translation (English without one); read each time the menu opens, so
    // a change of language shows at the next opening.
    Component {
        id: contextMenuComponent
        Menu {
            id: contextMenu
            objectName: "contextMenu"
            // The input the menu acts on.
            property var input: null
            function qtText(source) {
                return qsTranslate("QLineEdit", source).replace(/&/g, "");
            }
            onAboutToShow: {
                cutItem.text = qtText("Cu&t");
                copyItem.text = qtText("&Copy");
                pasteItem.text = qtText("&Paste");
                selectAllItem.text = qtText("Select All");
            }
            MenuEntry {
                id: cutItem
                objectName: "cutItem"
                text: "Cut"
                enabled: contextMenu.input.selectedText !== "" && !contextMenu.input.readOnly && contextMenu.input.echoMode === TextInput.Normal
                onTriggered: { contextMenu.input.cut(); contextMenu.input.edited(contextMenu.input.text); }
            }
            MenuEntry {
                id: copyItem
                objectName: "copyItem"
                text: "Copy"
                enabled: contextMenu.input.selectedText !== "" && contextMenu.input.echoMode === TextInput.Normal
                onTriggered: contextMenu.input.copy()
            }
            MenuEntry {
                id: pasteItem
                objectName: "pasteItem"
                text: "Paste"
                enabled: contextMenu.input.canPaste && !contextMenu.input.readOnly
                onTriggered: { contextMenu.input.paste(); contextMenu.input.edited(contextMenu.input.text); }
            }
            MenuEntry {
                id: selectAllItem
                objectName: "selectAllItem"
                text: "Select All"
                enabled: contextMenu.input.text !== ""
                onTriggered: contextMenu.input.selectAll()
            }
        }
    }
}
