#!/usr/bin/env python3
"""Checks what Windows reads from a Vesper deliverable without running it: machine, exports,
imports and resources (version record, icon groups, manifest), through MinGW's objdump and
icoutils' wrestool.

    check_pe_contents.py module|program FILE ICON_SOURCE

Prints one line per check; exits 1 when any check fails."""
import re
import struct
import subprocess
import sys

OBJDUMP = "x86_64-w64-mingw32-objdump"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# What MinGW links dynamically unless told to link statically.
MINGW_RUNTIME_DLL = re.compile(r"^(libstdc\+\+|libgcc|libwinpthread|zlib|libz|libpng|libjpeg)", re.IGNORECASE)

failures = 0


def check(passed, what):
    global failures
    print(("ok   " if passed else "FAIL ") + what, flush=True)
    failures += 0 if passed else 1


def check_equal(actual, expected, what):
    check(actual == expected, f"{what}: {actual!r}" + ("" if actual == expected else f", expected {expected!r}"))


def run(*command):
    return subprocess.run(command, check=True, capture_output=True).stdout


def check_headers(path, kind):
    headers = run(OBJDUMP, "-p", path).decode()
    check("file format pei-x86-64" in headers and "Magic\t\t\t020b\t(PE32+)" in headers, "64-bit x86-64 PE file")
    dll = re.search(r"^Characteristics 0x[0-9a-f]+\n(?:\t.*\n)*?\tDLL$", headers, re.MULTILINE) is not None
    check(dll == (kind == "module"), "a DLL" if kind == "module" else "a program, not a DLL")
    if kind == "program":
        check("(Windows GUI)" in headers, "a Windows GUI program")

    imports = re.findall(r"^\tDLL Name: (.+)$", headers, re.MULTILINE)
    runtime = [name for name in imports if MINGW_RUNTIME_DLL.match(name)]
    check(imports and not runtime, "imports only system DLLs (" + ", ".join(imports) + ")"
          + (f"; MinGW runtime: {', '.join(runtime)}" if runtime else ""))
    return headers


def check_exports(headers):
    name = re.search(r"^Name\s+[0-9a-f]+ (\S+)$", headers, re.MULTILINE)
    check_equal(name.group(1) if name else None, "Vesper.vst3", "export directory name")
    base = re.search(r"^Ordinal Base\s+(\d+)$", headers, re.MULTILINE)
    table = headers.split("[Ordinal/Name Pointer] Table", 1)[-1]
    names = re.findall(r"^\t\[\s*(\d+)\] (\S+)$", table.split("\n\n", 1)[0], re.MULTILINE)
    ordinals = [(symbol, int(index) + int(base.group(1))) for index, symbol in names] if base else []
    check_equal(ordinals, [("ExitDll", 1), ("GetPluginFactory", 2), ("InitDll", 3)], "exports with ordinals")
    count = re.search(r"^\tExport Address Table\s+([0-9a-f]+)$", headers, re.MULTILINE)
    check_equal(int(count.group(1), 16) if count else None, 3, "entries in the export address table")


def resources(path):
    """(type, name) of every resource, names as wrestool prints them (numbers or quoted text)."""
    listing = run("wrestool", "-l", path).decode()
    return re.findall(r"^--type=(\d+) --name=(\S+) --language=\d+", listing, re.MULTILINE)


def extract(path, *selector, raw=True):
    return run("wrestool", "-x", *(["--raw"] if raw else []), *selector, path)


