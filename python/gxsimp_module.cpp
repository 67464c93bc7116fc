// The Python module gxsimp: the swept-volume and visibility simplifiers on
// NumPy arrays, and model files read and written through the host.
//
//   sweep(generators, tolerance=None, threads=None, progress=None, report=False)
//       -> (vertices, faces, counters)
//   visibility(vertices, faces, cameras=None, level=None, size=(128, 128),
//              mode="atom", threshold=0, progress=None) -> (kept, counts)
//   load(path) -> (vertices, faces);  save(path, vertices, faces)
//
// Arrays are checked before anything runs (shape, dtype, finite values,
// face indices in range) and refused with ValueError. The long calls run
// without the GIL; the progress callable is called with it. A failed run
// raises gxsimp.Error with the recorded error's class_name, operation, text
// and severity; a run stopped by the progress callable returning False
// raises gxsimp.Cancelled (a gxsimp.Error, severity 103); Ctrl-C during a
// run stops it and raises KeyboardInterrupt, and an exception raised by the
// progress callable stops the run and is raised again.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "GxPySweep.h"
#include "GxPyVisibility.h"
#include "host/core/GxErrorState.h"
#include "lib/GxSimpOGLLib.h"

namespace py = pybind11;

namespace {

// Both are set when the module is initialised and keep a reference of their own, so raiseRecorded
// can use them however the module's attributes change.
PyObject* g_pError = nullptr;      // gxsimp.Error
PyObject* g_pCancelled = nullptr;  // gxsimp.Cancelled

// Raises `pType` carrying the recorded error (or `fallback` when nothing is
// recorded).
[[noreturn]] void raiseRecorded(PyObject* pType, const char* fallback = "the run failed") {
  // Needs the GIL. The exception object is built first so that the four attributes can be set on
  // it; with no error recorded, text is the fallback, severity 0 and the names are empty.
  const GxErrorRecord& e = GxErrorState::lastError();
  const std::string message = e.isSet ? GxErrorState::describe() : std::string(fallback);
  py::object exc = py::reinterpret_borrow<py::object>(pType)(message);
  exc.attr("class_name") = e.isSet ? e.className : std::string();
  exc.attr("operation") = e.isSet ? e.operation : std::string();
  exc.attr("text") = e.isSet ? e.text : std::string(fallback);
  exc.attr("severity") = e.isSet ? e.severity : 0;
  // error_already_set picks up the pending Python error when it is constructed, so the error must
  // be set before the throw.
  PyErr_SetObject(pType, exc.ptr());
  throw py::error_already_set();
}

// ---- argument checks ----

py::array asArray(py::handle obj, const char* name) {
  // Any Python exception raised in here, whatever its type, becomes a ValueError that names the
  // argument.
  try {
    return py::module_::import("numpy").attr("asarray")(obj);
  } catch (py::error_already_set&) {
    throw py::value_error(std::string(name) + " cannot be read as an array");
  }
}

std::string shapeText(const py::array& a) {
  // Written as Python prints tuples: (5,) for one dimension, (4, 3) for two.
  std::string s = "(";
  for (py::ssize_t i = 0; i < a.ndim(); ++i) s += (i ? ", " : "") + std::to_string(a.shape(i));
  return s + (a.ndim() == 1 ? ",)" : ")");
}

// Real numbers of the given shape (-1: any length), as finite floats.
std::vector<float> finiteFloats(py::handle obj, const char* name, std::vector<py::ssize_t> shape,
                                const char* shapeName) {
  py::array a = asArray(obj, name);
  // Tested on the original dtype, because the forced cast below would also convert kinds that are
  // refused here, such as bool or complex.
  const char kind = a.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::value_error(std::string(name) + " must hold real numbers, not dtype " +
                          std::string(py::str(a.dtype())));
  // The number of dimensions is compared first, so a.shape(i) is not asked for a missing one. The
  // shape {-1, 3} accepts (5, 3) and (0, 3) but refuses (3,) and (5, 4).
  bool bShape = a.ndim() == py::ssize_t(shape.size());
  for (std::size_t i = 0; bShape && i < shape.size(); ++i)
    bShape = shape[i] < 0 || a.shape(py::ssize_t(i)) == shape[i];
  if (!bShape)
    throw py::value_error(std::string(name) + " must have the shape " + shapeName + ", not " +
                          shapeText(a));
  // The cast yields contiguous row-major doubles, so transposed or strided views are read in the
  // right order by the flat loop. Going through double lets the range be tested before narrowing:
  // 1e39 is finite as a double but exceeds the largest float, about 3.4e38, and is refused.
  auto d = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
  std::vector<float> out(std::size_t(d.size()));
  const double* p = d.data();
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!std::isfinite(p[i]) || std::fabs(p[i]) > double(std::numeric_limits<float>::max()))
      throw py::value_error(std::string(name) +
                            " must hold finite single-precision values (element " +
                            std::to_string(i) + " is " + std::to_string(p[i]) + ")");
    out[i] = float(p[i]);
  }
  return out;
}

