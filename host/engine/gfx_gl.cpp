// The OpenGL drawing of frames. Without a window: Mesa's software rasteriser through EGL's
// surfaceless platform (no display), a compatibility context drawing into a framebuffer object
// that is read back. In a window session (gfx_window.h) the window's context serves instead and
// frames are drawn straight into the window's framebuffer at the window's size, read back only
// when a picture is asked for; the copy path draws them off screen at the screen's size, reads
// each back and copies it into the window, as the first window sessions did.
//
// A run without a window that writes frame images draws on two threads of its own (one on a
// single processor), each with a context (gl_thread_start, drawers_t): from then on every OpenGL
// call of this file runs there, in the order asked, the main thread handing over each picture's
// items and the textures they use. Until a picture is asked for, each thread draws small items in
// the states pictures use most (warm_up), so that the rasteriser's code for them is compiled by
// then.
//
// The rasteriser may use threads of its own where the process has more than one processor
// (rasteriser_threads), and keeps its shader cache in the folder the runner names (inside the
// home), or none (renderer_environment). The headless context comes up on the first captured
// frame and stays for the life of the process.
//
// Drawing order: the scene's opaque perspective submissions, later layers (a depth clear between
// two) first and nearest first within a layer, each layer in its own slice of the depth range,
// later ones nearer; then its blended ones layer by layer in submission order, depth-tested; then
// the scene's orthographic (2-D) ones over everything in submission order; then the overlay the UI
// drew (gfx_ui.h) in submission order. Textures are uploaded before the first draw of a frame.
//
// Placement: the module lays a frame out on the screen (gfx_get_params); a drawn picture of
// another size shows the scene's perspective views stretched over the whole picture (their
// projection follows the drawn shape) and everything flat and the UI scaled evenly, centred.
#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "host/engine/gfx_dev_local.h"
#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_render_math.h"
#include "host/engine/gfx_window.h"
#include "host/engine/host.h"

#ifdef HOST_HAVE_GL
#include <sched.h>

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace host {

int rasteriser_threads() {
#ifdef HOST_HAVE_GL
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  const int cpus = CPU_COUNT(&set);
  return cpus > 1 ? std::min(cpus, 4) : 0;
#else
  return 0;
#endif
}

namespace {
bool environment_set = false;
}

void renderer_environment(const std::string& cache_dir) {
  environment_set = true;
  // The environment wins where it says something.
  const std::string threads = std::to_string(rasteriser_threads());
  setenv("LP_NUM_THREADS", threads.c_str(), 0);
  if (cache_dir.empty())
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
  else
    setenv("MESA_SHADER_CACHE_DIR", cache_dir.c_str(), 0);
}

#ifdef HOST_HAVE_GL
namespace {

// What the picture threads (gl_thread_start) have to log waits for the main thread, which owns the
// log: gl_thread_wait writes it.
thread_local bool on_picture_thread = false;
std::mutex thread_log_mutex;
std::vector<std::pair<channel, std::string>> thread_log;

void gl_log(channel level, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  if (!on_picture_thread) {
    log(level, "%s", text);
    return;
  }
  std::lock_guard lock(thread_log_mutex);
  thread_log.emplace_back(level, text);
}

void flush_thread_log() {
  std::vector<std::pair<channel, std::string>> lines;
  {
    std::lock_guard lock(thread_log_mutex);
    lines.swap(thread_log);
  }
  for (const auto& [level, text] : lines) log(level, "%s", text.c_str());
}

// How a frame's layout (the screen's pixels) lands on the drawn picture's pixels (y up).
struct placement_t {
  float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
};

placement_t placement_of(const fit_rect_t& area, int layout_w, int layout_h, int height) {
  placement_t p;
  if (layout_w <= 0 || layout_h <= 0) return p;
  p.sx = static_cast<float>(area.width) / static_cast<float>(layout_w);
  p.sy = static_cast<float>(area.height) / static_cast<float>(layout_h);
  p.ox = static_cast<float>(area.x);
  p.oy = static_cast<float>(height - area.y - area.height);  // rows count from the bottom
  return p;
}

// An opaque item of the scene as the passes order it.
struct opaque_t {
  int later;    // minus its layer: later layers first
  float depth;  // nearest_depth
  const draw_item* item;
};

struct gl_texture_t {
  GLuint id = 0;
  bool cut = false;    // some texel is fully transparent: the alpha test leaves it out
  bool exact = false;  // texel for pixel: the device's filters do not apply
};

// How textures are filtered, from the device's options (the graphics options page): between mip
// levels, within a level when shrunk and when grown, and anisotropy.
struct filter_t {
  bool mip = false, min = true, mag = true;
  float anisotropy = 1.0f;
  bool operator==(const filter_t&) const = default;
};

// A picture drawn on the thread takes the textures and the filters the main thread handed over
// with it (the main thread's texture list and options change under it).
using texture_snapshot = std::unordered_map<std::string, std::shared_ptr<const texture_image>>;
thread_local const texture_snapshot* job_textures = nullptr;
thread_local const filter_t* job_filter = nullptr;

filter_t device_filter() {
  if (job_filter) return *job_filter;
  filter_t f;
  f.mip = gfx_option_number(gfx_opt_mip_filter, 0) != 0;
  f.min = gfx_option_number(gfx_opt_min_filter, 1) != 0;
  f.mag = gfx_option_number(gfx_opt_mag_filter, 1) != 0;
  f.anisotropy =
      static_cast<float>(std::clamp(gfx_option_number(gfx_opt_anisotropy, 1), 1.0, 16.0));
  return f;
}

// A framebuffer object with its colour and depth storage.
struct framebuffer_t {
  GLuint fbo = 0, colour = 0, depth = 0;
  int width = 0, height = 0;
};

struct gl_state {
  bool tried = false;
  bool ready = false;
  bool window = false;    // the context is a window's, made current by the runner
  bool released = false;  // the first picture thread let the context go: the next caller takes it
  window_path path = window_path::direct;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  framebuffer_t target;  // where off-screen frames are drawn
  std::unordered_map<std::string, gl_texture_t> textures;
  texture_snapshot given;  // a picture thread's: the textures the main thread handed over
  long uploads = 0;
  filter_t filter;                 // applied to every texture
  float most_anisotropy = 0.0f;    // the context's bound (0: none)
  std::vector<uint8_t> bottom_up;  // read-back rows, reused
  // The last frame drawn into the window, for drawing it again.
  bool have_last = false;
  draw_target last_target{};
  uint32_t last_clear = 0;
  // Reused lists of the scene's passes.
  std::vector<opaque_t> opaque;
  std::vector<const draw_item*> blended;
  std::vector<int> next_layer;  // the layer of the next 3-D item of the overlay, -1 for none
};

// The first context's state: the only one without picture threads, the one a window's context
// takes, and the one the calling thread takes over when the picture threads end. A second
// picture thread has a context and a state of its own (drawers_t), made current on it.
gl_state& first_gl() {
  static gl_state s;
  return s;
}
thread_local gl_state* thread_gl = nullptr;
gl_state& gl() { return thread_gl ? *thread_gl : first_gl(); }

bool fail(const char* what) {
  gl_log(channel::error,
         "renderer: cannot start (%s, EGL error 0x%x); captured pictures show the clear colour",
         what, static_cast<unsigned>(eglGetError()));
  return false;
}

bool start_framebuffer();
const char* start_context(gl_state& g);

// The surfaceless display, initialised (the driver loaded); EGL_NO_DISPLAY when there is none.
EGLDisplay open_display() {
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display) return EGL_NO_DISPLAY;
  EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return EGL_NO_DISPLAY;
  return display;
}

// The display opened ahead on a thread of its own (renderer_start_early); a run that never drew
// a picture waits for it at its end.
struct early_start_t {
  std::thread thread;
  ~early_start_t() {
    if (thread.joinable()) thread.join();
  }
};
std::thread& early_start() {
  static early_start_t t;
  return t.thread;
}
EGLDisplay early_display = EGL_NO_DISPLAY;

// Without a display the rasteriser draws pictures of a few frames, and compiling the code of
// each drawing state takes most of a first picture's time (0.5 s of processor time in a run of
// 40 pictures of "map tavenor"): its compiler is told to skip its optimising passes, which halves
// that and draws the same pixels (the pictures of such a run are byte for byte the same) about as
// fast. Set before the driver loads, on the main thread; the environment wins where it says
// something. A window's context keeps the optimised code: it draws every frame.
void headless_environment() { setenv("GALLIVM_PERF", "nopt", 0); }

bool start() {
  gl_state& g = gl();
  // Nothing is written outside the home: without a folder named, no shader cache.
  if (!environment_set) renderer_environment("");
  headless_environment();
  if (early_start().joinable()) {
    early_start().join();
    g.display = early_display;
  } else {
    g.display = open_display();
  }
  if (g.display == EGL_NO_DISPLAY) return fail("no surfaceless EGL display");
  const char* failed = start_context(g);
  return failed ? fail(failed) : start_framebuffer();
}

// Makes a compatibility context on the state's display, current on the calling thread without a
// surface; answers what failed, null when it is up.
const char* start_context(gl_state& g) {
  if (!eglBindAPI(EGL_OPENGL_API)) return "no desktop OpenGL";
  // The surfaceless platform lists pbuffer configurations only (the context never gets a surface).
  const EGLint config_wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(g.display, config_wanted, &config, 1, &configs) || configs < 1)
    return "no OpenGL configuration";
  const EGLint context_wanted[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  g.context = eglCreateContext(g.display, config, EGL_NO_CONTEXT, context_wanted);
  if (g.context == EGL_NO_CONTEXT) return "no compatibility context";
  if (!eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, g.context))
    return "the context cannot be made current without a surface";
  return nullptr;
}

