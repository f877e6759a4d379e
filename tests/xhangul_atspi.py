#!/usr/bin/env python3
"""Looks at the program's window over the accessibility bus (for the
real-input-method tests).

  xhangul_atspi.py PID where NAME   centre of the control named NAME: "X Y"
  xhangul_atspi.py PID text NAME    the text of the control named NAME
  xhangul_atspi.py PID left NAME    a point inside the control at its left edge
  xhangul_atspi.py PID focused NAME exit code 0 when the control has the focus
  xhangul_atspi.py PID cell ROW     centre of the first cell of a grid row
  xhangul_atspi.py PID state K=NAME... "K=TEXT;" for each control, then "rows=N;"
  xhangul_atspi.py PID rows         the number of rows in the grid
  xhangul_atspi.py PID dump         every named control with its role

Positions are on the screen.
Controls are matched by their accessible name, blanks at the ends ignored;
labels are passed over.
Exits 1 when the program or the control is not (yet) there.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def walk(node, depth=0):
    # Hidden parts (closed lists, other tab pages) are passed over.
    if node is None or depth > 40:
        return
    try:
        if depth > 1 and not node.get_state_set().contains(Atspi.StateType.SHOWING):
            return
        yield node
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        yield from walk(child, depth + 1)


INDEX = {}
WALK = None


def find(app, name):
    # One walk through the window per run, only as far as needed; a label
    # names its buddy: the control is wanted, not the label.
    global WALK
    if WALK is None:
        WALK = walk(app)
    while name not in INDEX:
        node = next(WALK, None)
        if node is None:
            return None
        try:
            if node.get_role() == Atspi.Role.LABEL:
                continue
            key = (node.get_name() or "").strip()
            if key and key not in INDEX:
                INDEX[key] = node
        except gi.repository.GLib.Error:
            continue
    return INDEX[name]


def centre(node):
    r = node.get_extents(Atspi.CoordType.SCREEN)
    if r.width <= 0 or r.height <= 0:
        return None
    return "%d %d" % (r.x + r.width // 2, r.y + r.height // 2)


def main(argv):
    pid, what = int(argv[1]), argv[2]
    # A program that has just ended may still be listed: do not wait long
    # for its answer.
    Atspi.set_timeout(3000, 10000)
    app = application(pid)
    if app is None:
        return 1
    if what == "dump":
        for node in walk(app):
            try:
                n = node.get_name()
                if n:
                    st = node.get_state_set()
                    print(node.get_role_name(), repr(n), centre(node),
                          "focused" if st.contains(Atspi.StateType.FOCUSED) else "")
            except gi.repository.GLib.Error:
                pass
        return 0
    if what == "cell":
        grid = find(app, "정보 목록")
        table = grid.get_table_iface() if grid else None
        if table is None:
            return 1
        cell = table.get_accessible_at(int(argv[3]), 0)
        where = centre(cell) if cell else None
        if where is None:
            return 1
        print(where)
        return 0
    if what == "state":
        # NAME=TEXT; for every name given, then rows=N; (line ends and
        # tabs shown as ¶ and →)
        out = ""
        for arg in argv[3:]:
            key, name = arg.split("=", 1)
            node = find(app, name)
            text = node.get_text_iface() if node else None
            value = text.get_text(0, text.get_character_count()) if text else "?"
            value = value.replace("\r", "").replace("\n", "¶").replace("\t", "→")
            out += "%s=%s;" % (key, value)
        grid = find(app, "정보 목록")
        table = grid.get_table_iface() if grid else None
        out += "rows=%s;" % (table.get_n_rows() if table else "?")
        print(out)
        return 0
    if what == "rows":
        grid = find(app, "정보 목록")
        table = grid.get_table_iface() if grid else None
        if table is None:
            return 1
        print(table.get_n_rows())
        return 0
    node = find(app, argv[3])
    if node is None:
        return 1
    if what == "focused":
        return 0 if node.get_state_set().contains(Atspi.StateType.FOCUSED) else 1
    if what == "left":
        r = node.get_extents(Atspi.CoordType.SCREEN)
        if r.width <= 0:
            return 1
        print("%d %d" % (r.x + 3, r.y + r.height // 2))
        return 0
    if what == "where":
        where = centre(node)
        if where is None:
            return 1
        print(where)
        return 0
    if what == "text":
        text = node.get_text_iface()
        if text is None:
            return 1
        print(text.get_text(0, text.get_character_count()))
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
