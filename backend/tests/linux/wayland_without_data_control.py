#!/usr/bin/env python3
"""A Wayland compositor that offers a seat but no data-control, as GNOME's does.

It speaks just enough of the wire protocol for a client to list the globals: answers
wl_display.get_registry with one wl_seat global and wl_display.sync with done, and
ignores every other request. Usage: wayland_without_data_control.py SOCKET_PATH
"""
import os
import selectors
import socket
import struct
import sys

from wayland_wire import message, string


def handle(conn, buffer):
    """Answers every whole request in the buffer; returns the rest."""
    while len(buffer) >= 8:
        obj, word = struct.unpack_from("=II", buffer)
        size, opcode = word >> 16, word & 0xFFFF
        if size < 8 or len(buffer) < size:
            break
        args = buffer[8:size]
        buffer = buffer[size:]
        if obj != 1:
            continue  # requests on the registry or the seat need no answer here
        new_id = struct.unpack_from("=I", args)[0]
        if opcode == 1:  # get_registry
            conn.sendall(message(new_id, 0, struct.pack("=I", 1) + string("wl_seat") +
                                 struct.pack("=I", 7)))
        elif opcode == 0:  # sync
            conn.sendall(message(new_id, 0, struct.pack("=I", 0)) +
                         message(1, 1, struct.pack("=I", new_id)))
    return buffer


def main():
    path = sys.argv[1]
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen()
    sel = selectors.DefaultSelector()
    sel.register(server, selectors.EVENT_READ)
    pending = {}
    while True:
        for key, _ in sel.select():
            if key.fileobj is server:
                conn, _ = server.accept()
                pending[conn] = b""
                sel.register(conn, selectors.EVENT_READ)
                continue
            conn = key.fileobj
            try:
                data = conn.recv(65536)
            except OSError:
                data = b""
            if not data:
                sel.unregister(conn)
                conn.close()
                del pending[conn]
                continue
            try:
                pending[conn] = handle(conn, pending[conn] + data)
            except OSError:
                pending[conn] = b""  # the client left; its hang-up comes next


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        os._exit(0)