// Builds the mesh that the runs and save work on. Once it returns, each face index refers to an
// existing vertex, so code further down can index the coordinates directly.
gxpy::TriMesh toMesh(py::handle vertices, py::handle faces) {
  gxpy::TriMesh m;
  m.vfCoords = finiteFloats(vertices, "vertices", {-1, 3}, "(n, 3)");
  // Face indices are stored as 32-bit integers; with this limit the narrowing at the end of the
  // loop loses nothing.
  if (m.vfCoords.size() / 3 > std::size_t(std::numeric_limits<std::int32_t>::max()))
    throw py::value_error("vertices: too many vertices");
  py::array f = asArray(faces, "faces");
  const char kind = f.dtype().kind();
  // Floats are refused even when they hold whole numbers. A plain empty list is refused as well,
  // since NumPy reads it as float64; an integer array of shape (0, 3) passes.
  if (kind != 'i' && kind != 'u')
    throw py::value_error("faces must hold integers, not dtype " + std::string(py::str(f.dtype())));
  if (f.ndim() != 2 || f.shape(1) != 3)
    throw py::value_error("faces must have the shape (m, 3), not " + shapeText(f));
  auto fi = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(f);
  const std::int64_t nVtx = std::int64_t(m.vfCoords.size() / 3);
  m.viFaces.resize(std::size_t(fi.size()));
  const std::int64_t* p = fi.data();
  for (std::size_t i = 0; i < m.viFaces.size(); ++i) {
    // Unsigned 64-bit values of 2^63 and above turn negative in the cast to int64, so the test
    // against 0 catches them too. The message gives the face, not the element: element 7 belongs
    // to face 2.
    if (p[i] < 0 || p[i] >= nVtx)
      throw py::value_error("faces: index " + std::to_string(p[i]) + " of face " +
                            std::to_string(i / 3) + " is out of range (" + std::to_string(nVtx) +
                            " vertices)");
    m.viFaces[i] = std::int32_t(p[i]);
  }
  return m;
}

// A scalar or pair argument of the type T; anything else is a ValueError.
template <class T>
T castArg(py::handle obj, const char* name) {
  // Python's bool is a subclass of int, so without this test True would pass as 1.
  if (py::isinstance<py::bool_>(obj))
    throw py::value_error(std::string(name) + " must be a number, not a bool");
  try {
    // The cast to an integer type refuses floats instead of truncating them, so 2.5 threads is an
    // error.
    return obj.cast<T>();
  } catch (py::cast_error&) {
    throw py::value_error(std::string(name) + " has the wrong type: " +
                          std::string(py::str(py::type::handle_of(obj).attr("__name__"))));
  }
}

// os.fspath raises TypeError for an object that is no path, and that error reaches the caller
// unchanged.
std::string fsPath(py::handle obj) {
  return py::str(py::module_::import("os").attr("fspath")(obj));
}

bool isPathLike(py::handle obj) {
  return py::isinstance<py::str>(obj) || py::hasattr(obj, "__fspath__");
}

// Copies the mesh into arrays that own their memory, so the result does not depend on the lifetime
// of the TriMesh. A mesh without faces still gives a face array of shape (0, 3).
py::tuple meshArrays(const gxpy::TriMesh& m) {
  py::array_t<float> v({py::ssize_t(m.numVertices()), py::ssize_t(3)});
  py::array_t<std::int32_t> f({py::ssize_t(m.numFaces()), py::ssize_t(3)});
  std::copy(m.vfCoords.begin(), m.vfCoords.end(), v.mutable_data());
  std::copy(m.viFaces.begin(), m.viFaces.end(), f.mutable_data());
  return py::make_tuple(v, f);
}