// Checks the current context and makes the framebuffer object that off-screen frames are drawn
// into.
bool start_framebuffer() {
  gl_state& g = gl();
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!version || std::atoi(version) < 3) return fail("OpenGL 3 or later is needed");
  gl_log(channel::verbose, "renderer: %s, OpenGL %s", renderer ? renderer : "?", version);
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &g.most_anisotropy);
  if (glGetError() != GL_NO_ERROR) g.most_anisotropy = 0.0f;
  g.filter = device_filter();
  glGenFramebuffers(1, &g.target.fbo);
  glGenRenderbuffers(1, &g.target.colour);
  glGenRenderbuffers(1, &g.target.depth);
  return true;
}

// Binds the framebuffer for drawing and reading, its storage of the given size.
bool size_to(int width, int height) {
  framebuffer_t& f = gl().target;
  glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
  if (f.width == width && f.height == height) return true;
  glBindRenderbuffer(GL_RENDERBUFFER, f.colour);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, f.depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, f.colour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, f.depth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    gl_log(channel::error, "renderer: a %dx%d framebuffer is not complete", width, height);
    f.width = f.height = 0;
    return false;
  }
  f.width = width;
  f.height = height;
  return true;
}

// A texture's filters as the device's options say (the one bound now).
void apply_filter(const filter_t& f) {
  const GLint min = f.min ? (f.mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                          : (f.mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f.mag ? GL_LINEAR : GL_NEAREST);
  if (gl().most_anisotropy >= 1.0f)
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                    std::min(f.anisotropy, gl().most_anisotropy));
}

// Uploads a texture's smaller levels (mip_level). Made here rather than by glGenerateMipmap, which
// the software rasteriser does by drawing, compiling a shader for it first.
void upload_mip_levels(const texture_image& image, GLenum internal, GLenum format) {
  texture_image level = mip_level(image);
  for (int n = 1; level.width > 0; ++n) {
    glTexImage2D(GL_TEXTURE_2D, n, internal, level.width, level.height, 0, format, GL_UNSIGNED_BYTE,
                 level.rgba.data());
    level = mip_level(level);
  }
}

