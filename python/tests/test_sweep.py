# gxsimp.sweep: generators from arrays and from files, progress and
# cancelling, errors, argument checks, and the GIL released during a run.
import _thread
import os
import subprocess
import threading
import time

import numpy as np
import pytest

import gxsimp
from conftest import box, translation_frames, triangle_set, write_binary_path, write_json_path


def cube_generator(cube, *offsets):
    v, f = cube
    return (v, f, translation_frames((0, 0, 0), *offsets))


# ---- results ----

def test_generators_from_arrays_json_and_binary_files_set_up_the_same_run(cube, tmp_path):
    frames = translation_frames((0, 0, 0), (2, 0, 0), (2, 1, 0))
    model = tmp_path / "cube.obj"
    gxsimp.save(model, *cube)
    json_path = write_json_path(tmp_path / "path.json", frames)
    bin_path = write_binary_path(tmp_path / "path.kfp", frames)

    runs = [gxsimp.sweep([(cube[0], cube[1], frames)], tolerance=0.02),
            gxsimp.sweep([(str(model), str(json_path))], tolerance=0.02),
            gxsimp.sweep([(model, bin_path)], tolerance=0.02)]
    tess = [counters["nTessPoints"] for _, _, counters in runs]
    assert tess[0] > 0
    assert tess == [tess[0]] * 3
    for v, f, _ in runs:
        assert v.dtype == np.float32 and v.ndim == 2 and v.shape[1] == 3
        assert f.dtype == np.int32 and f.ndim == 2 and f.shape[1] == 3


def test_counters_hold_the_stage_times_and_counts(cube):
    _, _, c = gxsimp.sweep([cube_generator(cube, (1, 0, 0))])
    for key in ("dSimplifyInitialModel", "dSetupAndTessSweepPaths", "dPostProcessFinalModel",
                "nTessPoints", "uGridBytes", "auPeakMemory", "totalTime"):
        assert key in c
    assert c["dSetupAndTessSweepPaths"] >= 0 and c["totalTime"] >= 0
    assert len(c["auPeakMemory"]) == 10


def test_two_generators_and_thread_counts(cube):
    other = box([3, 0, 0], [4, 0.5, 0.5])
    gens = [cube_generator(cube, (1, 0, 0)),
            (other[0], other[1], translation_frames((0, 0, 0), (0, 2, 0)))]
    counts = {gxsimp.sweep(gens, threads=n)[2]["nTessPoints"] for n in (1, 3)}
    assert len(counts) == 1


def test_cube_swept_by_numpy_frames_matches_the_command_line(cube, tmp_path):
    frames = translation_frames((0, 0, 0), (2, 0, 0))
    v, f, _ = gxsimp.sweep([(cube[0], cube[1], frames)], tolerance=0.02)
    assert len(f) > 0
    # The swept volume of a cube moved along x is a box 3 long.
    assert np.allclose(v.min(axis=0), [0, 0, 0], atol=0.05)
    assert np.allclose(v.max(axis=0), [3, 1, 1], atol=0.05)

    model = tmp_path / "cube.stl"
    gxsimp.save(model, *cube)
    path = write_json_path(tmp_path / "path.json", frames)
    out = tmp_path / "swept.obj"
    cli = os.environ.get("GXSIMP_CLI", "gxsimp")
    subprocess.run([cli, "sweep", str(model), "--path", str(path), "-o", str(out),
                    "--tolerance", "0.02"], check=True, capture_output=True)
    cv, cf = gxsimp.load(out)
    assert triangle_set(v, f) == triangle_set(cv, cf)


# ---- progress, cancel, Ctrl-C ----

def test_progress_reports_phases_in_order_up_to_completion(cube):
    calls = []
    gxsimp.sweep([cube_generator(cube, (1, 0, 0))],
                 progress=lambda phase, pct, elapsed: calls.append((phase, pct, elapsed)))
    assert calls[0][0] == "Simplifying Model"
    assert calls[-1][0] == "Simplification Complete" and calls[-1][1] == 100
    percents = [c[1] for c in calls]
    assert percents == sorted(percents)
    assert all(isinstance(c[1], int) for c in calls)
    assert all(isinstance(c[2], float) and c[2] >= 0 for c in calls)


