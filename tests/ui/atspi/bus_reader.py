#!/usr/bin/python3
"""What a screen reader reads of a running program, through the accessibility bus.

Finds the application of process PID on the bus (as Orca does, through pyatspi) and
runs the steps in order, printing one JSON document with a result per step:

  bus_reader.py PID STEP...
    tree ROLE NAME           the showing subtree under the first showing element of
                             that role and name (NAME "*" for any name): for every
                             element its depth, role, name, description, states,
                             text (the text interface's) and actions
    act ROLE NAME ACTION     runs the action of that name (e.g. "Press") of the
                             first showing element of that role and name
    focused                  the element that has the keyboard, as above: the innermost
                             one that says so (what holds it, a dialog, says so too);
                             with its place as a screen reader checks it: its index in
                             its parent ("index", -1 for none) and whether the parent's
                             child at that index is that element ("listed")
    pieces ROLE NAME         the text of the first showing element of that role and
                             name asked as a screen reader asks it: getTextBeforeOffset,
                             getTextAtOffset and getTextAfterOffset by every boundary
                             (char, word start and end, sentence start and end, line
                             start and end) at every offset from -1 to its length + 1,
                             and its attribute run at every offset; each answer with
                             the milliseconds it took. The first request that fails (a
                             program that stopped answering) ends the step with its error.

    hear SECONDS             what the program tells of its own accord for SECONDS: the name
                             of every notification it shows (the event a screen reader
                             says it by), in order; "listening" goes to the standard
                             error once the listener is in place

Roles are pyatspi's role names ("push button", "label", "page tab"). An element
found nowhere gives {"error": ...}; the exit code is 0 unless the program is not on
the bus at all. The steps wait up to 10 s for the element they look for.
"""

import json
import sys
import time

import pyatspi

WAIT_SECONDS = 10.0
# A window of the program holds some thousand elements; deeper than this is a loop.
MAX_DEPTH = 40


def find_application(pid):
    deadline = time.monotonic() + 30.0
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application that went away meanwhile
                continue
        time.sleep(0.1)
    return None


def showing(element):
    try:
        return element.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def states_of(element):
    try:
        return sorted(pyatspi.stateToString(s) for s in element.getState().getStates())
    except Exception:
        return []


def text_of(element):
    try:
        text = element.queryText()
    except NotImplementedError:
        return None
    except Exception:
        return None
    return text.getText(0, text.characterCount)


def actions_of(element):
    try:
        action = element.queryAction()
    except Exception:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def describe(element, depth):
    return {
        "depth": depth,
        "role": element.getRoleName(),
        "name": element.name or "",
        "description": element.description or "",
        "states": states_of(element),
        "text": text_of(element),
        "actions": actions_of(element),
    }


def children(element):
    try:
        count = element.childCount
    except Exception:
        return []
    found = []
    for index in range(count):
        try:
            child = element.getChildAtIndex(index)
        except Exception:
            child = None
        if child is not None:
            found.append(child)
    return found


def walk(element, depth, out):
    """The showing elements under `element`, in tree order."""
    if depth > MAX_DEPTH:
        return
    out.append((element, depth))
    for child in children(element):
        if showing(child):
            walk(child, depth + 1, out)


def find(app, role, name):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        for window in children(app):
            elements = []
            walk(window, 0, elements)
            for element, _ in elements:
                if element.getRoleName() == role and (name == "*" or element.name == name):
                    return element
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


def focused(app):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        for window in children(app):
            elements = []
            walk(window, 0, elements)
            # In tree order an element comes after what holds it: the last is innermost.
            held = [element for element, _ in elements if "focused" in states_of(element)]
            if held:
                return held[-1]
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.1)


BOUNDARIES = [
    ("char", pyatspi.TEXT_BOUNDARY_CHAR),
    ("word_start", pyatspi.TEXT_BOUNDARY_WORD_START),
    ("word_end", pyatspi.TEXT_BOUNDARY_WORD_END),
    ("sentence_start", pyatspi.TEXT_BOUNDARY_SENTENCE_START),
    ("sentence_end", pyatspi.TEXT_BOUNDARY_SENTENCE_END),
    ("line_start", pyatspi.TEXT_BOUNDARY_LINE_START),
    ("line_end", pyatspi.TEXT_BOUNDARY_LINE_END),
]


