#!/usr/bin/env python3
"""Writes the seed inputs of the netcode fuzz targets (corpus/<target>/): well-formed traffic that
the fuzzer then mutates. Run it again after a change to the framing in docs/PROTOCOL.md."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def message(kind, body):
    return bytes([kind]) + varint(len(body)) + body


def fnv1a(text):
    h = 2166136261
    for b in text.encode():
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def f32(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v)


def string(text):
    if text is None:
        return b"\x00"
    units = text.encode("utf-16-le")
    return b"\x01" + u32(len(units) // 2) + units


def u64s(values):
    return b"\x01" + i32(len(values)) + b"".join(struct.pack("<Q", v) for v in values)


def item(kind, behaviour, body):
    # kind in the top two bits (0 values, 1 list, 2 call), behaviour below
    return bytes([(kind << 6) | behaviour]) + varint(len(body)) + body


def call_item(behaviour, rpc, args):
    # 255: the call id follows instead of a learned index
    return item(2, behaviour, b"\xff" + u32(rpc) + args)


def record(obj, *items, previous=0):
    delta = obj - previous
    zigzag = (delta << 1) if delta >= 0 else ((-delta) << 1) - 1
    return varint(zigzag) + bytes([len(items)]) + b"".join(items)


def call(kind, obj, behaviour, rpc, args):
    return message(kind, record(obj, call_item(behaviour, rpc, args)))


def head_call(index, args):
    # a call on behaviour 0 with its learned index in the item's first byte
    return bytes([0xC0 | index]) + varint(len(args)) + args


def call_index(index, rpc):
    return message(CALL_INDEX, bytes([index]) + u32(rpc))


def packets(mode, *items):
    data = bytearray([mode])
    for p in items:
        data += struct.pack("<H", len(p)) + p
    return bytes(data)


UPDATE, SERVER_RPC, CALL_INDEX = 7, 8, 9
CLIENT_RPC = UPDATE
VERSION = 4
PLAYER = 2  # the fuzz client's player object

server = {
    "launch": packets(1, call(SERVER_RPC, PLAYER, 0, 2041307000, f32(0.6, 0.8, 0, -25, -11, 0) + i32(0) + i32(0))),
    "launch_bad_type": packets(1, call(SERVER_RPC, PLAYER, 0, 2041307000, f32(1, 0, 0, 0, 0, 0) + i32(3) + i32(9))),
    "move_say_rank": packets(
        1,
        call(SERVER_RPC, PLAYER, 0, 2102184275, f32(-24.5, -11, 0)),
        call(SERVER_RPC, PLAYER, 0, 11, string("加速")),
        call(SERVER_RPC, PLAYER, 0, 12, u64s([5, 1, 3])),
        call(SERVER_RPC, PLAYER, 0, 13, b"\x01\x02" + struct.pack("<hB", 300, 2)),
    ),
    "spawn_despawn": packets(
        1,
        call(SERVER_RPC, PLAYER, 0, 14, i32(7)) + call(SERVER_RPC, PLAYER, 0, 14, i32(-3)),
        call(SERVER_RPC, PLAYER, 0, 14, i32(-1)),
    ),
    "learned_index": packets(
        1,
        call_index(0, 2102184275) + message(SERVER_RPC, record(PLAYER, head_call(0, f32(1, 2, 3)))),
        message(SERVER_RPC, record(PLAYER, head_call(0, f32(4, 5, 6)), item(2, 0, b"\x00" + f32(7, 8, 9)))),
    ),
    "not_owner": packets(1, call(SERVER_RPC, 1, 0, 2102184275, f32(1, 2, 3))),
    "connect_request": packets(2, message(1, u32(VERSION) + varint(2) + b"\x01\x01")),
    # resume token (tag 1), display name (3), spectator (4), a member of a later layout (200)
    "connect_request_members": packets(
        2,
        message(
            1,
            u32(VERSION) + varint(0) + b"\x01" + varint(16) + bytes(range(16)) + b"\x03" + varint(4) + b"Rock"
            + b"\x04" + varint(1) + b"\x01" + b"\xc8" + varint(2) + b"\x00\x00",
        ),
    ),
    "connect_then_call": packets(
        2, message(1, u32(VERSION) + varint(1) + b"\x01"), call(SERVER_RPC, PLAYER, 0, 2102184275, f32(1, 2, 3))
    ),
}

THING = fnv1a("fuzz_thing")
PLAYER_TEMPLATE = fnv1a("fuzz_player")


def target_state(energy=40, marks=b""):
    return (
        i32(energy) + f32(0, 0, 0) + f32(0) + b"\x03" + b"\x00" + f32(0, 0) + struct.pack("<hB", 0, 0)
        + varint(len(marks)) + marks
    )


def spawn(obj, template, owner, flags, states, pos=(0, 0, 0)):
    body = varint(obj) + u32(template) + varint(owner) + bytes([flags]) + f32(*pos) + f32(0) + bytes([len(states)])
    for s in states:
        body += varint(len(s)) + s
    return message(5, body)


client = {
    "sync": packets(
        1,
        spawn(1, THING, 0, 0, [target_state(40, b"\x00\x01\x02"), i32(5)]),
        spawn(2, PLAYER_TEMPLATE, 3, 1, [target_state()], (4, 5, 0)),
        message(4, b""),
    ),
    "changes": packets(
        1,
        spawn(1, THING, 0, 0, [target_state(40, b"\x00\x01\x02"), i32(5)]),
        message(UPDATE, record(1, item(0, 0, varint(0b101) + i32(20) + f32(1.5)))),
        message(UPDATE, record(1, item(1, 0, b"\x07" + b"\x04" + varint(1) + b"\x09" + b"\x01" + varint(0) + b"\x08"))),
        message(UPDATE, record(1, item(1, 0, b"\x07" + b"\x06" + varint(2) + varint(0) + b"\x05" + varint(2) + b"\x06"))
                + message(UPDATE, record(1, item(1, 0, b"\x07" + b"\x05"), item(0, 1, varint(1) + i32(4))))),
        call(CLIENT_RPC, 1, 0, 1706482460, f32(1.5, -2, 0, 3, 4)),
        call_index(0, 3594074918) + message(UPDATE, record(1, head_call(0, string("额外球呀")))),
        call(CLIENT_RPC, 1, 1, 2399913524, b""),
        message(6, varint(1)),
    ),
    "pooled": packets(
        1,
        spawn(2, PLAYER_TEMPLATE, 3, 1, [target_state()]),
        message(6, varint(2)),
        spawn(3, PLAYER_TEMPLATE, 0, 0, [target_state(7)]),
    ),
    "refused": packets(0, message(3, string("match is full"))),
}

for name, seeds in (("netcode_server_receive_fuzz", server), ("netcode_client_receive_fuzz", client)):
    folder = os.path.join(HERE, "corpus", name)
    os.makedirs(folder, exist_ok=True)
    for seed, data in seeds.items():
        with open(os.path.join(folder, seed), "wb") as f:
            f.write(data)

guard = os.path.join(HERE, "corpus", "netcode_enet_guard_fuzz")
os.makedirs(guard, exist_ok=True)
fragment = bytes([0x88, 0x00]) + struct.pack(">HHHIIII", 5, 5, 8, 3, 0, 1200, 0) + b"\xab" * 8
with open(os.path.join(guard, "fragment"), "wb") as f:
    f.write(bytes([0x80, 0x01, 0x12, 0x34]) + fragment)
with open(os.path.join(guard, "reliable"), "wb") as f:
    f.write(bytes([0x80, 0x01, 0x12, 0x34, 0x86, 0x00]) + struct.pack(">HH", 1, 4) + b"abcd")
