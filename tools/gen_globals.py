#!/usr/bin/env python3
"""Generates the QObject classes of the UI globals from their tables.

Input: src/ui/globals/*.table (one file per global, plus rows.table with the
row records). UiTexts.json in the same folder is the table of the UI texts;
tools/gen_ui_texts.py turns it into the text table of zud_lang and lang/pl.json;
here it gives UiTextsProperties, the base of UiTexts: one property per text, in
the table's order, each with its own change signal (the values are set by
UiTexts from the text table of zud_lang).
Output, in the given folder:
  globals_generated.h / globals_generated.cpp  the classes, rows and models
  globals_manifest.inc                         the tables as C++ data for tests

Table format (lines starting with "#" are comments, cells are split on "|"):
  global <Name>            the class name, also its QML singleton name (declared
                           for the module Zud by <Name>Singleton)
  slot <n>                 its place in SharedGlobals
  [properties]             name | type | default | computed-from | notes
      type: string, int, bool, float, length, date, color, list<string>,
            list<int>, list<int64> or list<Row> (a record of rows.table);
            a list reaches QML as a zud::ui::ListModelBase (count, get());
            an int64 (a database id) as a read-only number, exact up to 2^53
            as JavaScript numbers are (C++ keeps the qint64 accessors)
      default: empty for the type's zero value, a quoted text, a number,
            true/false, a date as d.m.yyyy; lists always start empty
      computed-from: the properties a bound property reads (its expression is
            hand-written as compute_<name>); "@window" for the window system;
            default "settable" keeps a setter that replaces the binding for good
      a colour of the two schemes: type color, default "<light> / <dark>"
            (#RRGGBB or #AARRGGBB each), computed-from "color_scheme"; its
            value is chosen by zud::ui::theme::scheme_colour (ui/theme.h)
  [callbacks]              name | "Type arg, ..." | result type | handler | notes
      handler: who registers it; "<who>; replayed" makes a callback without a
            result keep its latest arguments and run a handler registered later
            once with them (zud::ui::ReplayedCallback)
  [aliases]                name | Global.property (the storage is the other global's)
rows.table holds "[row Name]" blocks of "field | type | notes" lines, types
string, int, bool, id (64-bit) or another row; "int = -1" gives a default.

Only the Python standard library is used. Files are rewritten only when their
content changes, so an unchanged table does not rebuild anything.
"""

import argparse
import json
import os
import re
import sys

# ---------------------------------------------------------------------------
# Table reading


class TableError(Exception):
    pass


def split_cells(line):
    return [cell.strip() for cell in line.split("|")]


def read_lines(path):
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.rstrip("\n")
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            yield number, stripped


def parse_rows(path):
    rows = {}
    current = None
    for number, line in read_lines(path):
        match = re.fullmatch(r"\[row (\w+)\]", line)
        if match:
            current = match.group(1)
            if current in rows:
                raise TableError(f"{path}:{number}: row {current} declared twice")
            rows[current] = []
            continue
        if current is None:
            raise TableError(f"{path}:{number}: field outside a row block")
        cells = split_cells(line)
        if len(cells) != 3:
            raise TableError(f"{path}:{number}: expected 'name | type | notes'")
        name, type_text, notes = cells
        default = None
        if "=" in type_text:
            type_text, default = [part.strip() for part in type_text.split("=", 1)]
        rows[current].append({"name": name, "type": type_text, "default": default, "notes": notes})
    return rows