// The uploaded texture of a path (id 0 when the path has no decoded texture).
const gl_texture_t& texture(const std::string& path) {
  gl_state& g = gl();
  auto found = g.textures.find(path);
  if (found != g.textures.end()) return found->second;
  gl_texture_t t;
  const texture_image* image = nullptr;
  if (job_textures) {
    auto given = job_textures->find(path);
    if (given != job_textures->end()) image = given->second.get();
  } else {
    image = texture_of(path);
  }
  if (image) {
    ++g.uploads;
    const bool alpha_only = image->channels == 1;
    const size_t step = alpha_only ? 1 : 4;
    for (size_t i = step - 1; i < image->rgba.size() && !t.cut; i += step)
      t.cut = image->rgba[i] == 0;
    t.exact = image->exact;
    glGenTextures(1, &t.id);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // An alpha texture modulates the alpha alone: its texels are white.
    const GLenum internal = alpha_only ? GL_ALPHA8 : GL_RGBA8,
                 format = alpha_only ? GL_ALPHA : GL_RGBA;
    glTexImage2D(GL_TEXTURE_2D, 0, internal, image->width, image->height, 0, format,
                 GL_UNSIGNED_BYTE, image->rgba.data());
    if (image->exact) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
      upload_mip_levels(*image, internal, format);
      apply_filter(g.filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
  }
  return g.textures.emplace(path, t).first->second;
}

// The device's filters, when its options changed, go to every texture.
void follow_filter() {
  gl_state& g = gl();
  const filter_t f = device_filter();
  if (f == g.filter) return;
  g.filter = f;
  for (const auto& [path, t] : g.textures) {
    if (!t.id || t.exact) continue;
    glBindTexture(GL_TEXTURE_2D, t.id);
    apply_filter(f);
  }
}

// Every texture a frame uses goes up before its first draw: an upload between draws makes the
// rasteriser finish what it was given so far.
void upload_textures(std::span<const draw_item> items) {
  for (const draw_item& item : items)
    if (!item.texture.empty()) texture(item.texture);
}

// The view as drawn: its viewport (left, right, top, bottom with y up; the whole screen when the
// record has none) taken from the screen's pixels to the picture's.
gfx_view_t placed_view(const gfx_view_t& view, const draw_target& t, const placement_t& p) {
  gfx_view_t v = view;
  float l = view.viewport[0], r = view.viewport[1], top = view.viewport[2], b = view.viewport[3];
  if (!(r > l && top > b)) {
    l = 0.0f, r = static_cast<float>(t.layout_w), top = static_cast<float>(t.layout_h), b = 0.0f;
  }
  v.viewport[0] = p.ox + l * p.sx;
  v.viewport[1] = p.ox + r * p.sx;
  v.viewport[2] = p.oy + top * p.sy;
  v.viewport[3] = p.oy + b * p.sy;
  return v;
}

// `over`: a flat item may leave the nearest depth where it draws (nothing drawn after it is
// depth-tested against what lay under it).
void draw(const draw_list& list, const draw_item& item, const draw_target& t, const placement_t& p,
          bool over = true) {
  if (item.vertex_count == 0) return;
  const gfx_view_t view = placed_view(item.view, t, p);
  glViewport(static_cast<GLint>(std::lround(view.viewport[0])),
             static_cast<GLint>(std::lround(view.viewport[3])),
             static_cast<GLsizei>(std::lround(view.viewport[1] - view.viewport[0])),
             static_cast<GLsizei>(std::lround(view.viewport[2] - view.viewport[3])));
  const mat_sq_t projection = view_projection(view);
  const mat_sq_t model_view = multiply(item.model, item.camera);
  // Row-vector matrices stored row by row are the column-major form of OpenGL's matrices.
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&projection.m[0][0]);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(&model_view.m[0][0]);
  const gl_texture_t* tex = item.texture.empty() ? nullptr : &texture(item.texture);
  if (tex && tex->id) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex->id);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  if (item.blend)
    glEnable(GL_BLEND);
  else
    glDisable(GL_BLEND);
  // Fully transparent texels and vertices leave colour and depth alone; where there are none the
  // test is left off, which the rasteriser does without.
  if (item.blend || item.transparent_vertex || (tex && tex->cut))
    glEnable(GL_ALPHA_TEST);
  else
    glDisable(GL_ALPHA_TEST);
  // Light adds to what lies under it without going past white.
  if (item.adds_light)
    glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_ONE);
  else
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // A flat item goes over what is drawn. Where it may, it does so with the depth test on and the
  // nearest depth, which passes: the rasteriser then uses the code it compiled for the scene's
  // items of the same look instead of compiling more (tens of milliseconds a drawing state in a
  // run's first picture). The pixels are the same.
  if (item.view.ortho && over) glDepthRange(0.0, 0.0);
  if (item.view.ortho && !over)
    glDisable(GL_DEPTH_TEST);
  else
    glEnable(GL_DEPTH_TEST);
  const GLenum mode = item.primitive == draw_primitive::lines ? GL_LINES : GL_TRIANGLES;
  if (item.shared_positions) {
    glVertexPointer(3, GL_FLOAT, sizeof(vec_t), item.shared_positions);
    glTexCoordPointer(2, GL_FLOAT, 2 * sizeof(float), item.shared_uvs);
    // 0xAARRGGBB in memory is B, G, R, A.
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(uint32_t),
                   list.colours.data() + item.first_vertex);
    glDrawElements(mode, static_cast<GLsizei>(item.index_count), GL_UNSIGNED_SHORT,
                   item.shared_indices);
    return;
  }
  const GLsizei stride = sizeof(draw_vertex);
  const draw_vertex* v = list.vertices.data() + item.first_vertex;
  glVertexPointer(3, GL_FLOAT, stride, &v->position);
  glTexCoordPointer(2, GL_FLOAT, stride, &v->u);
  glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, &v->colour);
  if (item.index_count == 0)
    glDrawArrays(mode, 0, static_cast<GLsizei>(item.vertex_count));
  else
    glDrawElements(mode, static_cast<GLsizei>(item.index_count), GL_UNSIGNED_INT,
                   list.indices.data() + item.first_index);
}

// The fixed-function state every pass starts from.
void prepare_state() {
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glAlphaFunc(GL_GREATER, 0.0f);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
}