// ---- progress and interruption ----

// What a run's progress callback shares with the call that started it: the
// callable, the time the run began, and the Python error (a KeyboardInterrupt
// from Ctrl-C, or what the callable raised) that stopped the run, raised
// again once the run has returned.
struct PyProgress {
  // None when the caller gave no callable. The callback is installed all the same, because it is
  // also where Ctrl-C is noticed.
  py::object fn;
  // Read by visibilityCB only; the sweep's callback is handed its elapsed time.
  std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
  py::object errType, errValue, errTrace;

  // A stashed error has a type in any case, while its value and traceback may be null, so the type
  // serves as the mark.
  bool hasError() const { return bool(errType); }
  // Call with the GIL held and an error pending. PyErr_Fetch clears the pending error and hands
  // over its references, which is why they are stolen and not borrowed. While the error lies here
  // the interpreter has none pending, and the run can wind down.
  void stashError() {
    PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
    PyErr_Fetch(&t, &v, &tb);
    errType = py::reinterpret_steal<py::object>(t);
    errValue = py::reinterpret_steal<py::object>(v);
    errTrace = py::reinterpret_steal<py::object>(tb);
  }
  [[noreturn]] void raiseStashed() {
    // PyErr_Restore takes over the three references, hence the release() calls. The members are
    // null afterwards, so hasError() is false again.
    PyErr_Restore(errType.release().ptr(), errValue.release().ptr(), errTrace.release().ptr());
    throw py::error_already_set();
  }

  // Runs on the simplifier's thread without the GIL. None or any true value
  // goes on; a false value stops the run.
  bool call(const char* szPhase, py::object (*pfnPercent)(double), double dPercent,
            double dElapsed) {
    // Taken before any Python object is touched, as the thread that started the run has released
    // the GIL. Declared first, it is also released last, after the objects below are gone.
    py::gil_scoped_acquire gil;
    // A run may call back again before it has stopped; the callable is not run a second time and
    // the first error is kept.
    if (hasError()) return false;
    // Runs the pending signal handlers, and Ctrl-C's handler raises KeyboardInterrupt. Python does
    // this on the main thread only; on other threads the call returns 0.
    if (PyErr_CheckSignals() != 0) {
      stashError();
      return false;
    }
    if (fn.is_none()) return true;
    try {
      // The percentage comes as a function and not as a ready object, because making a Python
      // object needs the GIL, which the two static callbacks do not hold yet.
      py::object r = fn(szPhase, pfnPercent(dPercent), dElapsed);
      return r.is_none() || PyObject_IsTrue(r.ptr()) == 1;
    } catch (py::error_already_set& e) {
      // Makes the caught exception pending again, the state stashError expects. Catching it here
      // keeps a C++ exception from unwinding through the simplifier.
      e.restore();
      stashError();
      return false;
    }
  }

  static bool sweepCB(const char* szPhase, int iPercent, double dElapsed, void* pData) {
    // The sweep's percentages are whole numbers.
    return static_cast<PyProgress*>(pData)->call(
        szPhase, [](double d) -> py::object { return py::int_(long(d)); }, double(iPercent),
        dElapsed);
  }
  // The simplifier reports a fraction and no time, so both are converted: 0.25 reaches the
  // callable as 25.0, with the seconds since t0.
  static bool visibilityCB(float fFraction, void* pData) {
    auto& p = *static_cast<PyProgress*>(pData);
    const double dElapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - p.t0).count();
    return p.call(
        "Visibility", [](double d) -> py::object { return py::float_(d); },
        100.0 * double(fFraction), dElapsed);
  }
};

// Refused before the run, so that a wrong argument does not surface in the middle of it.
void checkProgress(const py::object& progress) {
  if (!progress.is_none() && !PyCallable_Check(progress.ptr()))
    throw py::value_error("progress must be callable (phase_text, percent, elapsed) or None");
}

// ---- sweep ----