def parse_global(path):
    data = {"name": None, "slot": None, "properties": [], "callbacks": [], "aliases": []}
    section = None
    for number, line in read_lines(path):
        match = re.fullmatch(r"global (\w+)", line)
        if match:
            data["name"] = match.group(1)
            continue
        match = re.fullmatch(r"slot (\d+)", line)
        if match:
            data["slot"] = int(match.group(1))
            continue
        match = re.fullmatch(r"\[(properties|callbacks|aliases)\]", line)
        if match:
            section = match.group(1)
            continue
        cells = split_cells(line)
        if section == "properties":
            if len(cells) != 5:
                raise TableError(f"{path}:{number}: expected 5 cells, got {len(cells)}")
            name, type_text, default, computed, notes = cells
            deps = [d.strip() for d in computed.split(",") if d.strip()]
            pair = scheme_pair(default)
            if pair and (type_text != "color" or deps != ["color_scheme"]):
                raise TableError(f"{path}:{number}: a light / dark pair needs type color and "
                                 f"computed-from color_scheme")
            if deps and not pair and default not in ("", "settable"):
                raise TableError(f"{path}:{number}: a bound property's default is empty, "
                                 f"settable or a light / dark colour pair, not {default!r}")
            data["properties"].append(
                {"name": name, "type": type_text, "default": default, "deps": deps, "notes": notes,
                 "pair": pair})
        elif section == "callbacks":
            if len(cells) != 5:
                raise TableError(f"{path}:{number}: expected 5 cells, got {len(cells)}")
            name, args, result, handler, notes = cells
            arguments = []
            for arg in [a.strip() for a in args.split(",") if a.strip()]:
                # "QList<int> selection" - the type may hold a template argument.
                type_part, _, arg_name = arg.rpartition(" ")
                if not type_part:
                    raise TableError(f"{path}:{number}: argument '{arg}' needs a type and a name")
                arguments.append((type_part.strip(), arg_name))
            who, _, option = handler.partition(";")
            option = option.strip()
            if option not in ("", "replayed"):
                raise TableError(f"{path}:{number}: unknown handler option {option!r}")
            if option == "replayed" and result:
                raise TableError(f"{path}:{number}: a replayed callback has no result")
            data["callbacks"].append(
                {"name": name, "args": arguments, "result": result, "handler": who.strip(),
                 "replayed": option == "replayed", "notes": notes})
        elif section == "aliases":
            if len(cells) != 2:
                raise TableError(f"{path}:{number}: expected 'name | Global.property'")
            name, target = cells
            target_global, _, target_prop = target.partition(".")
            data["aliases"].append({"name": name, "global": target_global, "target": target_prop})
        else:
            raise TableError(f"{path}:{number}: line outside a section")
    if data["name"] is None or data["slot"] is None:
        raise TableError(f"{path}: needs 'global <Name>' and 'slot <n>'")
    return data


# ---------------------------------------------------------------------------
# Types

COLOUR = r"#(?:[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})"
PAIR = re.compile(rf"({COLOUR})\s*/\s*({COLOUR})")


def scheme_pair(default):
    """The (light, dark) colours of a "<light> / <dark>" default; None otherwise."""
    match = PAIR.fullmatch(default)
    return (match.group(1), match.group(2)) if match else None


def rgba_literal(colour):
    """QColor from #RRGGBB or #AARRGGBB (Qt's order: alpha first)."""
    digits = colour[1:]
    if len(digits) == 6:
        digits = "ff" + digits
    return f"QColor::fromRgba(0x{digits.lower()}u)"

SCALARS = {
    "string": ("QString", "const QString&"),
    "int": ("int", "int"),
    "int64": ("qint64", "qint64"),
    "bool": ("bool", "bool"),
    "float": ("double", "double"),
    "length": ("double", "double"),
    "date": ("zud::ui::UiDate", "const zud::ui::UiDate&"),
    "color": ("QColor", "const QColor&"),
}

LIST_SCALARS = {"string": "zud::ui::StringListModel", "int": "zud::ui::IntListModel",
                "int64": "zud::ui::IdListModel"}


def list_element(type_text):
    match = re.fullmatch(r"list<(\w+)>", type_text)
    return match.group(1) if match else None


def model_type(element, rows):
    if element in LIST_SCALARS:
        return LIST_SCALARS[element]
    if element in rows:
        return f"{element}ListModel"
    raise TableError(f"unknown list element type {element}")


def cpp_literal(type_text, default):
    """C++ initialiser of a property default; None for the type's zero value."""
    if default == "" or default is None:
        return None
    if type_text == "string":
        if not (default.startswith('"') and default.endswith('"')):
            raise TableError(f"string default must be quoted: {default}")
        return f"QStringLiteral({json.dumps(json.loads(default), ensure_ascii=False)})"
    if type_text == "int":
        return str(int(default))
    if type_text == "int64":
        return f"qint64{{{int(default)}}}"
    if type_text == "bool":
        if default not in ("true", "false"):
            raise TableError(f"bool default must be true or false: {default}")
        return default
    if type_text in ("float", "length"):
        return repr(float(default))
    if type_text == "date":
        day, month, year = [int(part) for part in default.split(".")]
        return f"zud::ui::UiDate{{{day}, {month}, {year}}}"
    raise TableError(f"no default possible for type {type_text}")


