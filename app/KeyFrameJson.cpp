/*
 * Moves key frames between JSON and a KeyFrameSweepPath. For reading, the JSON parser turns the
 * document into callbacks on FrameReader, whose state says what may come next; it collects sixteen
 * floats at a time, checks them as a matrix and appends that to a local list. The path receives
 * the list after the whole document has been accepted, so a parsing failure does not touch it. For
 * writing, the path is asked for one frame after another, and the text reaches the caller or the
 * file when all frames have been formatted. Failures are recorded in the error state and returned
 * as the operation's result.
 */
#include "KeyFrameJson.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/core/GxErrorState.h"
#include "host/core/GxVec.h"

namespace Gx::KeyFrameJson {
namespace {

using Json = nlohmann::json;
const char* const kClassName = "KeyFrameJson";
constexpr int kFrameSize = 16;

// Callers return this result directly, so one statement both records the problem and ends the
// operation.
bool fail(const char* pOperation, const std::string& text, int severity = 1) {
  return GxErrorState::throwStdError(kClassName, pOperation, text.c_str(), severity);
}

std::string frameText(std::size_t iFrame) { return "Key frame " + std::to_string(iFrame); }

// Each text continues a sentence that endFrame begins with the frame number, as in "Key frame 2 is
// mirrored: ...". No default label is used; kNone falls out to the empty text.
const char* defectDescription(KeyFrameSweepPath::FrameDefect d) {
  switch (d) {
    case KeyFrameSweepPath::FrameDefect::kScaled:
      return "is scaled: a row of its rotation (elements 0-2, 4-6, 8-10) does not have unit length";
    case KeyFrameSweepPath::FrameDefect::kMirrored:
      return "is mirrored: its rotation has a negative determinant";
    case KeyFrameSweepPath::FrameDefect::kNotAffine:
      return "is not a rigid transform: elements 3, 7 and 11 must be 0 and element 15 must be 1";
    case KeyFrameSweepPath::FrameDefect::kNone:
      break;
  }
  return "";
}

// Reads the key frames as the parser reports them, so that every problem is
// known with the key frame and element where it occurs, and no document
// tree is built.
class FrameReader : public nlohmann::json_sax<Json> {
 public:
  // Keeps a reference, so the list must outlive the reader. Its length doubles as the number of
  // the key frame being read.
  explicit FrameReader(GxVec<GxSquareMatrix<float, 4>>& vFrames) : _vFrames(vFrames) {}