// How far in front of the camera the nearest corner of an item's box lies (smaller first); items
// the camera stands in or beside come first.
float nearest_depth(const draw_item& item) {
  if (!item.has_bounds) return 0.0f;
  const mat_sq_t to_camera = multiply(item.model, item.camera);
  float nearest = -1e30f;  // camera space z of the nearest corner (the camera looks down -z)
  for (int i = 0; i < 8; ++i) {
    const vec_t corner{(i & 1) ? item.hi.x : item.lo.x, (i & 2) ? item.hi.y : item.lo.y,
                       (i & 4) ? item.hi.z : item.lo.z};
    nearest = std::max(nearest, transform(to_camera, corner).z);
  }
  return nearest >= 0.0f ? 0.0f : -nearest;
}

void clear_to(uint32_t clear, int width, int height) {
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(((clear >> 16) & 0xFF) / 255.0f, ((clear >> 8) & 0xFF) / 255.0f,
               (clear & 0xFF) / 255.0f, 1.0f);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The scene (cleared to `clear` first), then the overlay the UI drew over it.
void draw_frame(const draw_list& list, const draw_target& t, uint32_t clear) {
  gl_state& g = gl();
  const std::span<const draw_item> items = list.items;
  follow_filter();
  upload_textures(items);
  clear_to(clear, t.width, t.height);
  prepare_state();
  const placement_t full{static_cast<float>(t.width) / static_cast<float>(t.layout_w),
                         static_cast<float>(t.height) / static_cast<float>(t.layout_h), 0.0f, 0.0f};
  const placement_t flat = placement_of(fit_picture(t.layout_w, t.layout_h, t.width, t.height),
                                        t.layout_w, t.layout_h, t.height);
  // The layers (the items between two depth clears) share the depth buffer, each in a slice of
  // its range, later layers nearer: a layer still hides everything of the layers before it and
  // nothing of its own is hidden by them. So the opaque items of all layers go first, later
  // layers before earlier ones (the world before the sky it hides) and nearest first within a
  // layer, so that what is hidden is never shaded; then the blended items layer by layer in
  // their order; the flat (orthographic) items go over all of them at the end.
  int last_layer = 0;
  for (const draw_item& item : items)
    if (!item.overlay) last_layer = std::max(last_layer, item.layer);
  const double slices = last_layer + 1;
  auto slice = [&](int layer) {
    glDepthRange((last_layer - layer) / slices, (last_layer - layer + 1) / slices);
  };
  g.opaque.clear();
  g.blended.clear();
  for (const draw_item& item : items) {
    if (item.overlay || item.view.ortho) continue;
    if (item.blend)
      g.blended.push_back(&item);
    else
      g.opaque.push_back({-item.layer, nearest_depth(item), &item});
  }
  std::stable_sort(g.opaque.begin(), g.opaque.end(), [](const opaque_t& a, const opaque_t& b) {
    return a.later != b.later ? a.later < b.later : a.depth < b.depth;
  });
  int sliced = -1;
  for (const opaque_t& o : g.opaque) {
    if (o.item->layer != sliced) slice(sliced = o.item->layer);
    draw(list, *o.item, t, full);
  }
  for (int layer = 0; layer <= last_layer; ++layer)
    for (const draw_item* item : g.blended) {
      if (item->layer != layer) continue;
      if (layer != sliced) slice(sliced = layer);
      draw(list, *item, t, full);
    }
  glDepthRange(0.0, 1.0);
  for (const draw_item& item : items)
    if (!item.overlay && item.view.ortho) draw(list, item, t, flat);
  // The overlay in submission order. The 3-D items of a view of the UI come as a run of one
  // layer: a depth clear before it, its opaque items, then its blended ones.
  // A flat item of the overlay must leave the depths alone when a 3-D item of the same layer
  // follows it (no depth clear between them); layers only grow along the list, so the next 3-D
  // item of the overlay tells.
  g.next_layer.assign(items.size(), -1);
  for (size_t i = items.size(), next = static_cast<size_t>(-1); i-- > 0;) {
    if (next != static_cast<size_t>(-1)) g.next_layer[i] = items[next].layer;
    if (items[i].overlay && !items[i].view.ortho) next = i;
  }
  int depth_layer = -1;
  for (size_t i = 0; i < items.size();) {
    const draw_item& first = items[i];
    if (!first.overlay || first.view.ortho) {
      if (first.overlay)
        draw(list, first, t, flat, depth_layer < 0 || g.next_layer[i] != depth_layer);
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
    glDepthRange(0.0, 1.0);
    for (int pass = 0; pass < 2; ++pass)
      for (size_t k = i; k < end; ++k)
        if ((items[k].blend ? 1 : 0) == pass) draw(list, items[k], t, flat);
    i = end;
  }
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR) gl_log(channel::error, "renderer: OpenGL error 0x%x", error);
}

// Reads the bound framebuffer's picture into rows top to bottom, opaque (blending leaves alpha
// below one where it drew: writing it is left on, a masked channel costs the rasteriser more
// than setting it here for the few frames read back). Read as B, G, R, A, the rasteriser's own
// order, and swapped here: asked for R, G, B, A, it converted them in a way that also waited for
// the picture handed over after this one (10 to 20 ms a read-back against 2).
static_assert(std::endian::native == std::endian::little, "read_back swaps bytes in words");
void read_back(int width, int height, std::vector<uint8_t>& rgba) {
  gl_state& g = gl();
  const size_t row = static_cast<size_t>(width) * 4;
  g.bottom_up.resize(row * static_cast<size_t>(height));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, g.bottom_up.data());
  rgba.resize(g.bottom_up.size());
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rgba.data() + static_cast<size_t>(y) * row;
    const uint8_t* in = g.bottom_up.data() + static_cast<size_t>(height - 1 - y) * row;
    for (size_t i = 0; i < row; i += 4) {
      uint32_t bgra;  // B, G, R, A in memory
      std::memcpy(&bgra, in + i, 4);
      const uint32_t rgba_word =
          0xFF000000u | (bgra & 0xFFu) << 16 | (bgra & 0xFF00u) | (bgra >> 16 & 0xFFu);
      std::memcpy(out + i, &rgba_word, 4);
    }
  }
}