def manifest_default(type_text, default):
    """The default as the manifest spells it for the generated test."""
    if type_text.startswith("list<"):
        return "list"
    if default in ("", None):
        return {"string": "", "int": "0", "int64": "0", "bool": "false", "float": "0", "length": "0",
                "date": "0.0.0", "color": ""}[type_text]
    if type_text == "string":
        return json.loads(default)
    if type_text in ("float", "length"):
        value = float(default)
        return str(int(value)) if value == int(value) else str(value)
    return default


ROW_FIELD_TYPES = {"string": ("QString", None), "int": ("int", "0"), "bool": ("bool", "false"),
                   "id": ("qint64", "-1")}


def c_string(text):
    return json.dumps(text, ensure_ascii=False)


# ---------------------------------------------------------------------------
# Generation


def cap(name):
    return name[0].upper() + name[1:]


def gen_rows(rows):
    header = []
    source = []
    for row_name, fields in rows.items():
        header.append(f"struct {row_name} {{")
        for field in fields:
            if field["type"] in rows:
                header.append(f"    {field['type']} {field['name']}{{}};")
                continue
            if field["type"] not in ROW_FIELD_TYPES:
                raise TableError(f"row {row_name}: unknown field type {field['type']}")
            cpp_type, zero = ROW_FIELD_TYPES[field["type"]]
            init = field["default"] if field["default"] is not None else zero
            header.append(f"    {cpp_type} {field['name']}" + (f" = {init};" if init else ";"))
        header.append(f"    static constexpr int kFieldCount = {len(fields)};")
        header.append(f"    bool operator==(const {row_name}&) const = default;")
        header.append("    static QHash<int, QByteArray> role_names();")
        header.append("    QVariant field_value(int index) const;")
        header.append("    QVariantMap to_map() const;")
        header.append("};")
        header.append("")
        header.append(f"using {row_name}ListModel = zud::ui::ListModel<{row_name}>;")
        header.append("")

        source.append(f"QHash<int, QByteArray> {row_name}::role_names() {{")
        source.append("    return {")
        for index, field in enumerate(fields):
            source.append(f"        {{Qt::UserRole + {index + 1}, {c_string(field['name'])}}},")
        source.append("    };")
        source.append("}")
        source.append("")
        source.append(f"QVariant {row_name}::field_value(int index) const {{")
        source.append("    switch (index) {")
        for index, field in enumerate(fields):
            value = f"{field['name']}.to_map()" if field["type"] in rows else field["name"]
            source.append(f"        case {index}: return QVariant::fromValue({value});")
        source.append("        default: return {};")
        source.append("    }")
        source.append("}")
        source.append("")
        source.append(f"QVariantMap {row_name}::to_map() const {{")
        source.append("    QVariantMap map;")
        for index, field in enumerate(fields):
            source.append(f"    map.insert(QStringLiteral({c_string(field['name'])}), field_value({index}));")
        source.append("    return map;")
        source.append("}")
        source.append("")
    return header, source


def gen_row_traits(rows):
    out = ["namespace zud::ui {", ""]
    for row_name in rows:
        out.append("template <>")
        out.append(f"struct RowTraits<zud::ui::globals::{row_name}> {{")
        out.append("    static constexpr bool kScalar = false;")
        out.append("    static QHash<int, QByteArray> role_names() {")
        out.append(f"        return zud::ui::globals::{row_name}::role_names();")
        out.append("    }")
        out.append(f"    static QVariant data(const zud::ui::globals::{row_name}& row, int role) {{")
        out.append("        return row.field_value(role - Qt::UserRole - 1);")
        out.append("    }")
        out.append(f"    static QVariant to_variant(const zud::ui::globals::{row_name}& row) {{")
        out.append("        return row.to_map();")
        out.append("    }")
        out.append("};")
        out.append("")
    out.append("}  // namespace zud::ui")
    out.append("")
    return out


