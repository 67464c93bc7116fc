# gxsimp.visibility: what the cameras see of a mesh, mapped back to its
# faces; argument checks.
import numpy as np
import pytest

import gxsimp
from conftest import box


def box_with_hidden_box():
    """An outer box [0, 4]^3 (faces 0-11) around an inner one (faces 12-23)."""
    ov, of = box([0, 0, 0], [4, 4, 4])
    iv, if_ = box([1.5, 1.5, 1.5], [2.5, 2.5, 2.5])
    return np.vstack([ov, iv]), np.vstack([of, if_ + len(ov)])


def test_faces_of_a_hidden_inner_box_are_dropped():
    v, f = box_with_hidden_box()
    kept, counts = gxsimp.visibility(v, f, level=1, size=(64, 64))
    assert kept.tolist() == list(range(12))
    assert counts["faces"] == 24 and counts["kept"] == 12
    assert counts["cameras"] == 42


def test_shape_mode_keeps_the_whole_seen_shape():
    v, f = box_with_hidden_box()
    kept, _ = gxsimp.visibility(v, f, level=0, size=(32, 32), mode="shape")
    assert kept.tolist() == list(range(24))


def test_one_camera_in_front_of_a_side_sees_only_that_side():
    v, f = box([0, 0, 0], [1, 1, 1])
    camera = {"eye": [5, 0.5, 0.5], "target": [0.5, 0.5, 0.5], "up": [0, 0, 1], "fov": 30}
    kept, counts = gxsimp.visibility(v, f, cameras=[camera], size=(64, 64))
    assert kept.tolist() == [10, 11]  # the two triangles of the +x side
    assert counts["cameras"] == 1


def test_threshold_above_every_count_keeps_nothing():
    v, f = box([0, 0, 0], [1, 1, 1])
    kept, _ = gxsimp.visibility(v, f, level=0, size=(32, 32), threshold=32 * 32)
    assert kept.size == 0


def test_false_from_progress_cancels():
    v, f = box([0, 0, 0], [1, 1, 1])
    calls = []
    with pytest.raises(gxsimp.Cancelled):
        gxsimp.visibility(v, f, level=1, size=(16, 16),
                          progress=lambda *a: calls.append(a) or False)
    assert len(calls) == 1
    kept, _ = gxsimp.visibility(v, f, level=0, size=(16, 16))
    assert kept.size > 0


V, F = box([0, 0, 0], [1, 1, 1])
NAN_V = V.copy()
NAN_V[0, 0] = np.nan
CAM = {"eye": [3, 0, 0], "target": [0, 0, 0]}


@pytest.mark.parametrize("args, kwargs, match", [
    ((V[:, :2], F), {}, "vertices must have the shape"),
    ((NAN_V, F), {}, "finite"),
    ((V, F + 1), {}, "index 8 .* out of range"),
    ((V, F[:0]), {}, "faces must not be empty"),
    ((V, F), {"cameras": [CAM], "level": 1}, "cameras or level"),
    ((V, F), {"cameras": []}, "cameras must not be empty"),
    ((V, F), {"cameras": [{"eye": [3, 0, 0]}]}, "\"eye\" and \"target\""),
    ((V, F), {"cameras": [dict(CAM, fov=200)]}, "fov"),
    ((V, F), {"cameras": [dict(CAM, zoom=2)]}, "unknown key \"zoom\""),
    ((V, F), {"cameras": [dict(CAM, eye=[0, 0, 0])]}, "eye and target must differ"),
    ((V, F), {"cameras": [dict(CAM, up=[0, np.inf, 0])]}, "finite"),
    ((V, F), {"level": 9}, "level"),
    ((V, F), {"size": (0, 16)}, "size"),
    ((V, F), {"size": (16,)}, "size"),
    ((V, F), {"level": True}, "level"),
    ((V, F), {"mode": "triangle"}, "mode"),
    ((V, F), {"threshold": -1}, "threshold"),
])
def test_bad_arguments_raise_value_error(args, kwargs, match):
    with pytest.raises(ValueError, match=match):
        gxsimp.visibility(*args, **kwargs)
