#include "host/runner/pictures.h"

#include "host/runner/window.h"

#include <sched.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "engine/png.h"
#include "engine/vfs.h"
#include "host/engine/dialog_picture.h"
#include "host/engine/exports.h"
#include "host/engine/gfx_picture.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/shared/png_file.h"

namespace runner {
namespace {

// A whole number from 1 to 1,000,000.
bool parse_every(const char* text, long& out) {
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < 1 || v > 1000000) return false;
  out = v;
  return true;
}

// Exactly six finite numbers separated by blanks.
bool parse_camera(const char* text, float (&out)[6]) {
  const char* p = text;
  for (float& value : out) {
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(p, &end);
    if (end == p || errno != 0 || !std::isfinite(v)) return false;
    value = v;
    p = end;
  }
  while (*p == ' ' || *p == '\t') ++p;
  return *p == '\0';
}

// A frame image made small for the contact sheet: RGBA rows, top to bottom.
struct thumbnail {
  long frame = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
std::vector<thumbnail>& thumbnails() {
  static std::vector<thumbnail> list;
  return list;
}
// The picture thread adds to the thumbnails as it draws.
std::mutex thumbnails_mutex;
constexpr int thumbnail_width = 320;

// The picture shrunk by a whole factor (the mean of each block) to at most 320 pixels across.
thumbnail shrink(const host::frame_picture& p, long frame) {
  const int factor = std::max(1, (p.width + thumbnail_width - 1) / thumbnail_width);
  thumbnail t;
  t.frame = frame;
  t.width = p.width / factor;
  t.height = p.height / factor;
  t.rgba.assign(static_cast<size_t>(t.width) * t.height * 4, 0xFF);
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      for (int c = 0; c < 3; ++c) {
        unsigned sum = 0;
        for (int dy = 0; dy < factor; ++dy)
          for (int dx = 0; dx < factor; ++dx)
            sum +=
                p.rgba[(static_cast<size_t>(y * factor + dy) * p.width + x * factor + dx) * 4 + c];
        t.rgba[(static_cast<size_t>(y) * t.width + x) * 4 + c] =
            static_cast<uint8_t>(sum / static_cast<unsigned>(factor * factor));
      }
  return t;
}

// Writes RGBA rows (top to bottom) as a PNG file at a virtual path; false (logged) when it cannot.
bool write_png(const char* path, int width, int height, const uint8_t* rgba) {
  const int file = vfs_open(path, vfs_o_wronly | vfs_o_creat | vfs_o_trunc, 438);
  if (file < 0) {
    host::log(host::channel::error, "picture %s cannot be opened", path);
    return false;
  }
  png_conv_struct_t conv{};
  conv.width = width;
  conv.height = height;
  conv.format = 1;
  conv.depth = 8;
  const int written = png_compress(&conv, vfs_write, file, rgba);
  vfs_close(file);
  if (written < 0) {
    host::log(host::channel::error, "picture %s could not be written", path);
    vfs_unlink(path);
    return false;
  }
  return true;
}

// Frame images are written by threads of their own while the frames go on: the compression
// takes longer than drawing a picture, so two write side by side where the process may run on
// more than two processors. At most a few wait; a picture finding the queue full waits for room.
class image_writer {
 public:
  ~image_writer() { finish(); }