def callback_signature(callback):
    result = callback["result"] or "void"
    params = []
    for arg_type, _ in callback["args"]:
        if arg_type in ("int", "bool", "double", "qint64"):
            params.append(arg_type)
        else:
            params.append(f"const {arg_type}&")
    return result, params


def gen_global(glob, rows, globals_by_name):
    name = glob["name"]
    header = []
    source = []
    props = glob["properties"]
    prop_names = {p["name"] for p in props}
    callback_names = {c["name"] for c in glob["callbacks"]}
    alias_sources = sorted({a["global"] for a in glob["aliases"]})

    for callback in glob["callbacks"]:
        clash = callback["name"]
        if clash in prop_names or clash.startswith("set_") and clash[4:] in prop_names:
            raise TableError(f"{name}: callback {clash} clashes with a property accessor")
    for alias in glob["aliases"]:
        if alias["name"] in prop_names or alias["name"] in callback_names:
            raise TableError(f"{name}: alias {alias['name']} clashes")

    header.append(f"class {name} : public QObject {{")
    header.append("    Q_OBJECT")
    for prop in props:
        pname = prop["name"]
        element = list_element(prop["type"])
        if element:
            header.append(f"    Q_PROPERTY(zud::ui::ListModelBase* {pname} READ {pname}_model CONSTANT)")
            continue
        if prop["type"] == "int64":
            header.append(f"    Q_PROPERTY(double {pname} READ {pname}_number NOTIFY {pname}Changed)")
            continue
        cpp_type = SCALARS[prop["type"]][0]
        writable = not prop["deps"] or prop["default"] == "settable"
        write = f" WRITE set_{pname}" if writable else ""
        header.append(f"    Q_PROPERTY({cpp_type} {pname} READ {pname}{write} NOTIFY {pname}Changed)")
    for alias in glob["aliases"]:
        target = find_prop(globals_by_name, alias)
        element = list_element(target["type"])
        if element:
            header.append(
                f"    Q_PROPERTY(zud::ui::ListModelBase* {alias['name']} READ {alias['name']}_model CONSTANT)")
        elif target["type"] == "int64":
            header.append(f"    Q_PROPERTY(double {alias['name']} READ {alias['name']}_number "
                          f"NOTIFY {alias['name']}Changed)")
        else:
            cpp_type = SCALARS[target["type"]][0]
            header.append(f"    Q_PROPERTY({cpp_type} {alias['name']} READ {alias['name']} "
                          f"WRITE set_{alias['name']} NOTIFY {alias['name']}Changed)")
    header.append("")
    header.append("public:")
    header.append(f"    static constexpr int kSlot = {glob['slot']};")
    header.append(f"    static constexpr const char* kName = {c_string(name)};")
    header.append(f"    explicit {name}(QObject* parent = nullptr);")
    header.append("")

    # Properties.
    for prop in props:
        pname = prop["name"]
        element = list_element(prop["type"])
        if element:
            mtype = model_type(element, rows)
            header.append(f"    {mtype}* {pname}() const {{ return m_{pname}; }}")
            header.append(f"    zud::ui::ListModelBase* {pname}_model() const {{ return m_{pname}; }}")
            continue
        cpp_type, param = SCALARS[prop["type"]]
        if prop["type"] == "int64":
            header.append(f"    double {pname}_number() const {{ return static_cast<double>({pname}()); }}")
        if prop["deps"]:
            settable = prop["default"] == "settable"
            if settable:
                header.append(f"    {cpp_type} {pname}() const {{")
                header.append(f"        return m_{pname}_set ? m_{pname} : compute_{pname}();")
                header.append("    }")
                header.append(f"    void set_{pname}({param} value);")
                header.append(f"    bool {pname}_is_bound() const {{ return !m_{pname}_set; }}")
            else:
                header.append(f"    {cpp_type} {pname}() const {{ return compute_{pname}(); }}")
            header.append(f"    // Bound to: {', '.join(prop['deps'])}.")
            header.append(f"    void reevaluate_{pname}();")
            continue
        header.append(f"    {cpp_type} {pname}() const {{ return m_{pname}; }}")
        header.append(f"    void set_{pname}({param} value) {{")
        if prop["type"] in ("float", "length"):
            header.append(f"        if (m_{pname} == value) return;  // NaN always counts as a change")
        else:
            header.append(f"        if (m_{pname} == value) return;")
        header.append(f"        m_{pname} = value;")
        header.append(f"        emit {pname}Changed();")
        header.append("    }")
    header.append("")

    # Aliases.
    for source_global in alias_sources:
        header.append(f"    // Connects the aliases to their storage in {source_global}; called once.")
        header.append(f"    void bind_alias_source({source_global}* source);")
    for alias in glob["aliases"]:
        target = find_prop(globals_by_name, alias)
        aname = alias["name"]
        src = f"m_alias_{alias['global']}"
        element = list_element(target["type"])
        if element:
            mtype = model_type(element, rows)
            header.append(f"    {mtype}* {aname}() const {{ return {src} ? {src}->{alias['target']}() : nullptr; }}")
            header.append(f"    zud::ui::ListModelBase* {aname}_model() const {{ return {aname}(); }}")
        else:
            cpp_type, param = SCALARS[target["type"]]
            if target["type"] == "int64":
                header.append(f"    double {aname}_number() const {{ return static_cast<double>({aname}()); }}")
            header.append(f"    {cpp_type} {aname}() const {{ return {src} ? {src}->{alias['target']}() : {cpp_type}{{}}; }}")
            header.append(f"    void set_{aname}({param} value) {{")
            header.append(f"        if ({src}) {src}->set_{alias['target']}(value);")
            header.append("    }")
    if glob["aliases"]:
        header.append("")

    # Callbacks.
    for callback in glob["callbacks"]:
        cname = callback["name"]
        result, params = callback_signature(callback)
        args_decl = ", ".join(f"{p} {a[1]}" for p, a in zip(params, callback["args"]))
        args_call = ", ".join(a[1] for a in callback["args"])
        sig = f"{result}({', '.join(params)})"
        header.append(f"    // {callback['notes']} (handler: {callback['handler']})")
        header.append(f"    Q_INVOKABLE {result} {cname}({args_decl}) {{ return m_cb_{cname}.invoke({args_call}); }}")
        header.append(f"    {result} invoke_{cname}({args_decl}) {{ return {cname}({args_call}); }}")
        header.append(f"    void on_{cname}(std::function<{sig}> handler) {{ m_cb_{cname}.set(std::move(handler)); }}")
        header.append(f"    bool has_{cname}_handler() const {{ return m_cb_{cname}.has_handler(); }}")
    header.append("    // The callbacks that have no handler yet, by name, in table order.")
    header.append("    QStringList callbacks_without_handler() const;")
    header.append("")
    computed = [p for p in props if p["deps"]]
    header.append("    // Re-reads every bound property and signals the ones whose value changed.")
    header.append("    void refresh_bindings();")
    header.append("")
    header.append("signals:")
    for prop in props:
        if not list_element(prop["type"]):
            header.append(f"    void {prop['name']}Changed();")
    for alias in glob["aliases"]:
        if not list_element(find_prop(globals_by_name, alias)["type"]):
            header.append(f"    void {alias['name']}Changed();")
    header.append("")
    header.append("private:")
    for prop in computed:
        cpp_type = SCALARS[prop["type"]][0]
        origin = "the table's light / dark pair" if prop["pair"] else "hand-written"
        header.append(f"    {cpp_type} compute_{prop['name']}() const;  // {origin}")
    for prop in props:
        pname = prop["name"]
        element = list_element(prop["type"])
        if element:
            header.append(f"    {model_type(element, rows)}* m_{pname} = nullptr;")
            continue
        cpp_type = SCALARS[prop["type"]][0]
        if prop["deps"]:
            header.append(f"    {cpp_type} m_{pname}_last{{}};")
            if prop["default"] == "settable":
                header.append(f"    {cpp_type} m_{pname}{{}};")
                header.append(f"    bool m_{pname}_set = false;")
            continue
        literal = cpp_literal(prop["type"], prop["default"])
        init = f" = {literal}" if literal else "{}"
        header.append(f"    {cpp_type} m_{pname}{init};")
    for source_global in alias_sources:
        header.append(f"    {source_global}* m_alias_{source_global} = nullptr;")
    for callback in glob["callbacks"]:
        result, params = callback_signature(callback)
        kind = "ReplayedCallback" if callback["replayed"] else "Callback"
        header.append(f"    zud::ui::{kind}<{result}({', '.join(params)})> m_cb_{callback['name']};")
    header.append("};")
    header.append("")
    # The QML singleton: declared here so the module's type registration and its
    # type description (qmllint, qmlcachegen) know it; the engine asks create()
    # for the instance of the container it was handed (SharedGlobals::expose_to).
    header.append(f"struct {name}Singleton {{")
    header.append("    Q_GADGET")
    header.append(f"    QML_FOREIGN(zud::ui::globals::{name})")
    header.append(f"    QML_NAMED_ELEMENT({name})")
    header.append("    QML_SINGLETON")
    header.append("")
    header.append("public:")
    header.append(f"    static {name}* create(QQmlEngine* engine, QJSEngine*) {{")
    header.append(f"        return zud::ui::engine_global<{name}>(engine, {name}::kSlot);")
    header.append("    }")
    header.append("};")
    header.append("")

    # Source: constructor, bound properties, alias wiring.
    source.append(f"{name}::{name}(QObject* parent) : QObject(parent) {{")
    source.append(f"    setObjectName(QStringLiteral({c_string(name)}));")
    for prop in props:
        element = list_element(prop["type"])
        if element:
            source.append(f"    m_{prop['name']} = new {model_type(element, rows)}(this);")
            source.append(f"    m_{prop['name']}->setObjectName(QStringLiteral({c_string(prop['name'])}));")
    for prop in computed:
        for dep in prop["deps"]:
            if dep in prop_names and not list_element(
                    next(p for p in props if p["name"] == dep)["type"]):
                source.append(f"    connect(this, &{name}::{dep}Changed, this, &{name}::reevaluate_{prop['name']});")
    source.append("}")
    source.append("")
    for prop in computed:
        if not prop["pair"]:
            continue
        light, dark = prop["pair"]
        source.append(f"QColor {name}::compute_{prop['name']}() const {{")
        source.append(f"    return zud::ui::theme::scheme_colour(color_scheme(), {rgba_literal(light)},")
        source.append(f"                                         {rgba_literal(dark)});")
        source.append("}")
        source.append("")
    for prop in computed:
        pname = prop["name"]
        cpp_type, param = SCALARS[prop["type"]]
        source.append(f"void {name}::reevaluate_{pname}() {{")
        if prop["default"] == "settable":
            source.append(f"    if (m_{pname}_set) return;")
        source.append(f"    {cpp_type} now = compute_{pname}();")
        source.append(f"    if (now == m_{pname}_last) return;")
        source.append(f"    m_{pname}_last = now;")
        source.append(f"    emit {pname}Changed();")
        source.append("}")
        source.append("")
        if prop["default"] == "settable":
            source.append(f"void {name}::set_{pname}({param} value) {{")
            source.append(f"    {cpp_type} before = {pname}();")
            source.append(f"    m_{pname}_set = true;  // the binding is replaced for good")
            source.append(f"    m_{pname} = value;")
            source.append(f"    m_{pname}_last = value;")
            source.append(f"    if (before != value) emit {pname}Changed();")
            source.append("}")
            source.append("")
    source.append(f"QStringList {name}::callbacks_without_handler() const {{")
    source.append("    QStringList names;")
    for callback in glob["callbacks"]:
        source.append(f"    if (!m_cb_{callback['name']}.has_handler()) "
                      f"names.push_back(QStringLiteral({c_string(callback['name'])}));")
    source.append("    return names;")
    source.append("}")
    source.append("")
    source.append(f"void {name}::refresh_bindings() {{")
    for prop in computed:
        source.append(f"    reevaluate_{prop['name']}();")
    source.append("}")
    source.append("")
    for source_global in alias_sources:
        source.append(f"void {name}::bind_alias_source({source_global}* source) {{")
        source.append(f"    m_alias_{source_global} = source;")
        for alias in glob["aliases"]:
            if alias["global"] != source_global:
                continue
            if list_element(find_prop(globals_by_name, alias)["type"]):
                continue
            source.append(f"    connect(source, &{source_global}::{alias['target']}Changed, this, "
                          f"&{name}::{alias['name']}Changed);")
        source.append("}")
        source.append("")
    return header, source


