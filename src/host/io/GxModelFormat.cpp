/*
 * Translates between file names and model formats through one table that both lookups scan, and
 * tells which formats can be imported or exported.
 */
#include "host/io/GxModelFormat.h"

#include <cctype>
#include <cstring>

namespace {
struct FormatName {
  GxModelFormat format;
  const char* name;
};
const FormatName kNames[] = {{GxModelFormat::Obj, "obj"}, {GxModelFormat::Stl, "stl"},
                             {GxModelFormat::Ply, "ply"}, {GxModelFormat::Gltf, "gltf"},
                             {GxModelFormat::Glb, "glb"}, {GxModelFormat::ThreeMf, "3mf"},
                             {GxModelFormat::Off, "off"}};

bool equalsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // The loop stops at the shorter end, so this last comparison tells a prefix from a match: "st"
  // against "stl" compares the terminator with 'l' and fails.
  return *a == *b;
}
}  // namespace

GxModelFormat gxModelFormatFromName(const char* name) {
  if (!name) return GxModelFormat::Unknown;
  // The extension: what follows the last dot of the last path component; a
  // name without a dot is taken whole.
  const char* slash = std::strrchr(name, '/');
  const char* base = slash ? slash + 1 : name;
  const char* dot = std::strrchr(base, '.');
  // With a slash but no dot, as in "models/obj", the extension is empty and matches no entry,
  // while a bare "obj" is tried whole.
  const char* ext = dot ? dot + 1 : (slash ? "" : base);
  for (const FormatName& f : kNames)
    if (equalsNoCase(ext, f.name)) return f.format;
  return GxModelFormat::Unknown;
}

const char* gxModelFormatName(GxModelFormat format) {
  for (const FormatName& f : kNames)
    if (f.format == format) return f.name;
  return "";
}

bool gxModelFormatCanImport(GxModelFormat format) { return format != GxModelFormat::Unknown; }

bool gxModelFormatCanExport(GxModelFormat format) {
  return format == GxModelFormat::Obj || format == GxModelFormat::Stl ||
         format == GxModelFormat::Ply || format == GxModelFormat::Glb;
}
