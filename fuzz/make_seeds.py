#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are well-formed requests and values for the directory that each
target seeds, so that the fuzzer starts from inputs that reach every verb.
Run it again after changing a seed; the files are kept in the repository.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i32(v):
    return struct.pack("<i", v)


def u32(v):
    return struct.pack("<I", v)


def guid(seed):
    return bytes((seed + i) & 0xFF for i in range(16))


def uni(text):
    """A UnicodeString field: the byte count, then the units with the terminator."""
    raw = (text + "\0").encode("utf-16-le")
    return u32(len(raw)) + raw


def request(verb, payload, version=1):
    return i32(verb) + i32(version) + i32(len(payload)) + payload


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def idbroker():
    u1, u2, g1, remote = guid(1), guid(17), guid(33), guid(49)
    seeds = {
        "v0_guid_to_dn": request(0, u1),
        "v0_remote": request(0, remote),
        "v1_dn_to_guid": request(1, i32(0) + uni("CN=u1.O=org")),
        "v1_root": request(1, i32(7) + uni(".[Root]")),
        "v1_tree": request(1, i32(1) + uni("T1")),
        "v2_level": request(2, u32(2) + u1 + g1 + guid(200)),
        "v2_empty_list": request(2, u32(0) + u1),
        "v3_sev": request(3, uni("CN=u1.O=org")),
        "v3_sev_u2": request(3, uni("CN=u2.O=org.T1.")),
        "v4_uid_to_guid": request(4, u32(500)),
        "v4_server_uid": request(4, u32(600)),
        "v5_guid_to_uid": request(5, u1),
        "v5_uid_zero": request(5, u2),
        "v6_tree": request(6, u32(0)),
        "bad_header": i32(6) + i32(1) + i32(100) + u32(0),
    }
    for name, data in seeds.items():
        write("idbroker", name, data)


def codec():
    # plan (2 bits a field: 0 Int32, 1 Data, 2 UnicodeString, 3 bounded writes), then fields
    write("codec", "int_data_string", u32(0b100100) + i32(5) + u32(3) + b"abc" + uni("T1"))
    write("codec", "strings", u32(0b1010) + uni("CN=u1") + uni(""))
    write("codec", "bounded_writes", u32(0xFF) + bytes([4, 0, 11, 7, 3, 3, 8, 4]))
    write("codec", "short_count", u32(0b01) + u32(100) + b"xy")


def mirk():
    dn = b"cn=u1,o=org\0"
    write("mirk", "report", request(0, u32(500) + u32(len(dn)) + dn))
    write("mirk", "server_uid", request(0, u32(600) + u32(len(dn)) + dn))
    write("mirk", "unknown_uid", request(0, u32(1234) + u32(13) + b"cn=new,o=org\0"))
    write("mirk", "no_terminator", request(0, u32(77) + u32(5) + b"cn=u1"))


def confvalues():
    def val(text):
        return text.encode("utf-16-le")
    sep = b"\xff\xff"
    # flags (1 update, 2 delete), key length, key, values
    write("confvalues", "found", bytes([0, 3]) + b"key" + val("key=1") + sep + val("other=2"))
    write("confvalues", "update_delete", bytes([3, 2]) + b"ab" + val("ab==x") + sep + val("abc=1"))
    write("confvalues", "empty_value", bytes([2, 1]) + b"k" + val("k="))
    write("confvalues", "long", bytes([1, 4]) + b"long" + val("long=" + "v" * 600))


def volumes():
    server = ".CN=SRV1.O=org.T1.".encode("utf-16-le")
    write("volumename", "vol1", b"vol1\0" + server)
    write("volumename", "long_name", b"v" * 300 + b"\0" + server)
    write("volumename", "no_server", b"VOL\0")
    write("mountpoint", "root", b"/")
    write("mountpoint", "tmp", b"/tmp/zarv")
    write("mountpoint", "latin1", b"/mnt/\xe9t\xe9")


if __name__ == "__main__":
    idbroker()
    codec()
    mirk()
    confvalues()
    volumes()