gxpy::SweepGenerator toGenerator(py::handle item, std::size_t i) {
  const std::string where = "generators[" + std::to_string(i) + "]";
  // A str is a sequence too: "ab" would otherwise pass as the two paths "a" and "b".
  if (!py::isinstance<py::sequence>(item) || py::isinstance<py::str>(item))
    throw py::value_error(where +
                          " must be (vertices, faces, keyframes) or (model_path, path_path)");
  py::sequence seq = py::reinterpret_borrow<py::sequence>(item);
  gxpy::SweepGenerator g;
  // Two items count as files only if both are path-like; any other pair falls through to the
  // length test and is refused. The files are not opened here, so a missing one shows up as a
  // failed run and not as a ValueError.
  if (seq.size() == 2 && isPathLike(seq[0]) && isPathLike(seq[1])) {
    g.bFiles = true;
    g.modelPath = fsPath(seq[0]);
    g.pathPath = fsPath(seq[1]);
    return g;
  }
  if (seq.size() != 3)
    throw py::value_error(where +
                          " must be (vertices, faces, keyframes) or (model_path, path_path)");
  g.mesh = toMesh(seq[0], seq[1]);
  g.vfFrames = finiteFloats(seq[2], "keyframes", {-1, 4, 4}, "(k, 4, 4)");
  // The shape test lets (0, 4, 4) pass, since -1 stands for any length.
  if (g.vfFrames.empty()) throw py::value_error("keyframes must hold at least one key frame");
  return g;
}

// The macro builds the key and the member access from one name, so the two cannot drift apart:
// GXPY_FIELD(nFinalTris) becomes d["nFinalTris"] = c.nFinalTris. A counter added to the struct
// appears in Python only after it is listed here.
py::dict countersDict(const Gx::GxSweepPerfCounters& c) {
  py::dict d;
#define GXPY_FIELD(name) d[#name] = c.name
  GXPY_FIELD(dSimplifyInitialModel);
  GXPY_FIELD(dSetupAndTessSweepPaths);
  GXPY_FIELD(dCreateRuledSurfaces);
  GXPY_FIELD(dPrepareRenderableGeom);
  GXPY_FIELD(dPopulateWorkspaceGrid);
  GXPY_FIELD(dPostprocessWorkSpaceGrid);
  GXPY_FIELD(dClassifyWorkSpaceGrid);
  GXPY_FIELD(dTriangulateWorkSpaceGrid);
  GXPY_FIELD(dPostProcessFinalModel);
  GXPY_FIELD(dCleanUp);
  GXPY_FIELD(dPopulateOther);
  GXPY_FIELD(dRenderSlices);
  GXPY_FIELD(dReadSlices);
  GXPY_FIELD(uBaseMemory);
  GXPY_FIELD(uGridBytes);
  GXPY_FIELD(uMaxRuledBytes);
  GXPY_FIELD(nPopulations);
  GXPY_FIELD(nSlicesRead);
  GXPY_FIELD(uRenderMode);
  GXPY_FIELD(cBlk);
  GXPY_FIELD(uRendWidth);
  GXPY_FIELD(uRendHeight);
  GXPY_FIELD(cMirrorDefects0);
  GXPY_FIELD(cMirrorDefects);
  GXPY_FIELD(cAvgDefects);
  GXPY_FIELD(cInterpDefects);
  GXPY_FIELD(cCornerDefects0);
  GXPY_FIELD(cCornerDefects);
  GXPY_FIELD(cEdgeDefects0);
  GXPY_FIELD(cEdgeDefects);
  GXPY_FIELD(nTessPoints);
  GXPY_FIELD(nRuledTris);
  GXPY_FIELD(nRuledSplits);
  GXPY_FIELD(nOutputPrims);
  GXPY_FIELD(nFinalTris);
  GXPY_FIELD(nSimplified);
  GXPY_FIELD(nMerged);
  GXPY_FIELD(nOutsidePts);
  GXPY_FIELD(nSurfacePts);
#undef GXPY_FIELD
  // Taken from begin to end, so the list's length follows the array's declaration.
  d["adFinalModelSteps"] =
      std::vector<double>(std::begin(c.adFinalModelSteps), std::end(c.adFinalModelSteps));
  d["auPeakMemory"] =
      std::vector<std::uint64_t>(std::begin(c.auPeakMemory), std::end(c.auPeakMemory));
  d["auPlatformDelta"] =
      std::vector<std::uint64_t>(std::begin(c.auPlatformDelta), std::end(c.auPlatformDelta));
  d["totalTime"] = c.totalTime();
  return d;
}

