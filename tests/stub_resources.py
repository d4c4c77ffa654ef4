#!/usr/bin/env python3
"""Checks a stub's resource section: the program icon (one group, id 1,
16-colour 32x32 and 16x16 images), the application manifest and the version
information, all in language 1033, and nothing else.

    stub_resources.py VERSION STUB.exe...

VERSION is the build's version (major.minor.patch), which the version
information must carry.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ENGLISH_US = 1033

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
WINDOWS_SETTINGS = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}
COMMON_CONTROLS = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                   "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df"}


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


def read_tree(data, base, offset):
    """{id: subtree or (data_rva, size)} of one directory level."""
    named, ids = struct.unpack_from("<HH", data, base + offset + 12)
    tree = {}
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
        key = ("name", name & 0x7FFFFFFF) if name & 0x80000000 else name
        if target & 0x80000000:
            tree[key] = read_tree(data, base, target & 0x7FFFFFFF)
        else:
            tree[key] = struct.unpack_from("<II", data, base + target)
    return tree


def resources(data):
    """{type: {id: {language: bytes}}} of a Windows executable."""
    rsrc_rva, _, table = sections(data)
    if not rsrc_rva:
        return {}
    tree = read_tree(data, to_offset(rsrc_rva, table), 0)
    out = {}
    for kind, names in tree.items():
        for name, languages in names.items():
            for language, (rva, size) in languages.items():
                at = to_offset(rva, table)
                out.setdefault(kind, {}).setdefault(name, {})[language] = data[at:at + size]
    return out


def version_strings(block):
    """(fixed file info words, {key: value}) of a VS_VERSIONINFO block."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        key_end = at + 6
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = block[at + 6:key_end].decode("utf-16-le")
        value_at = (key_end + 2 + 3) & ~3
        return length, value_length, kind, key, value_at

    length, value_length, _, key, value_at = node(0)
    if key != "VS_VERSION_INFO" or value_length != 52:
        raise ValueError("not a version resource (key %r, value %d bytes)" % (key, value_length))
    fixed = struct.unpack_from("<13I", block, value_at)
    strings = {}
    at = (value_at + 52 + 3) & ~3
    while at < length:
        child_length, _, _, child_key, child_value = node(at)
        if child_key == "StringFileInfo":
            table_at = child_value
            while table_at < at + child_length:
                table_length, _, _, _, string_at = node(table_at)
                while string_at < table_at + table_length:
                    s_length, s_words, _, s_key, s_value = node(string_at)
                    text = block[s_value:s_value + 2 * s_words].decode("utf-16-le")
                    strings[s_key] = text.rstrip("\0")
                    string_at = (string_at + s_length + 3) & ~3
                table_at = (table_at + table_length + 3) & ~3
        at = (at + child_length + 3) & ~3
    return fixed, strings


def check_icon(res):
    problems = []
    groups = res.get(RT_GROUP_ICON, {})
    if list(groups) != [1] or list(groups[1]) != [ENGLISH_US]:
        return ["icon groups %r, want id 1 in language 1033" % {k: list(v) for k, v in groups.items()}]
    group = groups[1][ENGLISH_US]
    _, _, count = struct.unpack_from("<HHH", group, 0)
    images = []
    for i in range(count):
        w, h, colours, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        images.append((w, h, colours, bits))
        if list(res.get(RT_ICON, {}).get(icon_id, {})) != [ENGLISH_US]:
            problems.append("icon image %d missing or not in language 1033" % icon_id)
    if sorted(images) != [(16, 16, 16, 4), (32, 32, 16, 4)]:
        problems.append("icon images %r, want 16-colour 32x32 and 16x16" % images)
    if len(res.get(RT_ICON, {})) != count:
        problems.append("%d icon images, the group names %d" % (len(res.get(RT_ICON, {})), count))
    return problems


def check_manifest(text):
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return ["the manifest is not well-formed XML: %s" % e]
    problems = []
    if root.tag != "{%s}assembly" % ASM_V1 or root.get("manifestVersion") != "1.0":
        problems.append("the manifest's root is %s, want an asm.v1 assembly of version 1.0" % root.tag)
    levels = root.findall(".//{%s}requestedExecutionLevel" % ASM_V3)
    if [e.get("level") for e in levels] != ["asInvoker"] or levels[0].get("uiAccess", "false") != "false":
        problems.append("execution levels %r, want asInvoker alone" % [e.attrib for e in levels])
    found = [e.get("Id") for e in root.findall(".//{%s}supportedOS" % COMPATIBILITY)]
    if sorted(found) != sorted(SUPPORTED_OS):
        problems.append("supported systems %r, want Vista, 7, 8, 8.1 and 10/11" % found)
    aware = [e.text for e in root.findall(".//{%s}windowsSettings/{%s}dpiAware" % (ASM_V3, WINDOWS_SETTINGS))]
    if aware != ["true"]:
        problems.append("dpiAware %r, want true" % aware)
    deps = [e.attrib for e in root.findall(".//{%s}dependentAssembly/{%s}assemblyIdentity" % (ASM_V1, ASM_V1))]
    if not any(all(d.get(k) == v for k, v in COMMON_CONTROLS.items()) for d in deps):
        problems.append("dependencies %r, want the common controls 6.0.0.0" % deps)
    return problems


def check_version(block, version):
    try:
        fixed, strings = version_strings(block)
    except (ValueError, struct.error, UnicodeDecodeError) as e:
        return ["version information unreadable: %s" % e]
    problems = []
    numbers = [int(n) for n in version.split(".")] + [0]
    want = ((numbers[0] << 16 | numbers[1]), (numbers[2] << 16 | numbers[3]))
    if fixed[0] != 0xFEEF04BD or fixed[2:4] != want or fixed[4:6] != want:
        problems.append("fixed file information %r, want version %s" % (fixed[:6], version))
    if fixed[9] != 1:
        problems.append("file type %d, want 1 (an application)" % fixed[9])
    wanted = {"ProductName": "Vornak Self-Extractor", "FileDescription": "Vornak Self-Extractor",
              "FileVersion": version, "ProductVersion": version}
    for key, value in wanted.items():
        if strings.get(key) != value:
            problems.append("%s is %r, want %r" % (key, strings.get(key), value))
    if "Copyright" not in strings.get("LegalCopyright", ""):
        problems.append("LegalCopyright is %r, want a copyright line" % strings.get("LegalCopyright"))
    return problems


def check(path, version):
    data = open(path, "rb").read()
    res = resources(data)
    if not res:
        return ["no resource section"]
    want = {RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST}
    if set(res) != want:
        return ["resource types %s, want %s" % (sorted(map(str, res)), sorted(want))]
    problems = check_icon(res)
    for kind, what in ((RT_MANIFEST, "manifest"), (RT_VERSION, "version information")):
        if list(res[kind]) != [1] or list(res[kind][1]) != [ENGLISH_US]:
            problems.append("%s %r, want id 1 in language 1033" % (what, {k: list(v) for k, v in res[kind].items()}))
            return problems
    problems += check_manifest(res[RT_MANIFEST][1][ENGLISH_US])
    problems += check_version(res[RT_VERSION][1][ENGLISH_US], version)
    return problems


def main(version, paths):
    failed = False
    for path in paths:
        for problem in check(path, version):
            print("%s: %s" % (path, problem))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2:]))
