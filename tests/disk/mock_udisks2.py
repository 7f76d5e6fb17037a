#!/usr/bin/python3
"""A stand-in for udisks2 on a private bus: the Manager's ResolveDevice and
each block device's OpenForBackup, with polkit's answer chosen per device.

    mock_udisks2.py ADDRESS CALL_LOG DEVICE=IMAGE:ANSWER...

ANSWER is "grant" (a read-only descriptor of IMAGE), "refuse" (polkit said no
after asking) or "dismiss" (the password dialog was closed). Every
OpenForBackup call is appended to CALL_LOG as "DEVICE options", so a test can
count how often polkit would have asked. Prints "ready" once the name is
owned.
"""
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

SERVICE = "org.freedesktop.UDisks2"
BLOCK = "org.freedesktop.UDisks2.Block"
MANAGER = "org.freedesktop.UDisks2.Manager"


class NotAuthorized(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"


class Dismissed(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed"


class Block(dbus.service.Object):
    def __init__(self, bus, path, device, image, answer, log):
        super().__init__(bus, path)
        self.device, self.image, self.answer, self.log = device, image, answer, log

    @dbus.service.method(BLOCK, in_signature="a{sv}", out_signature="h")
    def OpenForBackup(self, options):
        with open(self.log, "a") as f:
            f.write("%s %s\n" % (self.device, sorted(options.keys())))
        if self.answer == "refuse":
            raise NotAuthorized("Not authorized to perform operation")
        if self.answer == "dismiss":
            raise Dismissed("The authentication dialog was dismissed")
        fd = os.open(self.image, os.O_RDONLY)
        try:
            return dbus.types.UnixFd(fd)
        finally:
            os.close(fd)


class Manager(dbus.service.Object):
    def __init__(self, bus, objects):
        super().__init__(bus, "/org/freedesktop/UDisks2/Manager")
        self.objects = objects

    @dbus.service.method(MANAGER, in_signature="a{sv}a{sv}", out_signature="ao")
    def ResolveDevice(self, devspec, options):
        path = str(devspec.get("path", ""))
        return dbus.Array([self.objects[path]] if path in self.objects else [], signature="o")


def main():
    address, log = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(address)
    objects, keep = {}, []
    for spec in sys.argv[3:]:
        device, rest = spec.split("=", 1)
        image, answer = rest.rsplit(":", 1)
        # udisks2 escapes a device name's other characters as _XX.
        name = "".join(c if c.isalnum() or c == "_" else "_%02x" % ord(c) for c in os.path.basename(device))
        path = "/org/freedesktop/UDisks2/block_devices/" + name
        objects[device] = path
        keep.append(Block(bus, path, device, image, answer, log))
    keep.append(Manager(bus, objects))
    name = dbus.service.BusName(SERVICE, bus)  # noqa: F841 (held while the loop runs)
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
