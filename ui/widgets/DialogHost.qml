import QtQuick
import QtQuick.Controls
import Zud

// Hosts the root dialogs, the names of AppRoot's dialog table: on a request it
// creates a fresh instance of the named dialog, closes the one of the same kind
// still shown, and shows the new one over the window; on close it closes the
// shown instance, which then destroys itself. Different dialogs may be shown
// together; a name outside the table opens nothing.
Item {
    id: host
    // The layer the dialogs are shown on (the window's overlay).
    property Item hostLayer: null
    // Where the keyboard goes when a dialog closes and the item that had it is gone.
    property Item pageFocus: null
    property var shown: ({})

    function urlOf(name) {
        return Qt.resolvedUrl("../dialogs/" + name + ".qml");
    }

    function open(name) {
        if (!AppRoot.is_root_dialog(name)) {
            console.warn("Okno " + name + " nie należy do okien głównych");
            return null;
        }
        var component = Qt.createComponent(urlOf(name));
        if (component.status !== Component.Ready) {
            console.warn("Nie można utworzyć okna " + name + ": " + component.errorString());
            return null;
        }
        var instance = component.createObject(host.hostLayer, { kind: name, parent: host.hostLayer });
        if (instance === null)
            return null;
        if ("dialogHost" in instance)
            instance.dialogHost = host;
        close(name);
        // However it closes, a closed instance is no longer the one shown.
        instance.closed.connect(function() {
            if (host !== null && host.shown[name] === instance)
                delete host.shown[name];
        });
        instance.open();
        shown[name] = instance;
        return instance;
    }

    function close(name) {
        var instance = shown[name];
        delete shown[name];
        if (instance)
            instance.close();
    }

    function instance(name) {
        return shown[name] || null;
    }

    Connections {
        target: AppRoot
        function onOpen_dialog(name) { host.open(name); }
        function onClose_dialog(name) { host.close(name); }
    }
}