// Copies all arguments into the request while the GIL is held, because the run itself goes without
// it. The order afterwards matters: Python errors from the callback first, then the run's own
// failure, then the result.
py::tuple sweep(py::object generators, py::object tolerance, py::object threads,
                py::object progress, bool report) {
  gxpy::SweepRequest req;
  if (!py::isinstance<py::sequence>(generators) || py::isinstance<py::str>(generators))
    throw py::value_error("generators must be a list of generators");
  py::sequence seq = py::reinterpret_borrow<py::sequence>(generators);
  if (seq.size() == 0) throw py::value_error("generators must not be empty");
  for (std::size_t i = 0; i < seq.size(); ++i) req.vGenerators.push_back(toGenerator(seq[i], i));
  if (!tolerance.is_none()) {
    const double t = castArg<double>(tolerance, "tolerance");
    if (!std::isfinite(t) || t <= 0) throw py::value_error("tolerance must be a positive number");
    req.bTolerance = true;
    req.fTolerance = float(t);
  }
  // None leaves nThreads at 0, which stands for the processor count; an explicit 0 is refused.
  if (!threads.is_none()) {
    const long n = castArg<long>(threads, "threads");
    if (n < 1) throw py::value_error("threads must be at least 1");
    // Capped at 65536 while still a long, so that a huge value cannot wrap in the conversion to
    // unsigned.
    req.nThreads = unsigned(std::min(n, 1L << 16));
  }
  checkProgress(progress);

  req.bReport = report;

  // Lives outside the block that releases the GIL: it must outlast the run, and its Python
  // references may be dropped only once the GIL is held again.
  PyProgress pp;
  pp.fn = progress;
  req.pfnProgress = &PyProgress::sweepCB;
  req.pProgressData = &pp;
  gxpy::SweepResult res;
  bool bOk;
  {
    py::gil_scoped_release nogil;
    // Without this, an error left by an earlier call could be reported as this run's.
    GxErrorState::clearError();
    bOk = gxpy::runSweep(req, res);
  }
  // Goes first because Ctrl-C or an exception in the callable also stops the run, which would
  // otherwise be reported as Cancelled and lose the real cause.
  if (pp.hasError()) pp.raiseStashed();
  // A stopped sweep is recognised among the failures: bStopped only chooses which exception class
  // carries the recorded error.
  if (!bOk) raiseRecorded(res.bStopped ? g_pCancelled : g_pError);
  py::tuple mesh = meshArrays(res.mesh);
  py::dict counters = countersDict(res.counters);
  if (report) counters["report"] = py::module_::import("json").attr("loads")(res.reportJson);
  return py::make_tuple(mesh[0], mesh[1], counters);
}

// ---- visibility ----

int cullMode(const std::string& mode) {
  if (mode == "shape") return 0;
  if (mode == "face_group") return 1;
  if (mode == "primitive") return 2;
  if (mode == "atom") return 3;
  throw py::value_error(
      "mode must be \"shape\", \"face_group\", \"primitive\" or \"atom\", not \"" + mode + "\"");
}

void vec3(py::handle obj, const char* name, float* out) {
  const std::vector<float> v = finiteFloats(obj, name, {3}, "(3,)");
  for (int i = 0; i < 3; ++i) out[i] = v[std::size_t(i)];
}

gxpy::VisCamera toCamera(py::handle item, std::size_t i) {
  const std::string where = "cameras[" + std::to_string(i) + "]";
  if (!py::isinstance<py::dict>(item))
    throw py::value_error(where +
                          " must be a dict with \"eye\" and \"target\" (and \"up\", \"fov\")");
  py::dict d = py::reinterpret_borrow<py::dict>(item);
  // Unknown keys are refused so that a misspelt optional key, say "fvo", is not silently replaced
  // by the default.
  for (auto kv : d) {
    const std::string key = py::str(kv.first);
    if (key != "eye" && key != "target" && key != "up" && key != "fov")
      throw py::value_error(where + ": unknown key \"" + key + "\"");
  }
  if (!d.contains("eye") || !d.contains("target"))
    throw py::value_error(where + " must have \"eye\" and \"target\"");
  gxpy::VisCamera c;
  vec3(d["eye"], (where + "[\"eye\"]").c_str(), c.afEye);
  vec3(d["target"], (where + "[\"target\"]").c_str(), c.afTarget);
  if (d.contains("up")) {
    vec3(d["up"], (where + "[\"up\"]").c_str(), c.afUp);
    c.bUp = true;
  }
  if (d.contains("fov")) {
    const double fov = castArg<double>(d["fov"], "fov");
    // Written as a negation so that NaN is refused as well: each comparison with NaN is false.
    if (!(fov > 0 && fov < 180))
      throw py::value_error(where + ": fov must lie between 0 and 180 degrees");
    c.fFov = float(fov);
  }
  bool bSame = true;
  // Compared after the conversion to float, so points that differ only beyond single precision,
  // such as 1.0 and 1.00000001, count as equal. Equal points would leave the camera without a view
  // direction.
  for (int k = 0; k < 3; ++k) bSame = bSame && c.afEye[k] == c.afTarget[k];
  if (bSame) throw py::value_error(where + ": eye and target must differ");
  return c;
}

