#!/usr/bin/env python3
"""Sets the bundle marker of a packaged executable.

The executable carries the fixed-width text __MERVO_BUNDLE_TYPE_VAR_UNK; a
packaging step overwrites its last three letters (DEB, RPM, APP, MSI, NSS) so
that the program can tell which package it was installed from. The file keeps
its size, mode and every other byte.
"""

import os
import sys

MARKER = b"__MERVO_BUNDLE_TYPE_VAR_"
KINDS = {"DEB", "RPM", "APP", "MSI", "NSS", "UNK"}


def main() -> int:
    if len(sys.argv) != 3 or sys.argv[2] not in KINDS:
        print(f"usage: {sys.argv[0]} EXECUTABLE {{{','.join(sorted(KINDS))}}}", file=sys.stderr)
        return 2
    path, kind = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        data = bytearray(f.read())
    found = []
    at = data.find(MARKER)
    while at != -1:
        found.append(at)
        at = data.find(MARKER, at + 1)
    if len(found) != 1:
        print(f"{path}: expected the bundle marker once, found it {len(found)} times", file=sys.stderr)
        return 1
    at = found[0] + len(MARKER)
    data[at:at + 3] = kind.encode()
    mode = os.stat(path).st_mode
    with open(path, "r+b") as f:
        f.write(data)
    os.chmod(path, mode)
    return 0


if __name__ == "__main__":
    sys.exit(main())
