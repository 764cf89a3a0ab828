#!/usr/bin/python3
# How quickly a program's window answers, as a screen reader meets it: for
# SECONDS, asks the application of that name on the accessibility bus of the
# session for its windows every 50 ms (the program answers on its GUI thread,
# so a window that waits on something answers late, or not at all) and
# prints how many answers came, the median and the longest time to answer.
# Fails when a question went unanswered for 5 s.
#   atspi_answers.py APPLICATION SECONDS
import statistics
import sys
import time
import dbus

session = dbus.SessionBus()
address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(address)
ACC = "org.a11y.atspi.Accessible"
PROPS = "org.freedesktop.DBus.Properties"

root = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", introspect=False)
app = None
for service, path in root.GetChildren(dbus_interface=ACC):
    candidate = bus.get_object(service, path, introspect=False)
    if candidate.Get(ACC, "Name", dbus_interface=PROPS) == sys.argv[1]:
        app = candidate
if app is None:
    sys.exit(f"no application {sys.argv[1]} on the accessibility bus")

times = []
end = time.monotonic() + float(sys.argv[2])
while time.monotonic() < end:
    started = time.monotonic()
    try:
        app.GetChildren(dbus_interface=ACC, timeout=5)
    except dbus.exceptions.DBusException as error:
        sys.exit(f"the window did not answer within 5 s: {error}")
    times.append((time.monotonic() - started) * 1000)
    time.sleep(0.05)
print(f"{len(times)} answers, median {statistics.median(times):.1f} ms, longest {max(times):.1f} ms")