def find_prop(globals_by_name, alias):
    target_global = globals_by_name.get(alias["global"])
    if target_global is None:
        raise TableError(f"alias target global {alias['global']} not found")
    for prop in target_global["properties"]:
        if prop["name"] == alias["target"]:
            return prop
    raise TableError(f"alias target {alias['global']}.{alias['target']} not found")


def gen_manifest(globals_list, rows):
    out = ["// Generated from src/ui/globals: the tables as data, for tests.", ""]
    out.append("struct GeneratedProperty { const char* global; const char* name; const char* type;")
    out.append("                           const char* default_value; const char* computed_from; };")
    out.append("struct GeneratedCallback { const char* global; const char* name; int arity; const char* result; };")
    out.append("struct GeneratedAlias { const char* global; const char* name; const char* target_global;")
    out.append("                        const char* target; };")
    out.append("struct GeneratedRowField { const char* row; const char* name; const char* type; };")
    out.append("")
    out.append("inline constexpr GeneratedProperty kGeneratedProperties[] = {")
    for glob in globals_list:
        for prop in glob["properties"]:
            if prop["pair"]:
                default = prop["default"]
            elif prop["deps"]:
                default = "bound"
            else:
                default = manifest_default(prop["type"], prop["default"])
            out.append(f"    {{{c_string(glob['name'])}, {c_string(prop['name'])}, {c_string(prop['type'])}, "
                       f"{c_string(default)}, {c_string(', '.join(prop['deps']))}}},")
    out.append("};")
    out.append("")
    out.append("inline constexpr GeneratedCallback kGeneratedCallbacks[] = {")
    for glob in globals_list:
        for callback in glob["callbacks"]:
            out.append(f"    {{{c_string(glob['name'])}, {c_string(callback['name'])}, {len(callback['args'])}, "
                       f"{c_string(callback['result'])}}},")
    out.append("};")
    out.append("")
    out.append("inline constexpr GeneratedAlias kGeneratedAliases[] = {")
    any_alias = False
    for glob in globals_list:
        for alias in glob["aliases"]:
            any_alias = True
            out.append(f"    {{{c_string(glob['name'])}, {c_string(alias['name'])}, "
                       f"{c_string(alias['global'])}, {c_string(alias['target'])}}},")
    if not any_alias:
        out.append('    {"", "", "", ""},')
    out.append("};")
    out.append("")
    out.append("inline constexpr GeneratedRowField kGeneratedRowFields[] = {")
    for row_name, fields in rows.items():
        for field in fields:
            out.append(f"    {{{c_string(row_name)}, {c_string(field['name'])}, {c_string(field['type'])}}},")
    out.append("};")
    out.append("")
    return out


