#!/usr/bin/python3
# A GTK text field for the paste test: one window titled "paste target"
# with a multi-line field; every change writes the field's whole text to
# the file named on the command line.
#
#   python3 xpaste_field.py OUT
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

out = sys.argv[1]


def changed(buffer):
    text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    with open(out + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    # Whole or not at all: the test never reads half a write.
    import os
    os.replace(out + ".part", out)


window = Gtk.Window(title="paste target")
window.set_default_size(400, 200)
window.connect("destroy", Gtk.main_quit)
view = Gtk.TextView()
view.get_buffer().connect("changed", changed)
window.add(view)
window.show_all()
Gtk.main()
