// A picture made in software shown in the window: the dialogs a person answers while the frame
// loop waits inside them (gfx_window.h).
#include "host/engine/gfx_draw.h"
#include "host/engine/gfx_window.h"

#ifdef HOST_HAVE_GL
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#endif

namespace host {

#ifdef HOST_HAVE_GL
bool gl_show_picture(const texture_image& picture, int width, int height) {
  if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0 ||
      picture.rgba.size() < static_cast<size_t>(picture.width) * picture.height * 4)
    return false;
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, width, height);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The picture's rows run from the top: drawn from the top left downwards, scaled to fit.
  const fit_rect_t r = fit_picture(picture.width, picture.height, width, height);
  glWindowPos2i(r.x, height - r.y);
  glPixelZoom(static_cast<float>(r.width) / static_cast<float>(picture.width),
              -static_cast<float>(r.height) / static_cast<float>(picture.height));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glDrawPixels(picture.width, picture.height, GL_RGBA, GL_UNSIGNED_BYTE, picture.rgba.data());
  glPixelZoom(1.0f, 1.0f);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
  return glGetError() == GL_NO_ERROR;
}
#else
bool gl_show_picture(const texture_image&, int, int) { return false; }
#endif

}  // namespace host