# ---------------------------------------------------------------------------


def parse_ui_texts(path):
    """The names and kinds of the UiTexts properties, in the table's order."""
    try:
        with open(path, encoding="utf-8") as handle:
            table = json.load(handle)
    except (OSError, ValueError) as error:
        raise TableError(f"{path}: {error}")
    texts = []
    for prop in table.get("properties", []):
        name = prop.get("name", "")
        if not re.match(r"^[a-z][a-z0-9_]*$", name) or prop.get("kind") not in ("text", "list"):
            raise TableError(f"{path}: bad property {prop!r}")
        texts.append((name, prop["kind"] == "list"))
    if not texts:
        raise TableError(f"{path}: no properties")
    return texts


def gen_ui_texts(texts):
    """UiTextsProperties: a read-only property per text with its own change
    signal; the values sit in arrays indexed by the table position."""
    count = len(texts)
    header = [
        "// The properties of UiTexts, one per entry of UiTexts.json, in its order.",
        "class UiTextsProperties : public QObject {",
        "    Q_OBJECT",
    ]
    for name, is_list in texts:
        cpp_type = "QStringList" if is_list else "QString"
        header.append(f"    Q_PROPERTY({cpp_type} {name} READ {name} NOTIFY {name}Changed)")
    header += [
        "",
        "public:",
        f"    static constexpr std::size_t kCount = {count};",
        "    using QObject::QObject;",
        "",
    ]
    for index, (name, is_list) in enumerate(texts):
        if is_list:
            header.append(f"    QStringList {name}() const {{ return lists_[{index}]; }}")
        else:
            header.append(f"    QString {name}() const {{ return texts_[{index}]; }}")
    header += [
        "",
        "signals:",
    ]
    for name, _ in texts:
        header.append(f"    void {name}Changed();")
    header += [
        "",
        "protected:",
        "    // Emits the change signal of the property at that table position.",
        "    void notify_changed(std::size_t index);",
        "",
        f"    std::array<QString, {count}> texts_;",
        f"    std::array<QStringList, {count}> lists_;",
        "};",
        "",
    ]
    source = [
        "void UiTextsProperties::notify_changed(std::size_t index) {",
        "    switch (index) {",
    ]
    for index, (name, _) in enumerate(texts):
        source.append(f"    case {index}: emit {name}Changed(); break;")
    source += [
        "    default: break;",
        "    }",
        "}",
        "",
    ]
    return header, source