@pytest.mark.parametrize("stop_at", [0, 3])
def test_false_from_progress_cancels_and_the_next_run_works(cube, stop_at):
    calls = []

    def progress(phase, pct, elapsed):
        calls.append(phase)
        return len(calls) <= stop_at

    with pytest.raises(gxsimp.Cancelled) as info:
        gxsimp.sweep([cube_generator(cube, (1, 0, 0))], progress=progress)
    assert isinstance(info.value, gxsimp.Error)
    assert info.value.severity == 103
    assert info.value.class_name and info.value.operation and info.value.text
    assert len(calls) == stop_at + 1  # nothing is called once the stop is asked for

    _, _, counters = gxsimp.sweep([cube_generator(cube, (1, 0, 0))], progress=lambda *a: None)
    assert counters["nTessPoints"] > 0


def test_exception_in_progress_stops_the_run_and_is_raised(cube):
    class Boom(Exception):
        pass

    def progress(*args):
        raise Boom("from the callback")

    with pytest.raises(Boom):
        gxsimp.sweep([cube_generator(cube, (1, 0, 0))], progress=progress)
    gxsimp.sweep([cube_generator(cube, (1, 0, 0))])


def test_ctrl_c_during_a_run_raises_keyboard_interrupt(cube):
    calls = []

    def progress(*args):
        calls.append(args)
        if len(calls) == 2:
            _thread.interrupt_main()  # as SIGINT would
        return True

    with pytest.raises(KeyboardInterrupt):
        gxsimp.sweep([cube_generator(cube, (1, 0, 0))], progress=progress)
    assert len(calls) <= 3
    gxsimp.sweep([cube_generator(cube, (1, 0, 0))])


# ---- errors of the run ----

def test_refused_key_frame_raises_the_paths_error(cube):
    frames = translation_frames((0, 0, 0), (1, 0, 0))
    frames[1, 0, 0] = 2.0  # scaled
    with pytest.raises(gxsimp.Error) as info:
        gxsimp.sweep([(cube[0], cube[1], frames)])
    assert info.value.class_name == "KeyFrameSweepPath"
    assert info.value.severity == 1
    assert "isScaled" in info.value.text


@pytest.mark.parametrize("which", ["model", "path"])
def test_missing_files_raise_error(cube, tmp_path, which):
    model = tmp_path / "cube.obj"
    gxsimp.save(model, *cube)
    path = write_json_path(tmp_path / "p.json", translation_frames((0, 0, 0), (1, 0, 0)))
    gen = (tmp_path / "none.obj", path) if which == "model" else (model, tmp_path / "none.json")
    with pytest.raises(gxsimp.Error) as info:
        gxsimp.sweep([gen])
    assert str(tmp_path / "none") in str(info.value)


def test_bad_json_path_raises_error(cube, tmp_path):
    model = tmp_path / "cube.obj"
    gxsimp.save(model, *cube)
    bad = tmp_path / "bad.json"
    bad.write_text('{"keyframes": [[1, 2, 3]]}')
    with pytest.raises(gxsimp.Error) as info:
        gxsimp.sweep([(model, bad)])
    assert info.value.class_name == "KeyFrameJson"


def test_report_measures_a_closed_result_within_the_tolerance(cube):
    _, _, counters = gxsimp.sweep([cube_generator(cube, (1, 0, 0))], report=True)
    report = counters["report"]
    assert report["closed"] is True
    assert report["boundary_edges"] == 0
    assert report["shells"] == 1
    assert report["missed_max"] <= report["tolerance"]
    assert report["excess_max"] <= report["tolerance"]
    assert report["volume"] == pytest.approx(2.0, rel=0.05)  # a box 2 x 1 x 1
    assert "samples" in report


# ---- argument checks ----