def ico_images(data):
    """(width, height, bits per pixel, format, image bytes) of each picture in an .ico file."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for index in range(count):
        _, _, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        image = data[offset:offset + size]
        if image.startswith(PNG_SIGNATURE):
            width, height, depth, colour = struct.unpack_from(">IIBB", image, 16)
            channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
            images.append((width, height, depth * channels, "PNG", image))
        else:
            _, width, double_height, _, bitmap_bits = struct.unpack_from("<IiiHH", image, 0)
            images.append((width, double_height // 2, bitmap_bits, "bitmap", image))
    return kind, images


def check_icons(path, listing, icon_source):
    expected = [(16, 16, 32, "bitmap"), (32, 32, 32, "bitmap"), (48, 48, 32, "bitmap"), (256, 256, 32, "PNG")]
    source_images = [image[4] for image in ico_images(open(icon_source, "rb").read())[1]]
    groups = [name.strip("'") for kind, name in listing if kind == "14"]
    check_equal(groups, ["IDI_ICON1", "IDI_ICON2"], "icon groups")
    for group in groups:
        kind, images = ico_images(extract(path, "--type=14", f"--name={group}", raw=False))
        check_equal([image[:4] for image in images], expected, f"{group} sizes (pixels, bits, format)")
        check(kind == 1 and [image[4] for image in images] == source_images,
              f"{group} holds the pictures of {icon_source.rsplit('/', 1)[-1]}")


def version_nodes(data, offset=0):
    """One node of a VS_VERSIONINFO tree: (key, value bytes, is text, children)."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, offset)
    key_start = position = offset + 6
    while data[position:position + 2] != b"\0\0":
        position += 2
    key = data[key_start:position].decode("utf-16-le")
    position = (position + 2 + 3) & ~3
    value_size = value_length * 2 if is_text else value_length
    value = data[position:position + value_size]
    position = (position + value_size + 3) & ~3
    children = []
    while position < offset + length:
        child, child_end = version_nodes(data, position)
        children.append(child)
        position = (child_end + 3) & ~3
    return (key, value, bool(is_text), children), offset + length


def check_version(path, listing):
    check_equal([name for kind, name in listing if kind == "16"], ["1"], "version resources")
    (key, fixed, _, children), _ = version_nodes(extract(path, "--type=16"))
    check_equal(key, "VS_VERSION_INFO", "version record key")
    fields = struct.unpack_from("<13I", fixed)
    check_equal(hex(fields[0]), "0xfeef04bd", "fixed file information signature")
    file_version = (fields[2] >> 16, fields[2] & 0xFFFF, fields[3] >> 16, fields[3] & 0xFFFF)
    product_version = (fields[4] >> 16, fields[4] & 0xFFFF, fields[5] >> 16, fields[5] & 0xFFFF)
    check_equal(file_version, (1, 0, 1, 0), "numeric file version")
    check_equal(product_version, (0, 0, 0, 0), "numeric product version")
    check_equal(fields[6:11], (0, 0, 0, 0, 0), "flags mask, flags, operating system, file type, subtype")

    blocks = {child[0]: child for child in children}
    check_equal(sorted(blocks), ["StringFileInfo", "VarFileInfo"], "version record blocks")
    tables = blocks.get("StringFileInfo", ("", b"", False, []))[3]
    check_equal([table[0] for table in tables], ["040904E4"], "string tables")
    strings = [(name, value.decode("utf-16-le")) for name, value, _, _ in (tables[0][3] if tables else [])]
    check_equal(strings, [("CompanyName", "Torvik Audio\0"), ("FileDescription", "Vesper\0"), ("FileVersion", "1.0.1\0"),
                          ("ProductName", "Vesper\0"), ("ProductVersion", "1.0.1\0")],
                "version strings (each with its one terminating NUL)")
    variables = blocks.get("VarFileInfo", ("", b"", False, []))[3]
    translations = [(name, tuple(f"0x{part:04X}" for part in struct.unpack("<HH", value))) for name, value, _, _ in variables if len(value) == 4]
    check_equal(translations, [("Translation", ("0x0409", "0x04E4"))], "translation")


def check_manifest(path, listing, kind):
    resource_id = "2" if kind == "module" else "1"
    check_equal([name for number, name in listing if number == "24"], [resource_id], "manifest resources")
    manifest = extract(path, "--type=24", f"--name={resource_id}").decode("utf-8")
    check(re.search(r'<requestedExecutionLevel\s+level="asInvoker"\s+uiAccess="false"\s*/>', manifest) is not None,
          "manifest: execution level asInvoker without UI access")
    dependency = re.search(r"<dependentAssembly>\s*<assemblyIdentity\s([^>]*)/>", manifest)
    attributes = dict(re.findall(r'(\w+)="([^"]*)"', dependency.group(1))) if dependency else {}
    check(attributes.get("name") == "Microsoft.Windows.Common-Controls" and attributes.get("version") == "6.0.0.0"
          and attributes.get("type") == "win32",
          "manifest: depends on the common controls 6.0.0.0")


def main():
    kind, path, icon_source = sys.argv[1:]
    print(f"PE contents of {path}")
    headers = check_headers(path, kind)
    if kind == "module":
        check_exports(headers)
    listing = resources(path)
    check_version(path, listing)
    check_icons(path, listing, icon_source)
    check_manifest(path, listing, kind)
    check_equal(sorted({number for number, _ in listing}), ["14", "16", "24", "3"],
                "resource types (icons, icon groups, version, manifest)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
