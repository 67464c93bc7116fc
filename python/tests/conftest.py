# Shared fixtures of the gxsimp module's tests: small meshes, key frames and
# path files.
import json
import os
import struct

import numpy as np
import pytest


# The 12 triangles of an axis-aligned box, wound outwards.
BOX_FACES = np.array([
    [0, 2, 3], [0, 3, 1],  # -z
    [4, 5, 7], [4, 7, 6],  # +z
    [0, 1, 5], [0, 5, 4],  # -y
    [2, 6, 7], [2, 7, 3],  # +y
    [0, 4, 6], [0, 6, 2],  # -x
    [1, 3, 7], [1, 7, 5],  # +x
], dtype=np.int32)


def box(lo, hi):
    """Vertices (8 x 3, float32) and faces (12 x 3) of the box [lo, hi]."""
    lo, hi = np.asarray(lo, np.float32), np.asarray(hi, np.float32)
    v = np.array([[hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]]
                  for i in range(8)], dtype=np.float32)
    return v, BOX_FACES.copy()


def translation_frames(*offsets):
    """Key frames (k x 4 x 4, row vectors) translating by each offset."""
    frames = np.repeat(np.eye(4)[None], len(offsets), axis=0)
    frames[:, 3, :3] = np.asarray(offsets, dtype=float)
    return frames


def write_json_path(path, frames):
    path.write_text(json.dumps({"keyframes": [list(map(float, f.ravel())) for f in frames]}))
    return path


def write_binary_path(path, frames):
    """The key-frame file: byte-order code (0 little endian), count, frames."""
    data = struct.pack("<Bi", 0, len(frames))
    for f in frames:
        data += struct.pack("<16f", *np.asarray(f, dtype=np.float32).ravel())
    path.write_bytes(data)
    return path


def triangle_set(vertices, faces, decimals=4):
    """The triangles as a set of corner-position triples, each rotated so that
    its smallest corner comes first (winding kept)."""
    out = set()
    v = np.round(np.asarray(vertices, dtype=np.float64), decimals)
    for f in np.asarray(faces):
        corners = [tuple(v[i]) for i in f]
        k = corners.index(min(corners))
        out.add(tuple(corners[k:] + corners[:k]))
    return out


@pytest.fixture
def cube():
    return box([0, 0, 0], [1, 1, 1])