V, F = box([0, 0, 0], [1, 1, 1])
K = translation_frames((0, 0, 0), (1, 0, 0))
NAN_V = V.copy()
NAN_V[3, 1] = np.nan
INF_K = K.copy()
INF_K[1, 3, 0] = np.inf
BIG_V = V.astype(np.float64)
BIG_V[0, 0] = 1e39  # beyond single precision


@pytest.mark.parametrize("generators, match", [
    ([], "must not be empty"),
    ("cube.obj", "list of generators"),
    ([(V, F)], "generators\\[0\\]"),
    ([(V[:, :2], F, K)], "vertices must have the shape \\(n, 3\\), not \\(8, 2\\)"),
    ([(V.ravel(), F, K)], "vertices must have the shape"),
    ([(V.astype(str), F, K)], "vertices must hold real numbers"),
    ([(NAN_V, F, K)], "finite"),
    ([(BIG_V, F, K)], "finite single-precision"),
    ([(V, F[:, :2], K)], "faces must have the shape \\(m, 3\\)"),
    ([(V, F.astype(np.float32), K)], "faces must hold integers"),
    ([(V, np.vstack([F, [[0, 1, 8]]]), K)], "index 8 of face 12 is out of range"),
    ([(V, np.vstack([F, [[0, -1, 2]]]), K)], "index -1"),
    ([(V, F, K[:, :3])], "keyframes must have the shape \\(k, 4, 4\\)"),
    ([(V, F, K[:0])], "at least one key frame"),
    ([(V, F, INF_K)], "finite"),
    ([(V.tolist(), F.tolist(), [[[1, 2]]])], "keyframes must have the shape"),
])
def test_bad_generators_raise_value_error(generators, match):
    with pytest.raises(ValueError, match=match):
        gxsimp.sweep(generators)


def test_lists_are_accepted_as_arrays():
    _, _, c = gxsimp.sweep([(V.tolist(), F.tolist(), K.tolist())])
    assert c["nTessPoints"] > 0


@pytest.mark.parametrize("kwargs", [{"tolerance": 0}, {"tolerance": float("nan")},
                                    {"tolerance": "fine"}, {"threads": 0}, {"threads": 1.5},
                                    {"progress": 3}])
def test_bad_options_raise_value_error(kwargs):
    with pytest.raises(ValueError):
        gxsimp.sweep([(V, F, K)], **kwargs)


# ---- the GIL ----

def sheet(n):
    """A wavy sheet of 2 n^2 triangles over the unit square."""
    xs = np.linspace(0, 1, n + 1, dtype=np.float32)
    x, y = np.meshgrid(xs, xs)
    z = 0.1 * np.sin(7 * x) * np.cos(5 * y)
    v = np.stack([x.ravel(), y.ravel(), z.ravel()], 1).astype(np.float32)
    idx = np.arange((n + 1) ** 2).reshape(n + 1, n + 1)
    a, b, c, d = idx[:-1, :-1].ravel(), idx[:-1, 1:].ravel(), idx[1:, 1:].ravel(), idx[1:, :-1].ravel()
    return v, np.concatenate([np.stack([a, b, c], 1), np.stack([a, c, d], 1)])


def test_another_thread_runs_during_a_sweep():
    # A generator of 320 000 triangles: building and simplifying it keeps
    # the run busy in the library for a measurable time.
    v, f = sheet(400)
    frames = translation_frames(*[(0.05 * i, 0, 0) for i in range(20)])
    count = [0]
    stop = threading.Event()

    def counter():
        while not stop.is_set():
            count[0] += 1

    worker = threading.Thread(target=counter)
    worker.start()
    try:
        # The counter's pace while this thread sleeps (without the GIL).
        c0 = count[0]
        time.sleep(0.05)
        rate = (count[0] - c0) / 0.05
        c0, t0 = count[0], time.perf_counter()
        gxsimp.sweep([(v, f, frames)], tolerance=0.05)
        elapsed = time.perf_counter() - t0
        advanced = count[0] - c0
    finally:
        stop.set()
        worker.join()
    assert elapsed > 0.02
    # Holding the GIL through the run would leave the counter nearly still.
    assert advanced > 0.2 * rate * elapsed