// The copy path's read-back, as the first window sessions had it: a new buffer, every alpha set.
void read_back_copy(int width, int height, std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> bottom_up(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  const size_t row = static_cast<size_t>(width) * 4;
  rgba.resize(bottom_up.size());
  for (int y = 0; y < height; ++y)
    std::copy_n(bottom_up.data() + static_cast<size_t>(height - 1 - y) * row, row,
                rgba.data() + static_cast<size_t>(y) * row);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
}

// The picture threads (gl_thread_start), each with a context of its own. The rasteriser serves
// one context at a time, and the flush that hands it a picture returns once the picture is filled
// in: with two threads one hands the rasteriser a picture's triangles while it fills in the
// other's. It compiles its code for each context apart, so each thread warms its own up.
//
// The main thread asks for jobs in one list, in order. A picture is drawn by whichever thread
// takes it first (a thread takes pictures once its context is up, the first thread always: without
// a context it draws the clear colour), so a thread still compiling a picture's code leaves the
// next ones to the other; a job for every thread (textures handed over or forgotten, a finish)
// runs on each context, in its place in the list. The pictures reach their `done` in the order
// they were asked for, whichever thread drew them: a thread takes a picture only once every picture
// before it is taken, so the earliest picture not done is always being drawn.
constexpr int most_drawers = 2;

struct drawer_job_t {
  std::function<void()> run;
  bool everyone = false;  // run by every thread; else a picture, run by one
  bool taken = false;     // a picture a thread took
};

struct drawers_t {
  gl_state second;  // the second thread's context (made before the threads: they go first)
  std::thread threads[most_drawers];
  // The main thread's own.
  int count = 0;  // threads started
  bool running = false;
  long asked = 0;                          // pictures asked for
  std::unordered_set<std::string> handed;  // texture paths handed over

  std::mutex mutex;
  std::condition_variable work, idle, turn;
  std::deque<drawer_job_t> jobs;
  long first_job = 0;                // the number of jobs.front()
  long next_job[most_drawers] = {};  // each thread's next job to look at
  bool busy[most_drawers] = {};      // starting, or running a job
  bool draws[most_drawers] = {};     // takes pictures
  int waiters = 0;                   // threads in wait_idle
  bool stop = false;
  bool display_known = false;                // the first thread tried to open the display
  long finished = 0;                         // pictures that reached their `done`
  std::optional<frame_picture> latest;       // the last picture drawn, for gl_thread_wait
  std::vector<std::vector<uint8_t>> pixels;  // buffers of pictures nobody took
  std::vector<draw_list> spare;              // the lists of pictures drawn
  static constexpr size_t most_spare = 4;

  ~drawers_t() { end(); }

  long end_job() const { return first_job + static_cast<long>(jobs.size()); }

  void post(std::function<void()> run, bool everyone) {
    {
      std::lock_guard lock(mutex);
      jobs.push_back({std::move(run), everyone, false});
    }
    work.notify_all();
  }

  // The next job thread `i` runs (nothing when none is left for it); the lock held.
  std::function<void()> take(int i) {
    std::function<void()> run;
    while (!run && next_job[i] < end_job()) {
      drawer_job_t& job = jobs[static_cast<size_t>(next_job[i]++ - first_job)];
      if (job.everyone) {
        run = job.run;
      } else if (!job.taken && draws[i]) {
        job.taken = true;
        run = std::move(job.run);
      }
    }
    // The jobs every thread passed go.
    long passed = end_job();
    for (int k = 0; k < count; ++k) passed = std::min(passed, next_job[k]);
    while (first_job < passed) {
      jobs.pop_front();
      ++first_job;
    }
    return run;
  }

  // Whether a picture waits for thread `i`, or the main thread waits for the threads, or they
  // end (a job for every thread waits for the warm-up: nobody waits for it). The lock held.
  bool called(int i) const {
    if (stop || waiters > 0) return true;
    for (long n = next_job[i]; n < end_job(); ++n) {
      const drawer_job_t& job = jobs[static_cast<size_t>(n - first_job)];
      if (!job.everyone && !job.taken && draws[i]) return true;
    }
    return false;
  }

  bool idle_now() const {
    for (int k = 0; k < count; ++k)
      if (busy[k] || next_job[k] < end_job()) return false;
    return true;
  }

  void wait_idle() {
    std::unique_lock lock(mutex);
    ++waiters;
    work.notify_all();  // a thread skipping pictures others took moves on
    idle.wait(lock, [this] { return idle_now(); });
    --waiters;
  }

  // Ends the threads once they did every job asked for.
  void end() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    work.notify_all();
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }
};

drawers_t& drawers() {
  // The first context's state is made first, so that it goes after the threads (statics go in
  // the reverse order): the threads' last jobs still use it.
  first_gl();
  static drawers_t d;
  return d;
}

bool drawing_elsewhere() { return drawers().running && !on_picture_thread; }

// The first context's state as the threads left it, once they are idle.
gl_state& gl_after_thread() {
  if (drawing_elsewhere()) drawers().wait_idle();
  return first_gl();
}

// The warm-up (warm_up): the rasteriser compiles its code for a drawing state when it first draws
// with it, tens of milliseconds of processor time a state, and the first picture of a game uses a
// dozen states. The picture thread is up before that picture is asked for (the map loads
// meanwhile), so it draws the states a game's pictures use most beforehand, each as one small item
// through the same drawing code, and the first picture finds their code compiled. A state is what
// draw() sets from an item and its texture: the texture's channels and filters and which of its
// sides are powers of two, blending, the alpha test, the depth test (perspective or flat); and the
// scene's layers and a ground clipped at the near plane, as a game's frames have them.

