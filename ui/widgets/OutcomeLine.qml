import QtQuick
import Zud

// The one way a dialog or a page shows a refusal or an outcome in words: a line, in
// the colour of its tone, that says to assistive technology what it shows, as it
// shows it. In a dialog (any item under a DialogFrame) it is said as the dialog's
// notification (DialogFrame.say), on a page as the window's (AppRoot.say).
//
// Two ways to feed it, one per line:
//   - `tell(text[, row])` from the handler of the answer or the key: the line shows
//     `text` and says it, again also when it is the text it shows already (the same
//     refusal after a second Return). With `row` (a FormRow, or any row with its
//     `reason` and `control`), in a dialog, the refusal is the dialog's `refuse`: the
//     row is marked, its control takes the keyboard and says why. `clear()` hides it.
//   - a bound `text` (and `shown`): every text it comes to show after its creation is
//     said, at the change that shows it (what it shows at the opening is part of the
//     dialog's body, which assistive technology reads with the dialog).
// An outcome that shows in a table's rows instead of a line is said by RowOutcome once
// the rows show it; an outcome that shows nowhere (a file written) by AppRoot.say.
DialogText {
    id: line
    // "failure" (red), "success" (green) or "plain" (the body's colour).
    property string tone: "failure"
    // The line is shown while this holds and its text is not empty.
    property bool shown: true
    // A bound text that another saying of the dialog tells with it (a factory reset says
    // its alias result in its own sentence) shows without being said on its own.
    property bool quiet: false
    property bool created: false
    property bool telling: false

    visible: shown && text !== ""
    color: tone === "success" ? ThemeColors.success_text
                              : tone === "failure" ? ThemeColors.failure_text : ThemeColors.body_text

    // The dialog the line is in (its frame's content, named "dialogKeys"), or null.
    function frame() {
        for (var at = line.parent; at !== null; at = at.parent) {
            if (at.objectName === "dialogKeys")
                return line.frameOf(at);
        }
        return null;
    }
    function frameOf(content) {
        return content.dialogFrame !== undefined ? content.dialogFrame : null;
    }

    // Says `what` where the line is, once.
    function sayNow(what: string) {
        if (what === "")
            return;
        var dialog = line.frame();
        if (dialog !== null)
            dialog.say(what);
        else
            AppRoot.say(what);
    }

    // Shows `what` and says it; with `row`, refuses that row's value (see above).
    function tell(what, row) {
        line.telling = true;
        line.text = what;
        line.telling = false;
        if (what === "")
            return;
        var dialog = line.frame();
        if (row !== undefined && row !== null) {
            if (dialog !== null) {
                dialog.refuse(row, what);
                return;
            }
            row.reason = "";
            row.reason = what;
            if (row.control !== null)
                row.control.forceActiveFocus(Qt.OtherFocusReason);
        }
        line.sayNow(what);
    }

    function clear() {
        line.telling = true;
        line.text = "";
        line.telling = false;
    }

    function sayShown() {
        if (line.created && !line.telling && !line.quiet && line.shown && line.text !== "")
            line.sayNow(line.text);
    }
    onTextChanged: sayShown()
    onShownChanged: sayShown()
    Component.onCompleted: line.created = true
}
