#!/usr/bin/env python3
"""Gives a headless wlroots compositor's seat a pointer, as plugging in a mouse would.

A seat without a pointer device offers its clients no wl_pointer, so the compositor's own
cursor commands (swaymsg seat ... cursor) reach nobody. This client makes one virtual pointer
through zwlr_virtual_pointer_manager_v1, prints "ready" once the compositor has it, and keeps
it until the connection ends or the process is stopped.
Usage: virtual_pointer.py SOCKET_PATH
"""
import socket
import struct
import sys

from wayland_wire import message, read_string, string


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""

    def events(self):
        """Yields (object, opcode, args) for every event, reading as needed."""
        while True:
            while len(self.buffer) >= 8:
                obj, word = struct.unpack_from("=II", self.buffer)
                size, opcode = word >> 16, word & 0xFFFF
                if len(self.buffer) < size:
                    break
                args = self.buffer[8:size]
                self.buffer = self.buffer[size:]
                if obj == 1 and opcode == 0:  # wl_display.error
                    code = struct.unpack_from("=I", args, 4)[0]
                    sys.exit("compositor error %d: %s" % (code, read_string(args, 8)[0]))
                yield obj, opcode, args
            data = self.sock.recv(65536)
            if not data:
                return
            self.buffer += data

    def roundtrip(self, callback_id, on_event=lambda obj, opcode, args: None):
        """Sends wl_display.sync and hands every event before its done to on_event."""
        self.sock.sendall(message(1, 0, struct.pack("=I", callback_id)))
        for obj, opcode, args in self.events():
            if obj == callback_id and opcode == 0:
                return
            on_event(obj, opcode, args)
        sys.exit("the compositor closed the connection")


def main():
    conn = Connection(sys.argv[1])
    registry, manager, pointer = 2, 4, 5
    conn.sock.sendall(message(1, 1, struct.pack("=I", registry)))  # get_registry
    found = {}

    def global_event(obj, opcode, args):
        if obj == registry and opcode == 0:
            name = struct.unpack_from("=I", args)[0]
            interface, at = read_string(args, 4)
            found[interface] = (name, struct.unpack_from("=I", args, at)[0])

    conn.roundtrip(3, global_event)
    wanted = "zwlr_virtual_pointer_manager_v1"
    if wanted not in found:
        sys.exit("the compositor has no " + wanted)
    name, _ = found[wanted]
    # wl_registry.bind at version 1, then create_virtual_pointer on the default seat.
    conn.sock.sendall(
        message(registry, 0, struct.pack("=I", name) + string(wanted) + struct.pack("=II", 1, manager)) +
        message(manager, 0, struct.pack("=II", 0, pointer)))
    conn.roundtrip(6)
    print("ready", flush=True)
    for _ in conn.events():
        pass


if __name__ == "__main__":
    main()
