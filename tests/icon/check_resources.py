#!/usr/bin/env python3
"""Checks a stub's resource section: one icon group, id 1, language 1033,
holding a 16-colour 32x32 and a 16-colour 16x16 image, and nothing else.

    check_resources.py STUB.exe...
"""
import struct
import sys

RT_ICON, RT_GROUP_ICON = 3, 14


def sections(data):
    e_lfanew = struct.unpack_from("<I", data, 60)[0]
    count = struct.unpack_from("<H", data, e_lfanew + 6)[0]
    opt_size = struct.unpack_from("<H", data, e_lfanew + 20)[0]
    opt = e_lfanew + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    directories = opt + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    table = opt + opt_size
    out = []
    for i in range(count):
        h = table + 40 * i
        vsize, rva, raw_size, raw_ptr = struct.unpack_from("<IIII", data, h + 8)
        out.append((rva, max(vsize, raw_size), raw_ptr))
    return rsrc_rva, rsrc_size, out


def to_offset(rva, table):
    for start, size, raw in table:
        if start <= rva < start + size:
            return rva - start + raw
    raise ValueError("RVA %#x outside every section" % rva)


def read_tree(data, base, offset, depth=0):
    """{id: subtree or (data_rva, size)} of one directory level."""
    named, ids = struct.unpack_from("<HH", data, base + offset + 12)
    tree = {}
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
        key = ("name", name & 0x7FFFFFFF) if name & 0x80000000 else name
        if target & 0x80000000:
            tree[key] = read_tree(data, base, target & 0x7FFFFFFF, depth + 1)
        else:
            rva, size = struct.unpack_from("<II", data, base + target)
            tree[key] = (rva, size)
    return tree


def check(path):
    data = open(path, "rb").read()
    rsrc_rva, rsrc_size, table = sections(data)
    if not rsrc_rva:
        return ["no resource section"]
    tree = read_tree(data, to_offset(rsrc_rva, table), 0)
    problems = []
    if set(tree) != {RT_ICON, RT_GROUP_ICON}:
        problems.append("resource types %s, want only icons and one icon group" % sorted(map(str, tree)))
        return problems
    groups = tree[RT_GROUP_ICON]
    if list(groups) != [1] or list(groups[1]) != [1033]:
        return problems + ["icon groups %r, want id 1 in language 1033" % {k: list(v) for k, v in groups.items()}]
    rva, size = groups[1][1033]
    group = data[to_offset(rva, table):to_offset(rva, table) + size]
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    images = []
    for i in range(count):
        w, h, colours, _, planes, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images.append((w, h, colours, bits))
        if icon_id not in tree[RT_ICON] or list(tree[RT_ICON][icon_id]) != [1033]:
            problems.append("icon image %d missing or not in language 1033" % icon_id)
    if sorted(images) != [(16, 16, 16, 4), (32, 32, 16, 4)]:
        problems.append("icon images %r, want 16-colour 32x32 and 16x16" % images)
    if len(tree[RT_ICON]) != count:
        problems.append("%d icon images, the group names %d" % (len(tree[RT_ICON]), count))
    return problems


def main(paths):
    failed = False
    for path in paths:
        for problem in check(path):
            print("%s: %s" % (path, problem))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
