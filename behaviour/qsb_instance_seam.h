// What the behaviour-list and animation readers ask of the layer instance that is loading: the
// layer instance implements this, tests use a fake. While an instance loads it is the current
// instance; the readers reach it only through qsb_current_instance().
#pragma once
#include <string>

class qsb_animation_t;
class qsb_layer_t;
struct qsm_info_t;

class qsb_instance_seam_t {
 public:
  virtual ~qsb_instance_seam_t() = default;

  // A file name joined with the directory of the model's info file, unless it begins with "/".
  // The whole joined text: callers refuse what does not fit their limit.
  virtual std::string join_info_path(const char* name) const = 0;
  // Loads the behaviour file named in a behaviour list (once per path; the instance joins the
  // name and warns about a second load). True when it loaded.
  virtual bool load_behavior(const char* name) = 0;
  // The animation object whose file is being read.
  virtual qsb_animation_t* current_animation() = 0;
  // The model-library handle of the model's info (null when there is none).
  virtual qsm_info_t* model_info() = 0;
  // The layer object being loaded, for feature and state lookups.
  virtual const qsb_layer_t* layer() const = 0;
};

qsb_instance_seam_t* qsb_current_instance();
void qsb_set_current_instance(qsb_instance_seam_t* instance);
