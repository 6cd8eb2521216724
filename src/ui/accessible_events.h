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
#pragma once

#include <QAccessible>

class QObject;
class QString;

namespace zud::ui::accessibility {

// Installs the filter in front of the platform's bridge; a repeat does nothing.
void install_event_filter();

// Records that a client read `text` as the name or description of `object`.
void told(const QObject* object, QAccessible::Text kind, const QString& text);

// Whether `event` goes out under the rules above (for tests).
bool passes(QAccessibleEvent* event);

}  // namespace zud::ui::accessibility
