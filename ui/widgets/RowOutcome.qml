import QtQuick
import Zud

// Says the outcome of an action on a table's rows (AppRoot.say) once the rows show
// it: when the database thread's answer has changed them, not when the key was
// pressed. `expect(done, says)`: after each change of `rows`, `done()` tells whether
// the answer is in them; then `says()` gives the text, as the page stands by then
// (a button renamed, the keyboard moved on). A newer action replaces the one awaited.
Item {
    id: watch
    property var rows: null
    property var pending: null
    visible: false

    function expect(done: var, says: var) {
        watch.pending = {done: done, says: says};
    }
    // Whether a row of `rows` has `value` in its role `role`.
    function holds(role: string, value: var): bool {
        if (watch.rows === null)
            return false;
        for (var i = 0; i < watch.rows.count; ++i) {
            var row = watch.rows.get(i);
            if (row !== undefined && row !== null && String(row[role]) === String(value))
                return true;
        }
        return false;
    }
    // Expects the row whose `role` is `value` to go, then says `text`.
    function expectGone(role: string, value: var, text: string) {
        watch.expect(function() { return !watch.holds(role, value); }, function() { return text; });
    }

    Connections {
        target: watch.rows
        function onModelReset() { later.restart(); }
        function onDataChanged() { later.restart(); }
        function onRowsInserted() { later.restart(); }
        function onRowsRemoved() { later.restart(); }
    }
    // Once the bindings on the rows and the keyboard's keeper have followed the change.
    Timer {
        id: later
        interval: 20
        onTriggered: {
            var awaited = watch.pending;
            if (awaited === null || !awaited.done())
                return;
            watch.pending = null;
            AppRoot.say(awaited.says());
        }
    }
}
