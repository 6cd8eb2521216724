#!/usr/bin/env python3
"""Fails when a text of the window could be read as markup.

    check_plain_text.py <QML folder>

Names, tags, messages and language files come from outside: every text the QML
draws is plain text. Each element of a text type (Text, Label, TextEdit,
TextArea, inline components and files derived from them included) sets
`textFormat: Text.PlainText` itself; each standard control that draws its text
through the style's label (Button, CheckBox, ItemDelegate, MenuItem, ...) brings
its own content item, and so a Text of this check; a text input derives from the
template (T.TextField) and draws its own placeholder; no other text format is
named anywhere. Python standard library only.
"""

import os
import re
import sys

TEXT_TYPES = {"Text", "Label", "TextEdit"}
# The standard controls whose style draws `text` with a label of its own.
LABELLED_CONTROLS = {
    "AbstractButton", "Button", "CheckBox", "CheckDelegate", "DelayButton", "GroupBox",
    "ItemDelegate", "MenuBarItem", "MenuItem", "RadioButton", "RadioDelegate", "RoundButton",
    "SwipeDelegate", "Switch", "SwitchDelegate", "TabButton", "ToolButton", "ToolTip",
}
# The standard inputs whose style draws the placeholder with a label of its own:
# an input of the window derives from the template (T.TextField) and draws its own.
STYLED_INPUTS = {"TextField", "TextArea"}
ELEMENT = re.compile(r"(?<![\w.])([A-Z]\w*)\s*\{")
PLAIN = re.compile(r"\btextFormat\s*:\s*Text\.PlainText\b")
ANY_FORMAT = re.compile(r"\btextFormat\s*:")
OTHER_FORMAT = re.compile(r"\bText\.(RichText|StyledText|MarkdownText|AutoText)\b")
CONTENT_ITEM = re.compile(r"\bcontentItem\s*:")


def blank_comments_and_strings(source):
    """The source with comments and the insides of strings blanked (line breaks kept)."""
    out = list(source)
    i, n = 0, len(source)

    def blank(first, last):
        for k in range(first, min(last, n)):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        if source.startswith("//", i):
            end = source.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif source[i] in "\"'`":
            quote, end = source[i], i + 1
            while end < n and source[end] != quote:
                end += 2 if source[end] == "\\" else 1
            blank(i + 1, end)
            i = end + 1
        else:
            i += 1
    return "".join(out)


def own_level(source, start):
    """The text of the element whose body starts at `start`, nested elements left out."""
    depth, i, own = 1, start, []
    while depth and i < len(source):
        c = source[i]
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        elif depth == 1:
            own.append(c)
        i += 1
    return "".join(own)


def problems(path, source):
    """(line, message) of each text of the file that is not sure to be plain."""
    found = []
    code = blank_comments_and_strings(source)
    texts = 0
    for match in ELEMENT.finditer(code):
        kind = match.group(1)
        line = code.count("\n", 0, match.start()) + 1
        body = own_level(code, match.end())
        if kind in STYLED_INPUTS:
            found.append((line, f"{kind} draws its placeholder with the style's label (derive from T.{kind})"))
        if kind in TEXT_TYPES:
            texts += 1
            if not PLAIN.search(body):
                found.append((line, f"{kind} without textFormat: Text.PlainText"))
        elif kind in LABELLED_CONTROLS and not CONTENT_ITEM.search(body):
            found.append((line, f"{kind} draws its text with the style's label (no contentItem of its own)"))
    for match in OTHER_FORMAT.finditer(code):
        found.append((code.count("\n", 0, match.start()) + 1, f"text format {match.group(0)}"))
    for match in ANY_FORMAT.finditer(code):
        rest = code[match.start():code.find("\n", match.start())]
        if not PLAIN.search(rest):
            found.append((code.count("\n", 0, match.start()) + 1, "textFormat other than Text.PlainText"))
    return found, texts


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = sys.argv[1]
    files, texts, failures = 0, 0, []
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith(".qml"):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as handle:
                found, count = problems(path, handle.read())
            files += 1
            texts += count
            failures += [(os.path.relpath(path, root), line, message) for line, message in found]
    if files == 0 or texts == 0:
        print(f"check_plain_text: no QML text under {root}", file=sys.stderr)
        return 1
    for name, line, message in sorted(set(failures)):
        print(f"{name}:{line}: {message}")
    if failures:
        print(f"check_plain_text: {len(set(failures))} texts that could be read as markup")
        return 1
    print(f"check_plain_text: {files} files, {texts} text elements, all plain")
    return 0


if __name__ == "__main__":
    sys.exit(main())