// A quad (two indexed triangles) of `size` cm square facing the camera at depth `z` (the camera
// looks down -z), or, for `ground`, lying 150 cm below it from behind the camera to z - size.
draw_shape warm_up_quad(float z, float size, bool ground, uint32_t colour) {
  draw_shape shape;
  draw_item& item = shape.item;
  item.model = identity_matrix();
  item.camera = identity_matrix();
  item.view.znear = 10.0f;
  item.view.zfar = 100000.0f;
  item.view.fov = 90.0f;
  const float screen[4] = {0.0f, 640.0f, 480.0f, 0.0f};
  std::copy_n(screen, 4, item.view.viewport);
  std::copy_n(screen, 4, item.view.window);
  const float h = size * 0.5f;
  const vec_t corners[4] = {ground ? vec_t{-h, -150.0f, 100.0f} : vec_t{-h, -h, z},
                            ground ? vec_t{h, -150.0f, 100.0f} : vec_t{h, -h, z},
                            ground ? vec_t{-h, -150.0f, z - size} : vec_t{-h, h, z},
                            ground ? vec_t{h, -150.0f, z - size} : vec_t{h, h, z}};
  for (int i = 0; i < 4; ++i)
    shape.vertices.push_back(
        {corners[i], static_cast<float>(i & 1), static_cast<float>(i >> 1), colour});
  shape.indices = {0, 1, 2, 2, 1, 3};
  return shape;
}

// A quad of the UI's 2-D overlay.
draw_shape warm_up_flat(uint32_t colour, bool blend) {
  draw_shape shape = warm_up_quad(0.0f, 64.0f, false, colour);
  shape.item.view.ortho = 1;
  for (draw_vertex& v : shape.vertices)
    v.position = {v.position.x + 100.0f, v.position.y + 100.0f, 0.0f};
  shape.item.overlay = true;
  shape.item.blend = blend;
  return shape;
}

// A plain texture of the given size and channels; `cut`: one texel fully transparent.
std::shared_ptr<const texture_image> warm_up_texture(int width, int height, int channels,
                                                     bool exact, bool cut) {
  auto t = std::make_shared<texture_image>();
  t->width = width;
  t->height = height;
  t->channels = channels;
  t->exact = exact;
  t->rgba.assign(static_cast<size_t>(width) * height * channels, 0xFF);
  if (cut) t->rgba[channels - 1] = 0;
  return t;
}

// The warm-up's items, one a frame, in the order a game's first picture draws them (the scene,
// then the UI), and the textures they name.
struct warm_up_set {
  std::vector<draw_list> frames;
  texture_snapshot textures;
};

warm_up_set warm_up_items() {
  warm_up_set set;
  // Texture paths that no mount has: they never meet a real texture.
  struct texture_row {
    const char* path;
    int width, height, channels;
    bool exact, cut;
  };
  static const texture_row textures[] = {
      // A sign's or a model's colours, mipmapped.
      {"<warm-up>/colour", 40, 24, 4, false, false},
      // The UI's pictures with holes: both sides powers of two, one, neither.
      {"<warm-up>/cut", 16, 16, 4, false, true},
      {"<warm-up>/cut_tall", 6, 16, 4, false, true},
      {"<warm-up>/cut_odd", 6, 10, 4, false, true},
      // Glyph pages, alpha only and texel for pixel: neither side a power of two, one.
      {"<warm-up>/glyphs", 12, 10, 1, true, true},
      {"<warm-up>/glyphs_wide", 16, 10, 1, true, true},
  };
  for (const texture_row& r : textures)
    set.textures.emplace(r.path, warm_up_texture(r.width, r.height, r.channels, r.exact, r.cut));
  auto add = [&set](draw_shape shape, const char* texture = "", int layer = 0) {
    shape.item.texture = texture;
    shape.item.layer = layer;
    set.frames.emplace_back().add(shape);
  };
  const uint32_t white = 0xFFFFFFFFu, glass = 0x80FFFFFFu;
  add(warm_up_quad(-5000.0f, 1000.0f, false, white), "", 1);  // the sky: a later layer
  add(warm_up_quad(-500.0f, 400.0f, true, white));            // the ground, clipped
  draw_shape see_through = warm_up_quad(-300.0f, 50.0f, false, white);
  see_through.vertices[0].colour = 0x00FFFFFFu;  // a transparent vertex
  add(std::move(see_through));
  draw_shape window = warm_up_quad(-300.0f, 50.0f, false, glass);
  window.item.blend = true;
  add(window);
  add(window, "<warm-up>/colour");
  add(warm_up_flat(glass, true));
  add(warm_up_flat(white, true), "<warm-up>/cut");
  add(warm_up_flat(white, true), "<warm-up>/glyphs");
  add(warm_up_flat(white, true), "<warm-up>/cut_odd");
  add(warm_up_flat(white, true), "<warm-up>/cut_tall");
  add(warm_up_flat(white, true), "<warm-up>/glyphs_wide");
  add(warm_up_flat(white, false));
  return set;
}

// Runs on a picture thread once its context is up: draws the warm-up's items into a small
// picture until `called` says a job waits. Leaves nothing behind but the compiled code: its
// textures go and the upload count stays, and every picture clears and sets all it draws with.
void warm_up(const std::function<bool()>& called) {
  gl_state& g = gl();
  if (!g.ready) return;
  const warm_up_set set = warm_up_items();
  const draw_target target{640, 480, 64, 48};
  const long uploads = g.uploads;
  const texture_snapshot* given = job_textures;
  job_textures = &set.textures;
  if (size_to(target.width, target.height))
    for (const draw_list& list : set.frames) {
      if (called()) break;
      draw_frame(list, target, 0xFF000000u);
    }
  job_textures = given;
  for (const auto& [path, image] : set.textures) {
    auto found = g.textures.find(path);
    if (found == g.textures.end()) continue;
    if (found->second.id) glDeleteTextures(1, &found->second.id);
    g.textures.erase(found);
  }
  g.uploads = uploads;
}

// The context, current on the calling thread once the first picture thread let it go; false
// when the renderer cannot draw.
bool take_context() {
  gl_state& g = gl();
  if (!g.ready || !g.released) return g.ready;
  g.released = false;
  if (!eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, g.context)) {
    g.ready = false;
    return fail("the context cannot be taken over from the picture thread");
  }
  return true;
}

