pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zud
import "../widgets"
import "devices"

// The devices page: one scroll area (bars as needed) less a right margin of
// 10, holding the column of tiles 12 px apart: the desk reader, the terminals
// still being identified over USB HID and USB serial, then the known
// terminals. The card buttons raise the request counters of DevicesState; the
// dialogs they ask for open through the dialog host.
Item {
    id: page
    objectName: "devicesPage"
    property real windowWidth: 0
    property real windowHeight: 0

    // The texts the rows are made of; a language switch changes them all.
    readonly property var deviceTexts: {
        var texts = {};
        var keys = DeviceRows.text_keys();
        for (var i = 0; i < keys.length; ++i)
            texts[keys[i]] = UiTexts[keys[i]];
        return texts;
    }

    // The tiles of the page in their order.
    function tiles() {
        var out = [];
        for (var i = 0; i < stack.children.length; ++i) {
            var child = stack.children[i];
            if (child.objectName === "deviceRow" && child.visible)
                out.push(child);
        }
        return out;
    }
    // The first control of `root` in the order of Tab, or the one named `name`.
    function controlIn(root, name) {
        for (var i = 0; i < root.children.length; ++i) {
            var child = root.children[i];
            if (!child.visible || !child.enabled)
                continue;
            if (child.activeFocusOnTab && (name === "" || child.objectName === name))
                return child;
            var inner = page.controlIn(child, name);
            if (inner !== null)
                return inner;
        }
        return null;
    }
    function tileOf(item) {
        for (var at = item; at !== null && at !== stack; at = at.parent)
            if (at.objectName === "deviceRow" && at.parent === stack)
                return at;
        return null;
    }

    // The cards are made again when a terminal comes or goes, and a card goes with
    // its terminal: the keyboard that was on a card's control goes to the same
    // control of the terminal's new card (its first control where that one cannot
    // act), else to the card that took the place of the gone one (the last card when
    // it was the last), with its focus ring; with no card left that can take it, to
    // the page's first control, else to the window's next control after the page.
    KeyboardKeeper {
        id: keeper
        objectName: "keyboardKeeper"
        onHeld: (control) => {
            var tile = page.tileOf(control);
            keeper.noted = tile === null ? null : { key: tile.key, place: page.tiles().indexOf(tile),
                                                    name: control.objectName };
        }
        onLost: {
            var next = page.successor(keeper.noted);
            if (next === null)
                next = page.controlIn(page, "");
            if (next === null)
                next = page.nextItemInFocusChain(true);
            keeper.give(next);
        }
    }

    // The name of the terminal `key` as its card's title shows it (its key without a card).
    function titleOf(key) {
        var shown = page.tiles();
        for (var i = 0; i < shown.length; ++i)
            if (shown[i].key === key && shown[i].view.title !== undefined)
                return shown[i].view.title;
        return key;
    }
    // A terminal deleted on the user's request is said once its card is gone and the
    // keyboard has moved on: with the count of its stored events that went with it and
    // the backup of the database taken before them, where there were any.
    Connections {
        target: DevicesState
        function onDevice_deleted_countChanged() {
            var key = DevicesState.deleted_device_key;
            var events = DevicesState.deleted_device_events;
            var title = page.titleOf(key);
            outcome.expectGone("key", key, events > 0
                ? UiTexts.said_device_deleted_events.replace("{row}", title).replace("{count}", events)
                : UiTexts.said_device_deleted.replace("{row}", title));
        }
    }
    RowOutcome {
        id: outcome
        rows: DevicesState.device_infos
    }

    function successor(noted) {
        if (noted === null)
            return null;
        var shown = page.tiles();
        for (var i = 0; i < shown.length; ++i) {
            if (shown[i].key !== noted.key)
                continue;
            var same = noted.name !== "" ? page.controlIn(shown[i], noted.name) : null;
            if (same === null)
                same = page.controlIn(shown[i], "");
            if (same !== null)
                return same;
            break;
        }
        // The successor first, then the cards after it, then those before.
        var order = [];
        for (var after = noted.place; after < shown.length; ++after)
            order.push(after);
        for (var before = Math.min(noted.place, shown.length) - 1; before >= 0; --before)
            order.push(before);
        for (var k = 0; k < order.length; ++k) {
            var control = page.controlIn(shown[order[k]], "");
            if (control !== null)
                return control;
        }
        return null;
    }

    ScrollView {
        id: scroll
        objectName: "devicesScroll"
        // No node of its own (once assistive technology is active Qt would make it an
        // unnamed pane): the cards sit in the accessibility tree directly.
        Accessible.ignored: true
        x: 0
        y: 0
        width: Math.max(page.width - 10, 50)
        height: Math.max(page.height, 50)
        clip: true
        // The cards end where the vertical bar begins, so none runs under it.
        rightPadding: devicesVertical.visible ? devicesVertical.width + 2 : 0
        ScrollBar.vertical: AppScrollBar {
            id: devicesVertical
            objectName: "devicesScrollVertical"
            parent: scroll
            view: scroll.contentItem as Flickable
            orientation: Qt.Vertical
            x: scroll.mirrored ? 0 : scroll.width - width
            y: scroll.topPadding
            height: scroll.availableHeight
        }
        ScrollBar.horizontal: AppScrollBar {
            objectName: "devicesScrollHorizontal"
            parent: scroll
            view: scroll.contentItem as Flickable
            orientation: Qt.Horizontal
            x: scroll.leftPadding
            y: scroll.height - height
            width: scroll.availableWidth
        }
        contentWidth: Math.max(scroll.availableWidth, stack.implicitWidth)
        contentHeight: Math.max(scroll.availableHeight, stack.implicitHeight)

        ColumnLayout {
            id: stack
            objectName: "devicesStack"
            width: scroll.contentWidth
            spacing: 12

            // The known terminals are the database's: until its lists are shown the page
            // says why there are none.
            DatabaseNote {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 20
            }
            Repeater {
                objectName: "deskReaderTiles"
                model: DevicesState.desk_readers
                delegate: KeyboardReaderTile {}
            }
            Repeater {
                objectName: "hidConnectingRows"
                model: DevicesState.usb_hid_devices
                delegate: DeviceListRow {
                    required property int index
                    list: DevicesState.usb_hid_devices
                    rowIndex: index
                    texts: page.deviceTexts
                }
            }
            Repeater {
                objectName: "serialConnectingRows"
                model: DevicesState.usb_serial_devices
                delegate: DeviceListRow {
                    required property int index
                    list: DevicesState.usb_serial_devices
                    rowIndex: index
                    texts: page.deviceTexts
                }
            }
            Repeater {
                objectName: "terminalRows"
                model: DevicesState.device_infos
                delegate: DeviceListRow {
                    required property int index
                    list: DevicesState.device_infos
                    rowIndex: index
                    texts: page.deviceTexts
                }
            }
        }
    }
}
