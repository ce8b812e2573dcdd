// The OpenGL drawing of captured frames: Mesa's software rasteriser through EGL's surfaceless
// platform (no display), a compatibility context drawing into a framebuffer object that is read
// back. Everything runs on the calling thread: the rasteriser is asked for no threads of its own
// (LP_NUM_THREADS=0 unless the environment sets it), and for no shader cache on disk (nothing is
// written outside the home). The context comes up on the first captured frame and stays for the
// life of the process. In a window session (gfx_window.h) the window's context serves instead,
// and presenting copies the framebuffer object's picture into the window.
//
// Drawing order: the scene's perspective submissions without blending, then blended ones, each in
// submission order, depth-tested; then the scene's orthographic (2-D) ones over everything in
// submission order; then the overlay the UI drew (gfx_ui.h) in submission order.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/gfx_window.h"
#include "host/engine/host.h"

#ifdef HOST_HAVE_GL
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace host {

#ifdef HOST_HAVE_GL
namespace {

struct gl_state {
  bool tried = false;
  bool ready = false;
  bool window = false;  // the context is a window's, made current by the runner
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint fbo = 0, colour = 0, depth = 0;
  int width = 0, height = 0;
  std::unordered_map<std::string, GLuint> textures;
};

gl_state& gl() {
  static gl_state s;
  return s;
}

bool fail(const char* what) {
  log(channel::error,
      "renderer: cannot start (%s, EGL error 0x%x); captured pictures show the clear colour", what,
      static_cast<unsigned>(eglGetError()));
  return false;
}

bool start_framebuffer();

bool start() {
  gl_state& g = gl();
  setenv("LP_NUM_THREADS", "0", 0);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display) return fail("no eglGetPlatformDisplayEXT");
  g.display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (g.display == EGL_NO_DISPLAY || !eglInitialize(g.display, &major, &minor))
    return fail("no surfaceless EGL display");
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("no desktop OpenGL");
  // The surfaceless platform lists pbuffer configurations only (the context never gets a surface).
  const EGLint config_wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(g.display, config_wanted, &config, 1, &configs) || configs < 1)
    return fail("no OpenGL configuration");
  const EGLint context_wanted[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  g.context = eglCreateContext(g.display, config, EGL_NO_CONTEXT, context_wanted);
  if (g.context == EGL_NO_CONTEXT) return fail("no compatibility context");
  if (!eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, g.context))
    return fail("the context cannot be made current without a surface");
  return start_framebuffer();
}

// Checks the current context and makes the framebuffer object that every frame is drawn into.
bool start_framebuffer() {
  gl_state& g = gl();
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!version || std::atoi(version) < 3) return fail("OpenGL 3 or later is needed");
  log(channel::verbose, "renderer: %s, OpenGL %s", renderer ? renderer : "?", version);
  glGenFramebuffers(1, &g.fbo);
  glGenRenderbuffers(1, &g.colour);
  glGenRenderbuffers(1, &g.depth);
  return true;
}

bool size_to(int width, int height) {
  gl_state& g = gl();
  glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
  if (g.width == width && g.height == height) return true;
  glBindRenderbuffer(GL_RENDERBUFFER, g.colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, g.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g.colour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g.depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    log(channel::error, "renderer: a %dx%d framebuffer is not complete", width, height);
    g.width = g.height = 0;
    return false;
  }
  g.width = width;
  g.height = height;
  return true;
}

// The uploaded texture of a path (0 when the path has no decoded texture).
GLuint texture(const std::string& path) {
  gl_state& g = gl();
  auto found = g.textures.find(path);
  if (found != g.textures.end()) return found->second;
  GLuint id = 0;
  if (const texture_image* image = texture_of(path)) {
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->width, image->height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image->rgba.data());
    if (image->exact) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
      glGenerateMipmap(GL_TEXTURE_2D);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
  }
  g.textures.emplace(path, id);
  return id;
}

