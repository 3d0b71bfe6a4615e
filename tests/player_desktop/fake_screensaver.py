#!/usr/bin/python3
# A stand-in for the desktop's screen saver on a private session bus: it takes
# inhibits as the real services do (a cookie per Inhibit, dropped by UnInhibit
# or when the caller leaves the bus) and tells a test how many are held
# (Inhibitors: one "cookie sender" text per inhibit).
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit">
      <arg name="application" type="s" direction="in"/>
      <arg name="reason" type="s" direction="in"/>
      <arg name="cookie" type="u" direction="out"/>
    </method>
    <method name="UnInhibit"><arg name="cookie" type="u" direction="in"/></method>
    <method name="Inhibitors"><arg name="held" type="as" direction="out"/></method>
  </interface>
</node>
"""

held = {}  # cookie -> sender
next_cookie = [1]


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "Inhibit":
        cookie = next_cookie[0]
        next_cookie[0] += 1
        held[cookie] = sender
        invocation.return_value(GLib.Variant("(u)", (cookie,)))
    elif method == "UnInhibit":
        (cookie,) = params.unpack()
        held.pop(cookie, None)
        invocation.return_value(None)
    elif method == "Inhibitors":
        invocation.return_value(GLib.Variant("(as)", (["%d %s" % (c, s) for c, s in sorted(held.items())],)))


def on_owner_changed(conn, sender, path, iface, signal, params):
    name, old, new = params.unpack()
    if name.startswith(":") and not new:
        for cookie in [c for c, s in held.items() if s == name]:
            del held[cookie]


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object("/org/freedesktop/ScreenSaver", info.interfaces[0], on_call, None, None)
    conn.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                          "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, on_owner_changed)


def on_name(conn, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.ScreenSaver", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *a: sys.exit(1))
GLib.MainLoop().run()
