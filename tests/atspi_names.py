#!/usr/bin/python3
# What a screen reader finds in a program: prints "role<TAB>name" of every
# accessible object of the applications of that name on the accessibility
# bus of the session, one per line; for an object with text of its own
# (a text area), a third column with its text, its line breaks
# shown as " ⏎ ".
#   atspi_names.py APPLICATION
import sys
import dbus

session = dbus.SessionBus()
address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(address)
ACC = "org.a11y.atspi.Accessible"
TEXT = "org.a11y.atspi.Text"
PROPS = "org.freedesktop.DBus.Properties"

def walk(service, path, depth=0):
    if depth > 40:
        return
    obj = bus.get_object(service, path, introspect=False)
    name = obj.Get(ACC, "Name", dbus_interface=PROPS)
    role = obj.GetRoleName(dbus_interface=ACC)
    line = f"{role}\t{name}"
    if TEXT in obj.GetInterfaces(dbus_interface=ACC):
        text = obj.GetText(0, -1, dbus_interface=TEXT)
        line += "\t" + text.replace("\n", " ⏎ ")
    print(line)
    for child_service, child_path in obj.GetChildren(dbus_interface=ACC):
        walk(child_service, child_path, depth + 1)

root = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", introspect=False)
for service, path in root.GetChildren(dbus_interface=ACC):
    app = bus.get_object(service, path, introspect=False)
    if app.Get(ACC, "Name", dbus_interface=PROPS) == sys.argv[1]:
        walk(service, path)
