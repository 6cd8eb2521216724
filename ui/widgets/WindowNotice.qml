import QtQuick
import Zud

// What the window tells a screen reader of its own accord (AppRoot.say): the
// outcome of a page's action, as a notification, which a screen reader says as it
// shows. Drawn nowhere. It is in the accessible tree from its first text on (an
// item left out of the tree sends no event), and every text shows it anew, so the
// same text said twice is said twice.
Item {
    id: notice
    objectName: "windowNotice"
    property string text: ""
    property bool told: false
    visible: false
    width: 0
    height: 0
    Accessible.role: Accessible.Notification
    Accessible.name: text
    Accessible.ignored: !told

    function say(what: string) {
        if (what === "")
            return;
        notice.visible = false;
        notice.text = what;
        notice.told = true;
        notice.visible = true;
    }

    Connections {
        target: AppRoot
        function onSaid(text: string) { notice.say(text); }
    }
}
