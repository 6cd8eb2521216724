// Which accessibility events reach assistive technology. A dialog's opening or a
// month turned in the date picker re-evaluates hundreds of bindings; each change
// Qt announces is one event a screen reader queues and answers by asking the window
// again. Orca drops every event once more than 50 wait (its flood rule), the focus
// and description changes of the dialog included, and takes a third of a second for
// each renamed item. So only the changes a client can use go out:
//  - a name or description change only where a client has read the old one and the
//    text has really changed (a client that never read it has nothing to update);
//  - no change of an item that is not shown (a hidden page, a closed dialog), bar
//    its hiding itself;
//  - no showing or sensitivity change of a plain text (a label inside a button says
//    what the button says already).
// Focus, hiding and destruction always go out. Where a key renames many items at
// once (the date picker's month turned), the changes it raises go out after its
// focus event (accessible_focus_first.h).
// The caret: one event per move (a move reported again at the same offset is not
// sent again), after the text change of the same key (Qt reports the move of
// Control+BackSpace before the removal). The moves of a held key (each within
// kCaretRepeat of the one before) go out one each kCaretRepeat, the newest, and the
// last once the key is let go: a screen reader sent a move for each repeat (twice,
// as Qt reports them) falls behind and drops them all, the word reached among them;
// this way it keeps up, each stretch said cut short by the next, the last one ending
// on the word reached.
#pragma once

#include <QAccessible>

#include <chrono>
#include <functional>

class QObject;
class QString;

namespace zud::ui::accessibility {

// Installs the filter in front of the platform's bridge; a repeat does nothing.
void install_event_filter();

// Records that a client read `text` as the name or description of `object`.
void told(const QObject* object, QAccessible::Text kind, const QString& text);

// Whether `event` goes out under the rules above (for tests).
bool passes(QAccessibleEvent* event);

// Two caret moves of one text this close together are a held key's repeats.
inline constexpr std::chrono::milliseconds kCaretRepeat{150};

// Every event that goes out to the platform's bridge is shown to `observer` first
// (tests count them); an empty one shows none.
void observe_sent(std::function<void(QAccessibleEvent*)> observer);

}  // namespace zud::ui::accessibility