def place_of(element):
    """The element's index in its parent, and whether the parent lists it there."""
    try:
        index = element.getIndexInParent()
        parent = element.parent
        listed = (index >= 0 and parent is not None
                  and parent.getChildAtIndex(index) == element)
    except Exception:
        index, listed = -1, False
    return {"index": index, "listed": listed}


def timed(call):
    started = time.monotonic()
    answer = call()
    return answer, (time.monotonic() - started) * 1000.0


def text_requests(element):
    """Every text request of a screen reader on `element`, timed."""
    try:
        text = element.queryText()
    except Exception:
        return {"error": "%s %r has no text interface" % (element.getRoleName(), element.name)}
    length = text.characterCount
    result = {"length": length, "text": text.getText(0, length), "answers": [], "runs": []}
    try:
        for boundary_name, boundary in BOUNDARIES:
            for where, call in (("before", text.getTextBeforeOffset),
                                ("at", text.getTextAtOffset),
                                ("after", text.getTextAfterOffset)):
                for offset in range(-1, length + 2):
                    (piece, start, end), ms = timed(lambda: call(offset, boundary))
                    result["answers"].append({"boundary": boundary_name, "where": where,
                                              "offset": offset, "text": piece,
                                              "start": start, "end": end, "ms": ms})
        for offset in range(0, length + 1):
            (_, start, end), ms = timed(lambda: text.getAttributeRun(offset, False))
            result["runs"].append({"offset": offset, "start": start, "end": end, "ms": ms})
    except Exception as error:  # a request that got no answer in the bus's time
        result["error"] = "no answer to a text request: %s" % error
    return result


def hear(app, seconds):
    from gi.repository import GLib

    heard = []
    pid = app.get_process_id()

    def shown(event):
        try:
            source = event.source
            if event.detail1 != 1 or source.getRole() != pyatspi.ROLE_NOTIFICATION:
                return
            if source.getApplication().get_process_id() != pid:
                return
            heard.append(source.name)
        except Exception:  # an element gone meanwhile
            pass

    context = GLib.MainContext.default()

    def pump(span):
        deadline = time.monotonic() + span
        while time.monotonic() < deadline:
            while context.pending():
                context.iteration(False)
            time.sleep(0.01)

    pyatspi.Registry.registerEventListener(shown, "object:state-changed:showing")
    # The registration reaches the program's bridge through the registry's signal, which
    # comes a moment later: only then does the program send the events.
    pump(1.0)
    print("listening", file=sys.stderr, flush=True)
    pump(seconds)
    pyatspi.Registry.deregisterEventListener(shown, "object:state-changed:showing")
    return heard


def run(app, steps):
    results = []
    at = 0
    while at < len(steps):
        step = steps[at]
        if step == "tree":
            role, name = steps[at + 1], steps[at + 2]
            at += 3
            element = find(app, role, name)
            if element is None:
                results.append({"error": "no showing %s named %r" % (role, name)})
                continue
            elements = []
            walk(element, 0, elements)
            results.append({"tree": [describe(e, d) for e, d in elements]})
        elif step == "act":
            role, name, action_name = steps[at + 1], steps[at + 2], steps[at + 3]
            at += 4
            element = find(app, role, name)
            if element is None:
                results.append({"error": "no showing %s named %r" % (role, name)})
                continue
            names = actions_of(element)
            if action_name not in names:
                results.append({"error": "%s %r has no action %r (%s)"
                                         % (role, name, action_name, names)})
                continue
            element.queryAction().doAction(names.index(action_name))
            results.append({"done": action_name})
        elif step == "pieces":
            role, name = steps[at + 1], steps[at + 2]
            at += 3
            element = find(app, role, name)
            results.append({"error": "no showing %s named %r" % (role, name)}
                           if element is None else text_requests(element))
        elif step == "hear":
            seconds = float(steps[at + 1])
            at += 2
            results.append({"heard": hear(app, seconds)})
        elif step == "focused":
            at += 1
            element = focused(app)
            results.append({"error": "nothing has the keyboard"} if element is None
                           else dict({"tree": [describe(element, 0)]}, **place_of(element)))
        else:
            results.append({"error": "unknown step %r" % step})
            at += 1
    return results


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    app = find_application(int(sys.argv[1]))
    if app is None:
        print("process %s is not on the accessibility bus" % sys.argv[1], file=sys.stderr)
        return 1
    print(json.dumps(run(app, sys.argv[2:]), ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