def write_if_changed(path, content):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            if handle.read() == content:
                return
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as handle:
        handle.write(content)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tables", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    rows = parse_rows(os.path.join(args.tables, "rows.table"))
    globals_list = []
    for file_name in sorted(os.listdir(args.tables)):
        if file_name.endswith(".table") and file_name != "rows.table":
            globals_list.append(parse_global(os.path.join(args.tables, file_name)))
    globals_list.sort(key=lambda g: g["slot"])
    slots = [g["slot"] for g in globals_list]
    if len(set(slots)) != len(slots):
        raise TableError(f"two globals share a slot: {slots}")
    globals_by_name = {g["name"]: g for g in globals_list}

    # Alias sources must be declared first.
    order = []
    visiting = set()

    def visit(glob):
        if glob["name"] in [g["name"] for g in order]:
            return
        if glob["name"] in visiting:
            raise TableError(f"alias cycle at {glob['name']}")
        visiting.add(glob["name"])
        for alias in glob["aliases"]:
            visit(globals_by_name[alias["global"]])
        order.append(glob)

    for glob in globals_list:
        visit(glob)

    header = [
        "// Generated by tools/gen_globals.py from src/ui/globals - do not edit.",
        "#pragma once",
        "",
        "#include <QAbstractItemModel>",
        "#include <QByteArray>",
        "#include <QColor>",
        "#include <QHash>",
        "#include <QList>",
        "#include <QObject>",
        "#include <QString>",
        "#include <QStringList>",
        "#include <QVariant>",
        "#include <QVariantMap>",
        "#include <QtQml/qqml.h>",
        "#include <array>",
        "#include <cstddef>",
        "#include <functional>",
        "#include <utility>",
        "",
        '#include "ui/runtime/callback.h"',
        '#include "ui/runtime/engine_global.h"',
        '#include "ui/runtime/list_model.h"',
        '#include "ui/runtime/ui_date.h"',
        "",
        "namespace zud::ui::globals {",
        "",
    ]
    source = [
        "// Generated by tools/gen_globals.py from src/ui/globals - do not edit.",
        '#include "globals_generated.h"',
        '#include "ui/theme.h"',
        "",
        "namespace zud::ui::globals {",
        "",
    ]
    row_header, row_source = gen_rows(rows)
    header += row_header
    source += row_source
    header.append("}  // namespace zud::ui::globals")
    header.append("")
    header += gen_row_traits(rows)
    header.append("namespace zud::ui::globals {")
    header.append("")
    for glob in order:
        glob_header, glob_source = gen_global(glob, rows, globals_by_name)
        header += glob_header
        source += glob_source
    texts_header, texts_source = gen_ui_texts(parse_ui_texts(os.path.join(args.tables, "UiTexts.json")))
    header += texts_header
    source += texts_source
    header.append("}  // namespace zud::ui::globals")
    header.append("")
    source.append("}  // namespace zud::ui::globals")
    source.append("")

    os.makedirs(args.out, exist_ok=True)
    write_if_changed(os.path.join(args.out, "globals_generated.h"), "\n".join(header))
    write_if_changed(os.path.join(args.out, "globals_generated.cpp"), "\n".join(source))
    write_if_changed(os.path.join(args.out, "globals_manifest.inc"),
                     "\n".join(gen_manifest(globals_list, rows)))


if __name__ == "__main__":
    try:
        main()
    except TableError as error:
        print(f"gen_globals: {error}", file=sys.stderr)
        sys.exit(1)
