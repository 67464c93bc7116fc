/*
 * Converts between camera lists and JSON text, in memory or in files. Reading a file loads it
 * whole and hands the text to the string reader, which checks each camera completely before the
 * caller's list is replaced. Writing goes the other way: the text is built first and then written
 * in one piece. Numbers are narrowed to float on reading and written as short decimals that give
 * the same float again, so a list survives a round trip unchanged. Reading is strict, while
 * writing does not check the cameras.
 */
#include "CameraJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/core/GxErrorState.h"

namespace gxcli::CameraJson {
namespace {

using Json = nlohmann::json;
const char* const kClassName = "CameraJson";

bool fail(const char* op, const std::string& text, int severity = GX_SEV_ARGUMENT) {
  return GxErrorState::throwStdError(kClassName, op, text.c_str(), severity);
}

// Stores the elements as it goes, so a failure can leave v partly filled; readString passes the
// members of a local record, which it then drops. The caller reports `problem` under its own
// operation name.
bool readVec(const Json& cam, const char* name, const std::string& where, std::array<float, 3>& v,
             std::string& problem) {
  auto it = cam.find(name);
  if (it == cam.end()) {
    problem = where + " has no \"" + name + "\"";
    return false;
  }
  if (!it->is_array() || it->size() != 3) {
    problem = where + ": \"" + name + "\" is not an array of 3 numbers";
    return false;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const Json& e = (*it)[k];
    // NAN stands for "not a number", so the one test below refuses a string or null as well as a
    // value too large for a float, such as 1e39.
    const float f = e.is_number() ? float(e.get<double>()) : NAN;
    if (!std::isfinite(f)) {
      problem =
          where + ": \"" + name + "\" element " + std::to_string(k) + " is not a finite number";
      return false;
    }
    v[k] = f;
  }
  return true;
}

// The float as the shortest text that reads back to it, as a JSON number.
Json number(float f) {
  // Converting 0.1f straight to double would be printed as 0.10000000149011612. Going through the
  // text "0.1" gives the double nearest to 0.1, which is printed as 0.1.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  return Json(std::strtod(std::string(buf, r.ptr).c_str(), nullptr));
}

}  // namespace

bool readString(std::string_view text, std::vector<CameraRecord>& cameras) {
  const char* op = "readString";
  Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return fail(op, "Invalid JSON");
  if (!doc.is_object()) return fail(op, "The document is not an object with a \"cameras\" array");
  auto it = doc.find("cameras");
  if (it == doc.end() || !it->is_array()) return fail(op, "The document has no \"cameras\" array");
  if (it->empty()) return fail(op, "\"cameras\" is empty");
  std::vector<CameraRecord> out;
  for (std::size_t i = 0; i < it->size(); ++i) {
    const Json& cam = (*it)[i];
    const std::string where = "Camera " + std::to_string(i);
    if (!cam.is_object()) return fail(op, where + " is not an object");
    CameraRecord c;
    std::string problem;
    if (!readVec(cam, "eye", where, c.eye, problem) ||
        !readVec(cam, "target", where, c.target, problem) ||
        !readVec(cam, "up", where, c.up, problem))
      return fail(op, problem);
    auto fov = cam.find("fov");
    if (fov == cam.end() || !fov->is_number()) return fail(op, where + ": \"fov\" is not a number");
    c.fov = float(fov->get<double>());
    // Tested on the float, so 179.9999999 is refused too: it rounds to 180. Both limits are
    // excluded.
    if (!(c.fov > 0.0f && c.fov < 180.0f))
      return fail(op, where + ": \"fov\" must lie between 0 and 180 degrees");
    // An exact comparison of the narrowed values: two points that differ in the file but round to
    // the same floats are refused.
    if (c.eye == c.target) return fail(op, where + ": \"eye\" and \"target\" are the same point");
    if (c.up[0] == 0 && c.up[1] == 0 && c.up[2] == 0) return fail(op, where + ": \"up\" is zero");
    out.push_back(c);
  }
  // The caller's list is touched only here, after every camera has passed.
  cameras.swap(out);
  return true;
}

bool readFile(const char* pPath, std::vector<CameraRecord>& cameras) {
  const char* op = "readFile";
  std::ifstream in(pPath, std::ios::binary);
  if (!in) return fail(op, std::string("Cannot open ") + pPath, GX_SEV_INTERNAL);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return fail(op, std::string("Cannot read ") + pPath, GX_SEV_INTERNAL);
  // Checked before the buffer is allocated. A file of exactly the limit is accepted.
  if (std::size_t(size) > _cMaxFileBytes)
    return fail(op, std::string(pPath) + " is too large", GX_SEV_INTERNAL);
  in.seekg(0);
  std::string text(std::size_t(size), '\0');
  // A short read sets the stream's fail state and is reported. An empty file passes here and is
  // then refused by readString as invalid JSON.
  if (!in.read(text.data(), size))
    return fail(op, std::string("Cannot read ") + pPath, GX_SEV_INTERNAL);
  if (!readString(text, cameras)) {
    // Copied because the next call records a new error, which adds the path and keeps the
    // severity.
    const GxErrorRecord e = GxErrorState::lastError();
    return fail(op, std::string(pPath) + ": " + e.text, e.severity);
  }
  return true;
}

// An empty list gives an empty "cameras" array, which readString refuses.
bool writeString(const std::vector<CameraRecord>& cameras, std::string& text) {
  std::ostringstream os;
  os << "{\"cameras\": [";
  for (std::size_t i = 0; i < cameras.size(); ++i) {
    const CameraRecord& c = cameras[i];
    Json cam = Json::object();
    for (const auto& [name, v] :
         {std::pair{"eye", c.eye}, std::pair{"target", c.target}, std::pair{"up", c.up}})
      cam[name] = Json::array({number(v[0]), number(v[1]), number(v[2])});
    cam["fov"] = number(c.fov);
    // Put together by hand because the JSON object keeps its keys sorted and would print "fov"
    // before "target".
    os << (i ? ",\n  " : "\n  ") << "{\"eye\": " << cam["eye"].dump()
       << ", \"target\": " << cam["target"].dump() << ", \"up\": " << cam["up"].dump()
       << ", \"fov\": " << cam["fov"].dump() << "}";
  }
  os << "\n]}\n";
  text = os.str();
  return true;
}

bool writeFile(const char* pPath, const std::vector<CameraRecord>& cameras) {
  std::string text;
  writeString(cameras, text);
  std::ofstream out(pPath, std::ios::binary | std::ios::trunc);
  // Flushed here so that a write error, such as a full disk, is reported and not lost when the
  // stream is destroyed.
  if (!out || !out.write(text.data(), std::streamsize(text.size())) || !out.flush())
    return fail("writeFile", std::string("Cannot write ") + pPath, GX_SEV_INTERNAL);
  return true;
}

}  // namespace gxcli::CameraJson