  // Set when the array opens, so "keyframes": [] counts as present and gives an empty list, while
  // a document without the member is refused.
  bool sawKeyFrames() const { return _bSawKeyFrames; }
  // The problem that stopped the reading ("" when the error state already
  // holds it).
  const std::string& problem() const { return _problem; }

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(number_integer_t v) override {
    return number(static_cast<double>(v), std::to_string(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    return number(static_cast<double>(v), std::to_string(v));
  }
  // The source text goes along so that an error message quotes the number as it was written.
  bool number_float(number_float_t v, const string_t& s) override { return number(v, s); }
  bool string(string_t&) override { return scalar("a string"); }
  bool binary(binary_t&) override { return scalar("binary data"); }

  bool start_object(std::size_t) override {
    switch (_state) {
      case State::kStart:
        _state = State::kRoot;
        return true;
      // Nested containers in an ignored member are tracked by depth alone. For "a": {"b": [1]} the
      // depth runs 0, 1, 2, 1, 0, and the last step returns to kRoot.
      case State::kSkip:
        ++_nSkipDepth;
        return true;
      default:
        return scalar("an object");
    }
  }
  bool key(string_t& k) override {
    if (_state != State::kRoot) return true;  // keys of objects being skipped
    if (k == "keyframes") {
      if (_bSawKeyFrames) return stop("\"keyframes\" appears twice");
      _state = State::kKeyFrames;
    } else {
      _state = State::kSkip;
      _nSkipDepth = 0;
    }
    return true;
  }
  bool end_object() override {
    // Objects are entered at the top level or inside skipped members and nowhere else, so outside
    // kSkip this brace closes the document's object.
    if (_state == State::kSkip) return endSkipped();
    _state = State::kDone;  // the top-level object
    return true;
  }
  bool start_array(std::size_t) override {
    switch (_state) {
      case State::kKeyFrames:
        _bSawKeyFrames = true;
        _state = State::kFrames;
        return true;
      case State::kFrames:
        _state = State::kFrame;
        _nValues = 0;
        return true;
      case State::kSkip:
        ++_nSkipDepth;
        return true;
      default:
        return scalar("an array");
    }
  }
  bool end_array() override {
    switch (_state) {
      case State::kFrames:
        _state = State::kRoot;
        return true;
      case State::kFrame:
        return endFrame();
      case State::kSkip:
        return endSkipped();
      default:
        return true;
    }
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // "[json.exception.parse_error.101] parse error at ..." without the tag.
    std::string msg = ex.what();
    if (!msg.empty() && msg[0] == '[') {
      const std::size_t end = msg.find("] ");
      if (end != std::string::npos) msg.erase(0, end + 2);
    }
    // Prefixes the parser's message with the position reached. Numbers too large even for a double
    // also arrive here rather than in number_float.
    if (_state == State::kFrame) return stop(elementText() + ": " + msg);
    if (_state == State::kFrames) return stop(frameText(_vFrames.length()) + ": " + msg);
    return stop("Invalid JSON: " + msg);
  }

 private:
  enum class State {
    kStart,      // before the top-level value
    kRoot,       // in the top-level object, between members
    kKeyFrames,  // the value of "keyframes" comes next
    kFrames,     // in the "keyframes" array, between key frames
    kFrame,      // in a key frame
    kSkip,       // in the value of a member that is not read
    kDone,
  };

  bool stop(std::string problem) {
    _problem = std::move(problem);
    return false;
  }
  // Both counts are of finished items, so they equal the zero-based numbers of the frame and
  // element now being read.
  std::string elementText() const {
    return frameText(_vFrames.length()) + ", element " + std::to_string(_nValues);
  }
  bool number(double v, const std::string& text) {
    if (_state != State::kFrame) return scalar("a number");
    // Must come before the store below, which would otherwise write past _afValues on a
    // seventeenth number.
    if (_nValues == kFrameSize)
      return stop(frameText(_vFrames.length()) + " has more than 16 numbers");
    // Narrowing turns a value such as 1e39 into infinity, which is refused; a value too small for
    // a float becomes 0 and is accepted.
    const float f = static_cast<float>(v);
    if (!std::isfinite(f))
      return stop(elementText() + ": " + text + " is outside the single-precision range");
    _afValues[_nValues++] = f;
    return true;
  }
  // A value other than a number where the key frames are read.
  bool scalar(const char* what) {
    switch (_state) {
      case State::kStart:
        return stop(std::string("The document is ") + what +
                    ", not an object with a \"keyframes\" array");
      case State::kKeyFrames:
        return stop(std::string("\"keyframes\" is ") + what + ", not an array");
      case State::kFrames:
        return stop(frameText(_vFrames.length()) + " is " + what + ", not an array of 16 numbers");
      case State::kFrame:
        return stop(elementText() + " is " + what + ", not a number");
      case State::kSkip:
        // At depth 0 the scalar is the member's whole value, so skipping ends here; deeper down it
        // is an item of a skipped container.
        if (_nSkipDepth == 0) _state = State::kRoot;
        return true;
      default:
        return true;
    }
  }
  bool endSkipped() {
    if (--_nSkipDepth == 0) _state = State::kRoot;
    return true;
  }
  bool endFrame() {
    if (_nValues != kFrameSize)
      return stop(frameText(_vFrames.length()) + " has " + std::to_string(_nValues) +
                  " numbers instead of 16");
    const auto m = GxSquareMatrix<float, 4>::fromRowMajor(_afValues);
    const auto defect = KeyFrameSweepPath::checkKeyFrame(m);
    if (defect != KeyFrameSweepPath::FrameDefect::kNone)
      return stop(frameText(_vFrames.length()) + " " + defectDescription(defect));
    // The empty problem tells readFrames that the failed append has already recorded its error and
    // that it should be passed on, not replaced.
    if (!_vFrames.append(m)) return stop("");
    _state = State::kFrames;
    return true;
  }

  GxVec<GxSquareMatrix<float, 4>>& _vFrames;
  State _state = State::kStart;
  bool _bSawKeyFrames = false;
  int _nSkipDepth = 0;
  int _nValues = 0;
  float _afValues[kFrameSize] = {};
  std::string _problem;
};

// Problems are reported as "<source>: <problem>" when a source is named.
template <class Input>
bool readFrames(Input&& input, const char* pOperation, const std::string& source,
                KeyFrameSweepPath& path) {
  auto refuse = [&](const std::string& problem) {
    return fail(pOperation, source.empty() ? problem : source + ": " + problem);
  };
  GxVec<GxSquareMatrix<float, 4>> vFrames;
  FrameReader reader(vFrames);
  bool ok;
  try {
    ok = Json::sax_parse(std::forward<Input>(input), &reader);
  } catch (const std::exception& ex) {  // the reader's own strings
    return fail(pOperation, std::string("Cannot read the key frames: ") + ex.what(), 5);
  }
  if (!ok) {
    if (reader.problem().empty()) return GxErrorState::rethrowError();
    return refuse(reader.problem());
  }
  if (!reader.sawKeyFrames()) return refuse("The document has no \"keyframes\" array");
  // Stays negative when the failure does not concern one particular frame; the recorded error is
  // then passed on as it is.
  int iRefused = -1;
  if (!path.setKeyFrames(vFrames, iRefused)) {
    if (iRefused < 0) return GxErrorState::rethrowError();
    // The text of the last error is copied into the new message before refuse records its own
    // error.
    return refuse(frameText(iRefused) + ": " + GxErrorState::lastError().text +
                  " (the motion to it cannot be interpolated)");
  }
  return true;
}

// to_chars ignores the locale, so the decimal separator is a point as JSON requires. It writes no
// terminating zero, hence the append up to res.ptr. The longest floats need about 15 characters.
void appendNumber(std::string& text, float v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  text.append(buf, res.ptr);
}

}  // namespace

bool readString(std::string_view text, KeyFrameSweepPath& path) {
  return readFrames(text, "readString", std::string(), path);
}

bool readFile(const char* pPath, KeyFrameSweepPath& path) {
  // A null path becomes an empty name, so it ends in the "Cannot open" error instead of a crash.
  const std::string name = pPath ? pPath : "";
  std::ifstream in(name, std::ios::binary);
  if (!in) return fail("readFile", "Cannot open " + name + ": " + std::strerror(errno), 5);
  return readFrames(in, "readFile", name, path);
}

bool writeString(const KeyFrameSweepPath& path, std::string& text) {
  std::string out = "{\n  \"keyframes\": [";
  const unsigned n = path._numFrames();
  for (unsigned i = 0; i < n; ++i) {
    GxSquareMatrix<float, 4> m;
    if (!path._getFrame(static_cast<int>(i), m)) return GxErrorState::rethrowError();
    out += i ? ",\n    [" : "\n    [";
    for (int k = 0; k < kFrameSize; ++k) {
      // Row by row: k = 13 gives row 3, column 1, the y translation.
      const float v = m[k / 4][k % 4];
      // JSON has no notation for infinity or NaN, so writing one would give a document that cannot
      // be read back.
      if (!std::isfinite(v))
        return fail("writeString",
                    frameText(i) + ", element " + std::to_string(k) + " is not finite");
      if (k) out += ", ";
      appendNumber(out, v);
    }
    out += "]";
  }
  out += n ? "\n  ]\n}\n" : "]\n}\n";
  // Reached after every frame succeeded, so a failure leaves the caller's text as it was.
  text.swap(out);
  return true;
}

bool writeFile(const char* pPath, const KeyFrameSweepPath& path) {
  std::string text;
  // The text is complete before the file is opened, because opening truncates it: a path that
  // cannot be written leaves an existing file alone.
  if (!writeString(path, text)) return GxErrorState::rethrowError();
  const std::string name = pPath ? pPath : "";
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  if (!out)
    return fail("writeFile", "Cannot open " + name + " for writing: " + std::strerror(errno), 5);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so a late failure such as a full disk shows in the stream state
  // tested next.
  out.close();
  if (!out) return fail("writeFile", "Cannot write " + name, 5);
  return true;
}

}  // namespace Gx::KeyFrameJson
