/*
 * Keeps one surfaceless EGL display for the process, counted by its users. The first acquire
 * initialises it, picks the pixel format and makes the context at the root of the share group; the
 * last release destroys that context, terminates the display and clears the record. s_mutex guards
 * the count and the record in acquire, release and refCount. initDisplay works on a local record
 * and fills s_display only at the end, so a failed start leaves it empty.
 */
#include "host/render/GxEGLDisplay.h"

#include <EGL/eglext.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/core/GxErrorState.h"
#include "host/render/GxGAPIObjMgr.h"

namespace {
const char* const kClass = "GxEGLDisplay";

std::mutex s_mutex;
int s_cRef = 0;
GxEGLDisplay s_display;

// Matches whole names only, as one extension's name may begin another's: EGL_KHR_image is not
// found in a list that has just EGL_KHR_image_base. p[-1] is read only when p is past the start.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  std::size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

bool fail(const char* text) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s (EGL error 0x%04X)", text,
                static_cast<unsigned>(eglGetError()));
  return GxErrorState::throwStdError(kClass, "acquire", buf, GX_SEV_RENDER_CONTEXT);
}

// Keeps the driver modules that eglInitialize loaded (Mesa's DRI driver and
// its gallium library) in memory after eglTerminate. A driver allocates
// some records once per load and keeps them in its own globals; unloading it
// leaves them unreachable, which the leak checker reports, and the next
// initialisation would load and set up the whole driver again.
int pinDriverModule(dl_phdr_info* info, size_t, void*) {
  const char* path = info->dlpi_name;
  if (!path || !*path) return 0;
  const char* base = std::strrchr(path, '/');
  base = base ? base + 1 : path;
  bool bDriver = std::strstr(path, "/dri/") != nullptr || std::strncmp(base, "libgallium", 10) == 0;
  if (!bDriver) return 0;
  // RTLD_NOLOAD finds the module already in memory and RTLD_NODELETE marks it to stay; dlclose
  // then gives back just the handle taken here. Returning 0 makes dl_iterate_phdr go on to the
  // next module.
  if (void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
  return 0;
}

EGLDisplay surfacelessDisplay() {
  // The extension's entry point is preferred; the core function is the fallback.
  auto pfnGetPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (pfnGetPlatformDisplay)
    return pfnGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// Initialises s_display; on failure everything made so far is undone.
bool initDisplay() {
  const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(clientExts, "EGL_MESA_platform_surfaceless"))
    return fail("EGL has no surfaceless platform");
  GxEGLDisplay d;
  d.dpy = surfacelessDisplay();
  if (d.dpy == EGL_NO_DISPLAY) return fail("eglGetPlatformDisplay failed");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(d.dpy, &major, &minor)) return fail("eglInitialize failed");
  // Has to come after eglInitialize, which loads the modules to be pinned.
  dl_iterate_phdr(pinDriverModule, nullptr);
  // eglChooseConfig takes the colour, depth and stencil sizes as minimums and may return deeper
  // formats, such as 10 bits per colour, hence the exact comparison afterwards.
  const EGLint aConfig[] = {EGL_SURFACE_TYPE,
                            EGL_PBUFFER_BIT,
                            EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_BIT,
                            EGL_RED_SIZE,
                            8,
                            EGL_GREEN_SIZE,
                            8,
                            EGL_BLUE_SIZE,
                            8,
                            EGL_ALPHA_SIZE,
                            8,
                            EGL_DEPTH_SIZE,
                            24,
                            EGL_STENCIL_SIZE,
                            8,
                            EGL_SAMPLE_BUFFERS,
                            0,
                            EGL_NONE};
  EGLConfig aConfigs[32];
  EGLint cConfigs = 0;
  if (!eglChooseConfig(d.dpy, aConfig, aConfigs, 32, &cConfigs) || cConfigs <= 0) {
    eglTerminate(d.dpy);
    return fail("No RGBA8 pbuffer configuration with 24-bit depth and 8-bit stencil");
  }
  // The exact format: colour-ID rendering and the depth-stencil read-back
  // rely on 8 bits per colour, 24 depth and 8 stencil bits.
  for (EGLint i = 0; i < cConfigs && !d.config; ++i) {
    EGLint r, g, b, a, z, s;
    eglGetConfigAttrib(d.dpy, aConfigs[i], EGL_RED_SIZE, &r);
    eglGetConfigAttrib(d.dpy, aConfigs[i], EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(d.dpy, aConfigs[i], EGL_BLUE_SIZE, &b);
    eglGetConfigAttrib(d.dpy, aConfigs[i], EGL_ALPHA_SIZE, &a);
    eglGetConfigAttrib(d.dpy, aConfigs[i], EGL_DEPTH_SIZE, &z);
    eglGetConfigAttrib(d.dpy, aConfigs[i], EGL_STENCIL_SIZE, &s);
    if (r == 8 && g == 8 && b == 8 && a == 8 && z == 24 && s == 8) d.config = aConfigs[i];
  }
  if (!d.config) {
    eglTerminate(d.dpy);
    return fail("No RGBA8 pbuffer configuration with 24-bit depth and 8-bit stencil");
  }
  eglGetConfigAttrib(d.dpy, d.config, EGL_MAX_PBUFFER_WIDTH, &d.maxPbufferWidth);
  eglGetConfigAttrib(d.dpy, d.config, EGL_MAX_PBUFFER_HEIGHT, &d.maxPbufferHeight);
  // eglCreateContext makes a context for the API bound in this thread, so the binding comes first.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(d.dpy);
    return fail("eglBindAPI(EGL_OPENGL_API) failed");
  }
  d.shareRoot = eglCreateContext(d.dpy, d.config, EGL_NO_CONTEXT, GxEGLDisplay::contextAttribs());
  if (d.shareRoot == EGL_NO_CONTEXT) {
    eglTerminate(d.dpy);
    return fail("eglCreateContext failed for the share group");
  }
  s_display = d;
  return true;
}
}  // namespace

const EGLint* GxEGLDisplay::contextAttribs() {
  // Static, because callers get a pointer to it.
  static const EGLint aAttribs[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  return aAttribs;
}

const GxEGLDisplay* GxEGLDisplay::acquire() {
  std::lock_guard<std::mutex> lock(s_mutex);
  // A failed start leaves the count at 0, so the next call tries again.
  if (s_cRef == 0 && !initDisplay()) return nullptr;
  ++s_cRef;
  return &s_display;
}

void GxEGLDisplay::release() {
  std::lock_guard<std::mutex> lock(s_mutex);
  // A release while the count is already 0 changes nothing.
  if (s_cRef <= 0 || --s_cRef > 0) return;
  eglDestroyContext(s_display.dpy, s_display.shareRoot);
  eglTerminate(s_display.dpy);
  // A pointer kept from acquire now sees the cleared record. s_mutex is still held during the call
  // below and is not recursive, so _shareGroupDestroyed must not come back to acquire, release or
  // refCount.
  s_display = GxEGLDisplay();
  // The share group is gone, and with it every display list.
  Gx::g_pInstanceGAPIObjMgr->_shareGroupDestroyed();
}

int GxEGLDisplay::refCount() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_cRef;
}