// The first thread's context: the display opened, the context made current on it. The second
// thread waits for the display. True: without a context the first thread still takes the
// pictures, and draws the clear colour.
bool start_first(drawers_t& d) {
  gl_state& g = gl();
  g.tried = true;
  g.ready = start();
  {
    std::lock_guard lock(d.mutex);
    d.display_known = true;
  }
  d.turn.notify_all();
  return true;
}

bool refuse_second = false;  // gl_refuse_second_context

// The second thread's context, on the display the first thread opened; false (logged) when it
// cannot be had: the first thread then draws every picture.
bool start_second(drawers_t& d) {
  EGLDisplay display = EGL_NO_DISPLAY;
  {
    std::unique_lock lock(d.mutex);
    d.turn.wait(lock, [&d] { return d.display_known; });
    display = first_gl().ready ? first_gl().display : EGL_NO_DISPLAY;
  }
  if (display == EGL_NO_DISPLAY) return false;
  gl_state& g = gl();
  g.tried = true;
  g.display = display;
  const char* failed = refuse_second ? "refused" : start_context(g);
  if (failed) {
    gl_log(channel::warning,
           "renderer: no second context (%s, EGL error 0x%x); one thread draws every picture",
           failed, static_cast<unsigned>(eglGetError()));
    if (g.context != EGL_NO_CONTEXT) eglDestroyContext(g.display, g.context);
    return false;
  }
  g.ready = start_framebuffer();
  if (!g.ready) eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  return g.ready;
}

// Picture thread `i`: its context comes up and warms up, then it runs the jobs left for it until
// the threads end. Then its textures go; the first context is let go for the main thread, which
// draws from then on, the second goes.
void drawer_run(drawers_t& d, int i) {
  on_picture_thread = true;
  thread_gl = i == 0 ? &first_gl() : &d.second;
  // The device's options belong to the main thread: each picture brings them along, and the
  // first applies them before any texture goes up.
  const filter_t unset;
  job_filter = &unset;
  const bool up = i == 0 ? start_first(d) : start_second(d);
  if (up) {
    {
      std::lock_guard lock(d.mutex);
      d.draws[i] = true;
    }
    warm_up([&d, i] {
      std::lock_guard lock(d.mutex);
      return d.called(i);
    });
  }
  job_filter = nullptr;
  job_textures = &gl().given;
  std::unique_lock lock(d.mutex);
  for (;;) {
    d.busy[i] = false;
    if (d.idle_now()) d.idle.notify_all();
    d.work.wait(lock, [&d, i] { return d.stop || d.next_job[i] < d.end_job(); });
    std::function<void()> run = d.take(i);
    if (!run) {
      if (d.stop && d.next_job[i] == d.end_job()) break;
      continue;
    }
    d.busy[i] = true;
    lock.unlock();
    run();
    lock.lock();
  }
  lock.unlock();
  gl_forget_textures();
  gl_state& g = gl();
  g.given.clear();
  job_textures = nullptr;
  if (!g.ready) return;
  if (i == 0) {
    g.released = eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  } else {
    g.ready = false;
    eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(g.display, g.context);
  }
}

// Draws picture `number` on the calling thread and reads it back, then hands it to its `done`
// once the pictures asked for before it reached theirs.
void draw_in_turn(drawers_t& d, long number, const draw_list& list, const draw_target& target,
                  uint32_t clear, frame_picture& p, const picture_done_fn& done) {
  {
    // The pixels of a picture nobody took serve again (fresh memory costs a page fault every
    // few kilobytes).
    std::lock_guard lock(d.mutex);
    if (!d.pixels.empty()) {
      p.rgba = std::move(d.pixels.back());
      d.pixels.pop_back();
    }
  }
  draw_picture(list, target, clear, p);
  std::unique_lock lock(d.mutex);
  d.turn.wait(lock, [&d, number] { return d.finished == number; });
  lock.unlock();
  if (done) done(p);
  lock.lock();
  if (d.latest && d.pixels.size() < most_drawers) d.pixels.push_back(std::move(d.latest->rgba));
  d.latest = std::move(p);
  ++d.finished;
  lock.unlock();
  d.turn.notify_all();
}

}  // namespace

void gl_thread_start(int threads) {
  drawers_t& d = drawers();
  if (d.running || first_gl().tried || early_start().joinable()) return;
  if (!environment_set) renderer_environment("");
  headless_environment();
  // On one processor a second thread only takes from the first.
  d.count = std::clamp(rasteriser_threads() > 0 ? threads : 1, 1, most_drawers);
  d.running = true;
  // The drivers load and the contexts come up while the game starts.
  for (int i = 0; i < d.count; ++i) {
    d.busy[i] = true;
    d.threads[i] = std::thread([&d, i] { drawer_run(d, i); });
  }
}

bool gl_thread_running() { return drawers().running; }
void gl_refuse_second_context(bool refuse) { refuse_second = refuse; }

void gl_thread_stop() {
  drawers_t& d = drawers();
  if (!d.running) return;
  d.end();
  flush_thread_log();
  d.running = false;
  d.handed.clear();
  std::lock_guard lock(d.mutex);
  d.latest.reset();
  d.spare.clear();
  d.pixels.clear();
  // A context the thread could not let go draws nothing more.
  if (!first_gl().released) first_gl().ready = false;
}

void gl_draw_picture(draw_list&& list, const draw_target& target, uint32_t clear,
                     frame_picture picture, picture_done_fn done) {
  drawers_t& d = drawers();
  // The textures the picture uses that the threads were not given yet go to every thread first.
  std::shared_ptr<texture_snapshot> textures;
  for (const draw_item& item : list.items) {
    if (item.texture.empty() || !d.handed.insert(item.texture).second) continue;
    if (!textures) textures = std::make_shared<texture_snapshot>();
    textures->emplace(item.texture, texture_shared(item.texture));
  }
  if (textures)
    d.post(
        [textures] {
          for (const auto& [path, image] : *textures) gl().given.insert_or_assign(path, image);
        },
        true);
  auto copies = std::make_shared<draw_list>(std::move(list));
  auto job_picture = std::make_shared<frame_picture>(std::move(picture));
  d.post(
      [&d, number = d.asked++, copies, target, clear, filter = device_filter(), job_picture,
       done = std::move(done)] {
        job_filter = &filter;
        draw_in_turn(d, number, *copies, target, clear, *job_picture, done);
        job_filter = nullptr;
        // The rasteriser took its own copy of the vertices: the list serves a later frame, and
        // what its shared meshes belong to is let go.
        copies->kept.clear();
        std::lock_guard lock(d.mutex);
        if (d.spare.size() < drawers_t::most_spare) d.spare.push_back(std::move(*copies));
      },
      false);
}

