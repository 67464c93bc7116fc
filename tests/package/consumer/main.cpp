// Uses the installed library through its umbrella header only.
#include <GxSimpOGL/GxSimpOGL.h>

#include <cstdio>
#include <cstring>

int main() {
  GxSimpOGLLib::init();
  int failures = 0;
  if (std::strcmp(GxSimpOGLLib::version(), "7.3.6.2") != 0) {
    std::printf("wrong version: %s\n", GxSimpOGLLib::version());
    ++failures;
  }
  {
    // The inner scope destroys v before fini() runs, while the library is still initialised.
    GxVec<int> v;
    for (int i = 0; i < 100; ++i)
      if (!v.append(i)) ++failures;
    // The length test short-circuits, so v[99] is read only when 100 elements exist.
    if (v.length() != 100 || v[99] != 99) {
      std::printf("GxVec does not hold what was appended\n");
      ++failures;
    }
  }
  GxSimpOGLLib::fini();
  // The version string must stay readable after fini().
  if (failures == 0) std::printf("consumer ok: version %s\n", GxSimpOGLLib::version());
  return failures == 0 ? 0 : 1;
}