// The view's viewport (left, right, top, bottom with y up) in pixels; the whole picture when the
// record has none.
void set_viewport(const gfx_view_t& view, int width, int height) {
  const float l = view.viewport[0], r = view.viewport[1], t = view.viewport[2],
              b = view.viewport[3];
  if (r > l && t > b)
    glViewport(static_cast<GLint>(l), static_cast<GLint>(b), static_cast<GLsizei>(r - l),
               static_cast<GLsizei>(t - b));
  else
    glViewport(0, 0, width, height);
}

void draw(const draw_item& item, int width, int height) {
  if (item.vertices.empty()) return;
  set_viewport(item.view, width, height);
  const mat_sq_t projection = view_projection(item.view);
  const mat_sq_t model_view = multiply(item.model, item.camera);
  // Row-vector matrices stored row by row are the column-major form of OpenGL's matrices.
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&projection.m[0][0]);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(&model_view.m[0][0]);
  const GLuint tex = item.texture.empty() ? 0 : texture(item.texture);
  if (tex) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  if (item.blend)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
  // Light adds to what lies under it without going past white.
  if (item.adds_light)
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE);
  else
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (item.view.ortho)
    glDisable(GL_DEPTH_TEST);
  else
    glEnable(GL_DEPTH_TEST);
  const GLsizei stride = sizeof(draw_vertex);
  const draw_vertex* v = item.vertices.data();
  glVertexPointer(3, GL_FLOAT, stride, &v->position);
  glTexCoordPointer(2, GL_FLOAT, stride, &v->u);
  // 0xAARRGGBB in memory is B, G, R, A.
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, &v->colour);
  const GLenum mode = item.primitive == draw_primitive::lines ? GL_LINES : GL_TRIANGLES;
  if (item.indices.empty())
    glDrawArrays(mode, 0, static_cast<GLsizei>(item.vertices.size()));
  else
    glDrawElements(mode, static_cast<GLsizei>(item.indices.size()), GL_UNSIGNED_INT,
                   item.indices.data());
}

// The fixed-function state every pass starts from.
void prepare_state() {
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.0f);  // fully transparent texels leave colour and depth alone
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
}

}  // namespace

bool gl_ready() { return gl().ready; }

void gl_draw_scene(const std::vector<draw_item>& items, int width, int height, uint32_t clear) {
  glViewport(0, 0, width, height);
  glClearColor(((clear >> 16) & 0xFF) / 255.0f, ((clear >> 8) & 0xFF) / 255.0f,
               (clear & 0xFF) / 255.0f, 1.0f);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  prepare_state();
  // Layer by layer (a depth clear between them), opaque items before blended ones; the flat
  // (orthographic) items go over all of them at the end.
  int last_layer = 0;
  for (const draw_item& item : items)
    if (!item.overlay) last_layer = std::max(last_layer, item.layer);
  for (int layer = 0; layer <= last_layer; ++layer) {
    if (layer > 0) glClear(GL_DEPTH_BUFFER_BIT);
    for (int pass = 0; pass < 2; ++pass)
      for (const draw_item& item : items) {
        if (item.overlay || item.view.ortho || item.layer != layer) continue;
        if ((item.blend ? 1 : 0) == pass) draw(item, width, height);
      }
  }
  for (const draw_item& item : items)
    if (!item.overlay && item.view.ortho) draw(item, width, height);
}

void gl_draw_overlay(const std::vector<draw_item>& items, int width, int height) {
  prepare_state();
  // In submission order. The 3-D items of a view of the UI come as a run of one layer: a depth
  // clear before it, its opaque items, then its blended ones.
  int depth_layer = -1;
  for (size_t i = 0; i < items.size();) {
    const draw_item& first = items[i];
    if (!first.overlay || first.view.ortho) {
      if (first.overlay) draw(first, width, height);
      ++i;
      continue;
    }
    size_t end = i;
    while (end < items.size() && items[end].overlay && !items[end].view.ortho &&
           items[end].layer == first.layer)
      ++end;
    if (first.layer != depth_layer) {
      glDepthMask(GL_TRUE);
      glClear(GL_DEPTH_BUFFER_BIT);
      depth_layer = first.layer;
    }
    for (int pass = 0; pass < 2; ++pass)
      for (size_t k = i; k < end; ++k)
        if ((items[k].blend ? 1 : 0) == pass) draw(items[k], width, height);
    i = end;
  }
}