py::tuple visibility(py::object vertices, py::object faces, py::object cameras, py::object level,
                     py::object size, const std::string& mode, int threshold, py::object progress) {
  gxpy::VisRequest req;
  req.mesh = toMesh(vertices, faces);
  if (req.mesh.numFaces() == 0) throw py::value_error("faces must not be empty");
  if (!cameras.is_none() && !level.is_none())
    throw py::value_error("give cameras or level, not both");
  if (!cameras.is_none()) {
    if (!py::isinstance<py::sequence>(cameras))
      throw py::value_error("cameras must be a list of dicts");
    py::sequence seq = py::reinterpret_borrow<py::sequence>(cameras);
    // An empty camera list means the default cameras further down, so a caller's empty list must
    // be refused here or it would silently select them.
    if (seq.size() == 0) throw py::value_error("cameras must not be empty");
    for (std::size_t i = 0; i < seq.size(); ++i) req.vCameras.push_back(toCamera(seq[i], i));
  } else if (!level.is_none()) {
    req.iLevel = castArg<int>(level, "level");
    if (req.iLevel < 0 || req.iLevel > 8) throw py::value_error("level must lie between 0 and 8");
  }
  // Takes any two-item sequence of integers, so a list works as well as a tuple. Both sides being
  // at least 1 also keeps the aspect ratio w / h defined.
  const auto wh = castArg<std::pair<int, int>>(size, "size");
  if (wh.first < 1 || wh.second < 1 || wh.first > 16384 || wh.second > 16384)
    throw py::value_error("size must be (w, h) with 1 <= w, h <= 16384");
  req.w = wh.first;
  req.h = wh.second;
  req.iCullMode = cullMode(mode);
  if (threshold < 0) throw py::value_error("threshold must not be negative");
  req.iThreshold = threshold;
  checkProgress(progress);

  PyProgress pp;
  pp.fn = progress;
  req.pfnProgress = &PyProgress::visibilityCB;
  req.pProgressData = &pp;
  gxpy::VisResult res;
  bool bOk;
  {
    py::gil_scoped_release nogil;
    GxErrorState::clearError();
    bOk = gxpy::runVisibility(req, res);
  }
  // Must precede the bStopped test: an exception in the callable sets bStopped too, and it should
  // be raised as itself and not as Cancelled.
  if (pp.hasError()) pp.raiseStashed();
  if (!bOk) raiseRecorded(g_pError);
  // A stop asked for by the callable leaves the simplifier's uncut copy:
  // there is no result to hand back.
  if (res.bStopped) {
    // Unlike the sweep, this run reports a stop as success and records nothing. The error is
    // recorded here so that raiseRecorded finds a class name, operation, text and severity.
    GxErrorState::throwStdError("gxsimp", "visibility", "stopped by the progress callback",
                                GX_SEV_ABORTED);
    raiseRecorded(g_pCancelled);
  }
  py::array_t<std::int64_t> kept(py::ssize_t(res.viKept.size()));
  std::copy(res.viKept.begin(), res.viKept.end(), kept.mutable_data());
  py::dict counts;
  // "kept" counts input faces and "triangles" those of the rebuilt model. They can differ, since
  // one output triangle keeps all input faces with its corner positions.
  counts["faces"] = req.mesh.numFaces();
  counts["kept"] = res.viKept.size();
  counts["cameras"] = res.nCameras;
  counts["triangles"] = res.nOutTriangles;
  return py::make_tuple(kept, counts);
}

