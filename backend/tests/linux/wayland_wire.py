"""The Wayland wire format that the test helpers beside this file speak by hand."""
import struct


def message(obj, opcode, payload=b""):
    return struct.pack("=II", obj, (8 + len(payload)) << 16 | opcode) + payload


def string(text):
    raw = text.encode() + b"\0"
    return struct.pack("=I", len(raw)) + raw + b"\0" * (-len(raw) % 4)


def read_string(args, at):
    """The string at offset `at` of a message's arguments, and the offset after it."""
    size = struct.unpack_from("=I", args, at)[0]
    return args[at + 4:at + 4 + size - 1].decode(), at + 4 + size + (-size % 4)