bool gl_use_current_context() {
  gl_state& g = gl();
  if (g.tried) {
    log(channel::error, "renderer: already started; the window's context cannot take over");
    return false;
  }
  g.tried = true;
  g.window = true;
  g.ready = start_framebuffer();
  return g.ready;
}

bool gl_present(int width, int height) {
  gl_state& g = gl();
  if (!g.ready || !g.window || g.width <= 0 || width <= 0 || height <= 0) return false;
  const fit_rect_t r = fit_picture(g.width, g.height, width, height);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, g.fbo);
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Framebuffer rows count from the bottom; the rectangle's y from the top.
  const int bottom = height - r.y - r.height;
  const bool same = r.width == g.width && r.height == g.height;
  glBlitFramebuffer(0, 0, g.width, g.height, r.x, bottom, r.x + r.width, bottom + r.height,
                    GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) log(channel::error, "renderer: presenting: OpenGL error 0x%x", error);
  return true;
}

bool gl_draw(const std::vector<draw_item>& items, int width, int height, uint32_t clear,
             std::vector<uint8_t>& rgba) {
  gl_state& g = gl();
  if (!g.tried) {
    g.tried = true;
    g.ready = start();
  }
  if (!g.ready || !size_to(width, height)) return false;
  gl_draw_scene(items, width, height, clear);
  gl_draw_overlay(items, width, height);
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) log(channel::error, "renderer: OpenGL error 0x%x", error);
  std::vector<uint8_t> bottom_up(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  const size_t row = static_cast<size_t>(width) * 4;
  rgba.resize(bottom_up.size());
  for (int y = 0; y < height; ++y)
    std::copy_n(bottom_up.data() + static_cast<size_t>(height - 1 - y) * row, row,
                rgba.data() + static_cast<size_t>(y) * row);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
  return true;
}

void gl_forget_textures() {
  gl_state& g = gl();
  for (auto& [path, id] : g.textures)
    if (id) glDeleteTextures(1, &id);
  g.textures.clear();
}

void gl_forget_texture(const std::string& path) {
  gl_state& g = gl();
  auto found = g.textures.find(path);
  if (found == g.textures.end()) return;
  if (found->second) glDeleteTextures(1, &found->second);
  g.textures.erase(found);
}

#else

bool gl_ready() { return false; }
void gl_draw_scene(const std::vector<draw_item>&, int, int, uint32_t) {}
void gl_draw_overlay(const std::vector<draw_item>&, int, int) {}

bool gl_use_current_context() {
  log(channel::error, "renderer: built without OpenGL; the window stays black");
  return false;
}

bool gl_present(int, int) { return false; }

bool gl_draw(const std::vector<draw_item>&, int, int, uint32_t, std::vector<uint8_t>&) {
  static bool logged = false;
  if (!logged) {
    logged = true;
    log(channel::error,
        "renderer: cannot start (built without EGL and OpenGL); captured pictures show the clear "
        "colour");
  }
  return false;
}

void gl_forget_textures() {}
void gl_forget_texture(const std::string&) {}

#endif

fit_rect_t fit_picture(int src_w, int src_h, int dst_w, int dst_h) {
  fit_rect_t r;
  if (src_w <= 0 || src_h <= 0 || dst_w <= 0 || dst_h <= 0) return r;
  // The wider of the two aspects decides which side fills.
  if (static_cast<long long>(dst_w) * src_h >= static_cast<long long>(dst_h) * src_w) {
    r.height = dst_h;
    r.width = static_cast<int>(static_cast<long long>(src_w) * dst_h / src_h);
  } else {
    r.width = dst_w;
    r.height = static_cast<int>(static_cast<long long>(src_h) * dst_w / src_w);
  }
  r.x = (dst_w - r.width) / 2;
  r.y = (dst_h - r.height) / 2;
  return r;
}

}  // namespace host