  // Copies the pixels into a buffer of an earlier image (fresh memory costs a page fault every
  // few kilobytes).
  void add(std::string path, int width, int height, const std::vector<uint8_t>& rgba) {
    std::unique_lock lock(mutex_);
    if (threads_.empty())
      for (int n = writers(); n > 0; --n) threads_.emplace_back([this] { run(); });
    room_.wait(lock, [this] { return queue_.size() < most_waiting; });
    std::vector<uint8_t> pixels;
    if (!spare_.empty()) {
      pixels = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    pixels.assign(rgba.begin(), rgba.end());
    lock.lock();
    queue_.push_back({std::move(path), width, height, std::move(pixels)});
    work_.notify_one();
  }

  // Waits until every image is written; answers the failures (path and reason) since the last
  // call.
  std::vector<std::string> finish() {
    {
      std::unique_lock lock(mutex_);
      stop_ = true;
      work_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    std::unique_lock lock(mutex_);
    stop_ = false;
    return std::exchange(failures_, {});
  }

  std::vector<std::string> failures() {
    std::unique_lock lock(mutex_);
    return std::exchange(failures_, {});
  }

 private:
  struct job {
    std::string path;
    int width, height;
    std::vector<uint8_t> rgba;
  };
  static constexpr size_t most_waiting = 4;

  // One writer on one or two processors, else two.
  static int writers() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return CPU_COUNT(&set) > 2 ? 2 : 1;
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job j = std::move(queue_.front());
      queue_.pop_front();
      room_.notify_one();
      lock.unlock();
      std::string error;
      const bool written = host::png_write_file(j.path, j.width, j.height, j.rgba.data(), error);
      lock.lock();
      if (!written) failures_.push_back(j.path + ": " + error);
      if (spare_.size() <= most_waiting) spare_.push_back(std::move(j.rgba));
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<job> queue_;
  std::vector<std::vector<uint8_t>> spare_;  // buffers of images written
  std::vector<std::string> failures_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

image_writer& writer() {
  static image_writer w;
  return w;
}

// Logs the images the writer could not write; false when there was one.
bool report_failures(const std::vector<std::string>& failures) {
  for (const std::string& f : failures)
    host::log(host::channel::error, "frame image %s", f.c_str());
  return failures.empty();
}

void write_dialog_picture(const win32::dialog_template& tmpl, const win32::dialog_state& state) {
  static int count = 0;
  const host::texture_image image = host::dialog_picture(tmpl, state);
  char path[64];
  std::snprintf(path, sizeof path, "/dialogs/dialog_%03d_%d.png", ++count, state.template_id);
  vfs_mkdir("/dialogs", 511);
  write_png(path, image.width, image.height, image.rgba.data());
}

}  // namespace

int parse_picture_option(int argc, char** argv, int& i, picture_options& o) {
  const char* arg = argv[i];
  if (std::strcmp(arg, "--contact-sheet") == 0) {
    o.contact_sheet = true;
    return 1;
  }
  if (std::strcmp(arg, "--dialog-images") == 0) {
    o.dialogs = true;
    return 1;
  }
  if (std::strcmp(arg, "--frame-images-on-main") == 0) {
    o.on_main = true;
    return 1;
  }
  const bool images = std::strcmp(arg, "--frame-images") == 0;
  if (!images && std::strcmp(arg, "--camera") != 0) return 0;
  if (i + 1 >= argc) {
    std::fprintf(stderr, "gamehost: %s needs a value\n", arg);
    return -1;
  }
  const char* value = argv[++i];
  if (images && !parse_every(value, o.every)) {
    std::fprintf(stderr,
                 "gamehost: --frame-images needs a whole number from 1 to 1000000, not "
                 "\"%s\"\n",
                 value);
    return -1;
  }
  if (!images) {
    if (!parse_camera(value, o.camera)) {
      std::fprintf(stderr,
                   "gamehost: --camera needs six numbers \"x y z pitch yaw roll\", not "
                   "\"%s\"\n",
                   value);
      return -1;
    }
    o.pin = true;
  }
  return 1;
}

void picture_usage(FILE* out) {
  std::fprintf(out,
               "  --frame-images N  draw every N-th frame and write it to "
               "frames/frame_NNNNNN.png under the home\n"
               "  --frame-images-on-main  draw the frame images on the main thread between "
               "frames, as the\n"
               "                    first runs did (they are drawn on a thread of their own "
               "without a window)\n"
               "  --dialog-images   draw every modal dialog as it opens into "
               "dialogs/dialog_NNN_TTT.png\n"
               "                    under the home (TTT its template)\n"
               "  --camera \"x y z pitch yaw roll\"  pin the camera (cm and degrees; pitch -90 "
               "looks down)\n"
               "  --contact-sheet   at the end, a dozen of the frame images on one picture, "
               "frames/contact_sheet.png\n");
}

void start_pictures(const picture_options& o) {
  if (o.dialogs) win32::set_dialog_observer(write_dialog_picture);
  if (o.pin)
    host::pin_camera({o.camera[0], o.camera[1], o.camera[2]}, o.camera[3], o.camera[4],
                     o.camera[5]);
}

void start_picture_renderer(const picture_options& o) {
  // Without a window the pictures are drawn on a thread of their own while the frames go on; a
  // window draws them in its own context.
  if (o.every > 0 && !o.on_main && !window_is_open()) host::renderer_start_on_thread();
  if (o.every > 0) host::renderer_start_early();
}

namespace {
// The file of the frame image asked for, empty when it cannot be written.
std::string asked_path;
}  // namespace

void before_frame(const picture_options& o, long frame) {
  if (o.every <= 0 || frame % o.every != 0) return;
  char name[64];
  std::snprintf(name, sizeof name, "/frames/frame_%06ld.png", frame);
  vfs_mkdir("/frames", 511);
  asked_path = host::write_path(name);
  if (asked_path.empty()) {
    host::log(host::channel::error, "picture %s cannot be opened", name);
    return;
  }
  // Called on the picture thread where pictures are drawn there.
  host::request_picture_for(
      [path = asked_path, sheet = o.contact_sheet, frame](const host::frame_picture& picture) {
        writer().add(path, picture.width, picture.height, picture.rgba);
        thumbnail t = sheet ? shrink(picture, frame) : thumbnail{frame, 0, 0, {}};
        std::lock_guard lock(thumbnails_mutex);
        thumbnails().push_back(std::move(t));
      });
}

bool after_frame(const picture_options& o, long frame) {
  if (o.every <= 0 || frame % o.every != 0) return report_failures(writer().failures());
  if (asked_path.empty()) return false;
  if (host::picture_requested()) {
    host::request_picture(false);
    host::log(host::channel::warning, "frame image %ld: no frame was drawn", frame);
    return true;
  }
  return report_failures(writer().failures());
}

bool picture_frame(const picture_options& o, long frame, const host::texture_image& picture) {
  if (o.every <= 0 || frame % o.every != 0) return true;
  host::pictures_drawn();  // the thumbnails keep the frames' order
  char path[64];
  std::snprintf(path, sizeof path, "/frames/frame_%06ld.png", frame);
  vfs_mkdir("/frames", 511);
  if (!write_png(path, picture.width, picture.height, picture.rgba.data())) return false;
  host::frame_picture as_frame;
  as_frame.width = picture.width;
  as_frame.height = picture.height;
  as_frame.rgba = picture.rgba;
  std::lock_guard lock(thumbnails_mutex);
  thumbnails().push_back(o.contact_sheet ? shrink(as_frame, frame) : thumbnail{frame, 0, 0, {}});
  return true;
}

bool finish_pictures(const picture_options& o, int& written) {
  host::pictures_drawn();
  const bool images = report_failures(writer().finish());
  std::vector<thumbnail>& all = thumbnails();
  written = static_cast<int>(all.size());
  if (!o.contact_sheet || all.empty()) return images;
  constexpr size_t most = 12, columns = 4;
  std::vector<const thumbnail*> chosen;
  const size_t count = std::min(most, all.size());
  // Evenly spread from the first to the last.
  for (size_t i = 0; i < count; ++i)
    chosen.push_back(&all[count == 1 ? all.size() - 1 : i * (all.size() - 1) / (count - 1)]);
  const int cell_w = chosen.front()->width, cell_h = chosen.front()->height;
  const int cols = static_cast<int>(std::min(columns, count));
  const int rows = static_cast<int>((count + columns - 1) / columns);
  const int width = cols * cell_w, height = rows * cell_h;
  std::vector<uint8_t> sheet(static_cast<size_t>(width) * height * 4, 0);
  for (size_t i = 3; i < sheet.size(); i += 4) sheet[i] = 0xFF;
  for (size_t n = 0; n < chosen.size(); ++n) {
    const thumbnail& t = *chosen[n];
    const int left = static_cast<int>(n % columns) * cell_w,
              top = static_cast<int>(n / columns) * cell_h;
    for (int y = 0; y < std::min(t.height, cell_h); ++y)
      std::memcpy(&sheet[(static_cast<size_t>(top + y) * width + left) * 4],
                  &t.rgba[static_cast<size_t>(y) * t.width * 4],
                  static_cast<size_t>(std::min(t.width, cell_w)) * 4);
  }
  return write_png("/frames/contact_sheet.png", width, height, sheet.data()) && images;
}

}  // namespace runner