draw_list gl_spare_list() {
  drawers_t& d = drawers();
  std::lock_guard lock(d.mutex);
  if (d.spare.empty()) return {};
  draw_list list = std::move(d.spare.back());
  d.spare.pop_back();
  return list;
}

bool gl_thread_wait(frame_picture& latest) {
  drawers_t& d = drawers();
  if (!d.running) return false;
  d.wait_idle();
  flush_thread_log();
  std::lock_guard lock(d.mutex);
  if (!d.latest) return false;
  latest = std::move(*d.latest);
  d.latest.reset();
  return true;
}

bool gl_ready() { return gl_after_thread().ready; }

void renderer_start_early() {
  gl_state& g = gl();
  if (drawers().running || g.tried || early_start().joinable()) return;
  if (!environment_set) renderer_environment("");
  headless_environment();
  early_start() = std::thread([] { early_display = open_display(); });
}

bool gl_draw(const draw_list& list, const draw_target& target, uint32_t clear,
             std::vector<uint8_t>* rgba) {
  gl_state& g = gl();
  if (!g.tried) {
    g.tried = true;
    g.ready = start();
  }
  if (!take_context() || target.layout_w <= 0 || target.layout_h <= 0) return false;
  if (g.window && g.path == window_path::direct) {
    if (target.width <= 0 || target.height <= 0) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    draw_frame(list, target, clear);
    g.have_last = true;
    g.last_target = target;
    g.last_clear = clear;
    if (rgba) {
      glReadBuffer(GL_BACK);
      read_back(target.width, target.height, *rgba);
    }
    return true;
  }
  // Off screen. The copy path reads every frame back, as it always did, and the window shows it
  // scaled (gl_present).
  if (target.width <= 0 || target.height <= 0 || !size_to(target.width, target.height))
    return false;
  draw_frame(list, target, clear);
  if (g.window) {
    std::vector<uint8_t> ignored;
    read_back_copy(target.width, target.height, rgba ? *rgba : ignored);
  } else if (rgba) {
    read_back(target.width, target.height, *rgba);
  }
  return true;
}

bool gl_redraw() {
  if (drawers().running) return false;
  gl_state& g = gl();
  if (!g.ready || !g.window || g.path != window_path::direct || !g.have_last) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  draw_frame(captured_list(), g.last_target, g.last_clear);
  return true;
}

bool gl_use_current_context(window_path path) {
  gl_state& g = gl();
  if (g.tried || drawers().running) {
    gl_log(channel::error, "renderer: already started; the window's context cannot take over");
    return false;
  }
  g.tried = true;
  g.window = true;
  g.path = path;
  g.ready = start_framebuffer();
  return g.ready;
}

bool gl_present(int width, int height) {
  if (drawers().running) return false;
  gl_state& g = gl();
  const framebuffer_t& f = g.target;
  if (!g.ready || !g.window || g.path != window_path::copy || f.width <= 0 || width <= 0 ||
      height <= 0)
    return false;
  const fit_rect_t r = fit_picture(f.width, f.height, width, height);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, f.fbo);
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Framebuffer rows count from the bottom; the rectangle's y from the top.
  const int bottom = height - r.y - r.height;
  const bool same = r.width == f.width && r.height == f.height;
  glBlitFramebuffer(0, 0, f.width, f.height, r.x, bottom, r.x + r.width, bottom + r.height,
                    GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, f.fbo);
  const GLenum error = glGetError();
  if (error != GL_NO_ERROR)
    gl_log(channel::error, "renderer: presenting: OpenGL error 0x%x", error);
  return true;
}

long gl_texture_uploads() { return gl_after_thread().uploads; }
void gl_finish() {
  if (drawing_elsewhere()) {
    drawers().post([] { gl_finish(); }, true);
    drawers().wait_idle();
    return;
  }
  if (take_context()) glFinish();
}

void gl_forget_textures() {
  if (drawing_elsewhere()) {
    drawers().handed.clear();
    drawers().post(
        [] {
          gl().given.clear();
          gl_forget_textures();
        },
        true);
    return;
  }
  gl_state& g = gl();
  if (!g.textures.empty() && take_context())
    for (auto& [path, t] : g.textures)
      if (t.id) glDeleteTextures(1, &t.id);
  g.textures.clear();
}

void gl_forget_texture(const std::string& path) {
  if (drawing_elsewhere()) {
    drawers().handed.erase(path);
    drawers().post(
        [path] {
          gl().given.erase(path);
          gl_forget_texture(path);
        },
        true);
    return;
  }
  gl_state& g = gl();
  auto found = g.textures.find(path);
  if (found == g.textures.end()) return;
  if (found->second.id && take_context()) glDeleteTextures(1, &found->second.id);
  g.textures.erase(found);
}

#else

bool gl_ready() { return false; }
void renderer_start_early() {}
void gl_thread_start(int) {}
bool gl_thread_running() { return false; }
void gl_refuse_second_context(bool) {}
void gl_thread_stop() {}
void gl_draw_picture(draw_list&&, const draw_target&, uint32_t, frame_picture, picture_done_fn) {}
draw_list gl_spare_list() { return {}; }
bool gl_thread_wait(frame_picture&) { return false; }

bool gl_use_current_context(window_path) {
  log(channel::error, "renderer: built without OpenGL; the window stays black");
  return false;
}

bool gl_present(int, int) { return false; }
bool gl_redraw() { return false; }
void gl_finish() {}
long gl_texture_uploads() { return 0; }

bool gl_draw(const draw_list&, const draw_target&, uint32_t, std::vector<uint8_t>*) {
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
