#!/usr/bin/env python3
"""Draws the application icons (a dark rounded square with a light arch) into desktop/shell/icons.

Run by hand when the mark changes; the outputs are committed.
"""
import math
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "icons"


def png(size: int) -> bytes:
    rows = []
    r_outer, r_inner = 0.30, 0.19  # arch radii, fractions of the size
    cx, cy = 0.5, 0.56
    corner = 0.22
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            # Supersample 4x4 for smooth edges.
            bg = fg = 0
            for sy in range(4):
                for sx in range(4):
                    u = (x + (sx + 0.5) / 4) / size
                    v = (y + (sy + 0.5) / 4) / size
                    # rounded square
                    dx = max(abs(u - 0.5) - (0.5 - corner), 0)
                    dy = max(abs(v - 0.5) - (0.5 - corner), 0)
                    if dx * dx + dy * dy <= corner * corner:
                        bg += 1
                        d = math.hypot(u - cx, v - cy)
                        in_arch = r_inner <= d <= r_outer and v <= cy
                        in_legs = (r_inner <= abs(u - cx) <= r_outer) and cy < v <= cy + 0.16
                        if in_arch or in_legs:
                            fg += 1
            a = bg / 16
            t = fg / max(bg, 1)
            ink = (28, 28, 30)
            paper = (246, 244, 238)
            rgb = [round(ink[i] * (1 - t) + paper[i] * t) for i in range(3)]
            row += bytes(rgb + [round(a * 255)])
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images: dict) -> bytes:
    entries, data = b"", b""
    offset = 6 + 16 * len(images)
    for size, blob in images.items():
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset)
        data += blob
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + data


def icns(images: dict) -> bytes:
    kinds = {128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b"".join(kinds[s] + struct.pack(">I", len(b) + 8) + b for s, b in images.items())
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main() -> None:
    OUT.mkdir(exist_ok=True)
    pngs = {s: png(s) for s in (32, 128, 256, 512)}
    (OUT / "32x32.png").write_bytes(pngs[32])
    (OUT / "128x128.png").write_bytes(pngs[128])
    (OUT / "128x128@2x.png").write_bytes(pngs[256])
    (OUT / "icon.png").write_bytes(pngs[512])
    (OUT / "icon.ico").write_bytes(ico({32: pngs[32], 128: pngs[128], 256: pngs[256]}))
    (OUT / "icon.icns").write_bytes(icns({128: pngs[128], 256: pngs[256], 512: pngs[512]}))


if __name__ == "__main__":
    main()
