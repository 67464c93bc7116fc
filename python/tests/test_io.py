# gxsimp.load and gxsimp.save: model files through the host's import and
# export.
import numpy as np
import pytest

import gxsimp
from conftest import box, triangle_set


@pytest.mark.parametrize("ext", ["obj", "stl", "ply", "glb"])
def test_saved_triangles_load_back_with_their_winding(tmp_path, ext):
    v1, f1 = box([0, 0, 0], [1, 1, 1])
    v2, f2 = box([2, 0.5, -1], [2.5, 3, 0.25])
    v, f = np.vstack([v1, v2]), np.vstack([f1, f2 + 8])
    gxsimp.save(tmp_path / f"m.{ext}", v, f)
    lv, lf = gxsimp.load(tmp_path / f"m.{ext}")
    assert lv.dtype == np.float32 and lf.dtype == np.int32
    assert triangle_set(lv, lf) == triangle_set(v, f)


def test_missing_file_raises_the_import_error(tmp_path):
    with pytest.raises(gxsimp.Error) as info:
        gxsimp.load(tmp_path / "none.obj")
    assert info.value.class_name == "GxModelImport"
    assert info.value.operation == "gxImportModel"
    assert info.value.severity == 5
    assert "none.obj" in info.value.text


def test_unknown_extension_raises_error(tmp_path):
    v, f = box([0, 0, 0], [1, 1, 1])
    with pytest.raises(gxsimp.Error):
        gxsimp.save(tmp_path / "m.xyz", v, f)


def test_save_checks_its_arrays(tmp_path):
    v, f = box([0, 0, 0], [1, 1, 1])
    with pytest.raises(ValueError, match="out of range"):
        gxsimp.save(tmp_path / "m.obj", v, f + 8)
    assert not (tmp_path / "m.obj").exists()