// ---- model files ----

py::tuple load(py::object path) {
  // Resolved before the GIL is released, because os.fspath is a Python call.
  const std::string p = fsPath(path);
  gxpy::TriMesh m;
  bool bOk;
  {
    py::gil_scoped_release nogil;
    GxErrorState::clearError();
    bOk = gxpy::loadMesh(p, m);
  }
  if (!bOk) raiseRecorded(g_pError);
  return meshArrays(m);
}

void save(py::object path, py::object vertices, py::object faces) {
  const std::string p = fsPath(path);
  // The arrays are checked before the file is touched, so refused input leaves an existing file as
  // it was.
  const gxpy::TriMesh m = toMesh(vertices, faces);
  bool bOk;
  {
    py::gil_scoped_release nogil;
    GxErrorState::clearError();
    bOk = gxpy::saveMesh(p, m);
  }
  if (!bOk) raiseRecorded(g_pError);
}

}  // namespace

PYBIND11_MODULE(gxsimp, m) {
  m.doc() = "Swept volumes and visibility culling of triangle meshes (GxSimpOGL).";
  // Comes before anything else that uses the library, and once per import rather than per call.
  GxSimpOGLLib::init();
  // Registered with atexit so that the library is shut down while the interpreter is still
  // running, not during static destruction.
  py::module_::import("atexit").attr("register")(py::cpp_function([] { GxSimpOGLLib::fini(); }));

  g_pError = PyErr_NewExceptionWithDoc(
      "gxsimp.Error",
      "A failed run: class_name, operation, text and severity of the recorded error.",
      PyExc_RuntimeError, nullptr);
  // Derives from gxsimp.Error, so "except gxsimp.Error" catches a cancelled run as well; the base
  // must therefore be created first.
  g_pCancelled = PyErr_NewExceptionWithDoc(
      "gxsimp.Cancelled", "A run stopped by its progress callable returning False (severity 103).",
      g_pError, nullptr);
  // Borrowing adds a reference for the module and leaves the one held by the global in place.
  m.add_object("Error", py::reinterpret_borrow<py::object>(g_pError));
  m.add_object("Cancelled", py::reinterpret_borrow<py::object>(g_pCancelled));
  m.attr("__version__") = GxSimpOGLLib::version();

  m.def("sweep", &sweep, py::arg("generators"), py::arg("tolerance") = py::none(),
        py::arg("threads") = py::none(), py::arg("progress") = py::none(),
        py::arg("report") = false,
        "The swept volume of the generators, each (vertices, faces, keyframes) with keyframes a\n"
        "k x 4 x 4 array of rigid transforms for row vectors, or (model_path, path_path) with a\n"
        "JSON or binary key-frame file. Returns (vertices float32 n x 3, faces int32 m x 3,\n"
        "counters dict). tolerance: the relative chordal tolerance; threads: worker threads;\n"
        "progress(phase_text, percent, elapsed): False stops the run (gxsimp.Cancelled).");
  // level defaults to None and not to 1, so that visibility can tell a level given together with
  // cameras and refuse it; the 1 comes from VisRequest.
  m.def("visibility", &visibility, py::arg("vertices"), py::arg("faces"),
        py::arg("cameras") = py::none(), py::arg("level") = py::none(),
        py::arg("size") = py::make_tuple(128, 128), py::arg("mode") = "atom",
        py::arg("threshold") = 0, py::arg("progress") = py::none(),
        "The faces that some culling camera sees: cameras a list of dicts {\"eye\", \"target\",\n"
        "\"up\", \"fov\"}, or default cameras around the bounding sphere at sphere level (1 when\n"
        "neither is given). size: render size (w, h); mode: \"shape\", \"face_group\",\n"
        "\"primitive\" or \"atom\"; a unit survives when more than threshold pixels show it.\n"
        "Returns (kept face indices int64, counts dict).");
  m.def(
      "load", &load, py::arg("path"),
      "The triangles of a model file in model space: (vertices float32 n x 3, faces int32 m x 3).");
  m.def("save", &save, py::arg("path"), py::arg("vertices"), py::arg("faces"),
        "Writes the triangles to a model file (format by the extension).");
}
