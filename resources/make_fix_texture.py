#!/usr/bin/env python3
"""Writes FixTexture.zip, the archive of replacement face lightmaps.

The archive holds two DDS textures at its top level, deflated:

    FixFaceLightmap t=aeb47e33.dds
    FixFaceLightMapFrisca t=0bd3b5ab.dds

Both are the same neutral face lightmap: 64x64 pixels, plain uncompressed
32-bit BGRA (no mipmaps), every pixel R=G=B=128, A=255. A mid grey with full
alpha is what the face lightmap shader treats as "no change", so a face using
it is shaded by the rest of its material alone.

To regenerate, run from anywhere with Python 3 (standard library only):

    python3 resources/make_fix_texture.py

It writes FixTexture.zip next to this script. The output is byte-identical on
every run (fixed timestamps and attributes); only a different zlib in the
Python build could change the compressed bytes, never the textures.
"""

import io
import pathlib
import struct
import zipfile

WIDTH = 64
HEIGHT = 64
# Pixel value, as B, G, R, A bytes in memory.
NEUTRAL_BGRA = bytes((128, 128, 128, 255))

MEMBER_NAMES = (
    "FixFaceLightmap t=aeb47e33.dds",
    "FixFaceLightMapFrisca t=0bd3b5ab.dds",
)

# DDS_HEADER.dwFlags
DDSD_CAPS = 0x1
DDSD_HEIGHT = 0x2
DDSD_WIDTH = 0x4
DDSD_PITCH = 0x8
DDSD_PIXELFORMAT = 0x1000
# DDS_PIXELFORMAT.dwFlags
DDPF_ALPHAPIXELS = 0x1
DDPF_RGB = 0x40
# DDS_HEADER.dwCaps
DDSCAPS_TEXTURE = 0x1000

# Fixed ZIP entry metadata, so that the archive doesn't depend on the clock,
# the platform or the umask.
ZIP_DATE_TIME = (2024, 1, 1, 0, 0, 0)
ZIP_CREATE_SYSTEM = 3  # Unix, so that external_attr holds the mode below
ZIP_EXTERNAL_ATTR = (0o100644 << 16)


def dds_texture(width, height, bgra):
    """A DDS file of `width` x `height` pixels, all of the 4-byte value `bgra`."""
    pitch = width * 4
    pixel_format = struct.pack(
        "<8I",
        32,  # dwSize
        DDPF_RGB | DDPF_ALPHAPIXELS,
        0,  # dwFourCC
        32,  # dwRGBBitCount
        0x00FF0000,  # dwRBitMask
        0x0000FF00,  # dwGBitMask
        0x000000FF,  # dwBBitMask
        0xFF000000,  # dwABitMask
    )
    header = (
        struct.pack(
            "<7I",
            124,  # dwSize
            DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT,
            height,
            width,
            pitch,  # dwPitchOrLinearSize
            0,  # dwDepth
            0,  # dwMipMapCount
        )
        + bytes(4 * 11)  # dwReserved1
        + pixel_format
        + struct.pack("<5I", DDSCAPS_TEXTURE, 0, 0, 0, 0)  # dwCaps..dwCaps4, dwReserved2
    )
    assert len(header) == 124
    return b"DDS " + header + bgra * (width * height)


def fix_texture_archive():
    """The bytes of FixTexture.zip."""
    texture = dds_texture(WIDTH, HEIGHT, NEUTRAL_BGRA)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name in MEMBER_NAMES:
            info = zipfile.ZipInfo(name, ZIP_DATE_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = ZIP_CREATE_SYSTEM
            info.external_attr = ZIP_EXTERNAL_ATTR
            archive.writestr(info, texture, compresslevel=9)
    return out.getvalue()


def main():
    target = pathlib.Path(__file__).resolve().parent / "FixTexture.zip"
    target.write_bytes(fix_texture_archive())
    print(f"Wrote {target.name}")


if __name__ == "__main__":
    main()
