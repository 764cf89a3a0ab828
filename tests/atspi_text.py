#!/usr/bin/python3
# What a screen reader reads of the text area of a window, through the
# accessibility bus of the session (AT-SPI), as a screen reader asks for it.
#   atspi_text.py APPLICATION WINDOW count      the characters it counts
#   atspi_text.py APPLICATION WINDOW all       the whole text, in one request
#   atspi_text.py APPLICATION WINDOW range FROM TO
#                                              the text from offset FROM to TO
#   atspi_text.py APPLICATION WINDOW insert AT TEXT
#                                              TEXT put in at offset AT, its
#                                              length told in characters
#   atspi_text.py APPLICATION WINDOW lines FROM TO
#                                              the lines on screen from
#                                              offset FROM on, one request
#                                              each, until TO
import sys
import dbus

ACC = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
PROPS = "org.freedesktop.DBus.Properties"
LINE_START = 5  # ATSPI_TEXT_BOUNDARY_LINE_START

session = dbus.SessionBus()
address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(address)


def text_area(service, path, in_window, depth=0):
    if depth > 40:
        return None
    obj = bus.get_object(service, path, introspect=False)
    role = obj.GetRoleName(dbus_interface=ACC)
    name = obj.Get(ACC, "Name", dbus_interface=PROPS)
    # A top-level window is named after its title.
    in_window = in_window or name == sys.argv[2]
    if in_window and role == "text":
        return obj
    for child_service, child_path in obj.GetChildren(dbus_interface=ACC):
        found = text_area(child_service, child_path, in_window, depth + 1)
        if found is not None:
            return found
    return None


def find():
    root = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", introspect=False)
    for service, path in root.GetChildren(dbus_interface=ACC):
        app = bus.get_object(service, path, introspect=False)
        if app.Get(ACC, "Name", dbus_interface=PROPS) == sys.argv[1]:
            found = text_area(service, path, False)
            if found is not None:
                return found
    sys.exit("no text area in a window named " + sys.argv[2])


area = find()
what = sys.argv[3]
out = open(sys.stdout.fileno(), "w", encoding="utf-8", newline="", closefd=False)
if what == "count":
    out.write("%d\n" % area.Get(TEXT, "CharacterCount", dbus_interface=PROPS))
elif what == "all":
    out.write(str(area.GetText(0, -1, dbus_interface=TEXT)))
elif what == "insert":
    text = sys.argv[5]
    area.InsertText(int(sys.argv[4]), text, len(text), dbus_interface="org.a11y.atspi.EditableText")
elif what == "range":
    out.write(str(area.GetText(int(sys.argv[4]), int(sys.argv[5]), dbus_interface=TEXT)))
elif what == "lines":
    offset, end = int(sys.argv[4]), int(sys.argv[5])
    while offset < end:
        text, start, stop = area.GetTextAtOffset(offset, LINE_START, dbus_interface=TEXT)
        if start != offset or stop <= offset:
            sys.exit("the line at %d is %d to %d" % (offset, start, stop))
        out.write(str(text))
        offset = stop
