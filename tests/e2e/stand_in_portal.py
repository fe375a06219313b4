"""A stand-in desktop portal for the tests' private session bus: answers the Settings
interface's Read for the colour scheme and emits SettingChanged when told to on stdin
("set N" sets color-scheme to N)."""

import sys
import threading

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>"""

PATH = "/org/freedesktop/portal/desktop"
state = {"scheme": int(sys.argv[1]) if len(sys.argv) > 1 else 0, "connection": None}


def on_call(connection, sender, path, interface, method, parameters, invocation):
    namespace, key = parameters.unpack()
    if (namespace, key) == ("org.freedesktop.appearance", "color-scheme"):
        value = GLib.Variant("v", GLib.Variant("u", state["scheme"]))
        invocation.return_value(GLib.Variant("(v)", (value,)))
    else:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")


def on_bus(connection, name):
    state["connection"] = connection
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    connection.register_object(PATH, info, on_call, None, None)


def on_name(connection, name):
    print("ready", flush=True)


def emit(scheme):
    state["scheme"] = scheme
    state["connection"].emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                                    GLib.Variant("(ssv)", ("org.freedesktop.appearance", "color-scheme",
                                                          GLib.Variant("u", scheme))))
    return False


def read_commands(loop):
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ["set"]:
            GLib.idle_add(emit, int(words[1]))
    GLib.idle_add(loop.quit)


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, None)
threading.Thread(target=read_commands, args=(loop,), daemon=True).start()
loop.run()
