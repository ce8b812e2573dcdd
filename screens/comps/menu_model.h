// "ui.comp.menu_model" (ui_menu_model_t): the 3-D scene behind the menus. "/defs/menu.def",
// object "menu": "model" (the scene model) and "shader0", "shader1", ... (its shaders, up to the
// first empty key). The model's bone "truck0" places a randomly chosen truck (make, paint) and
// trailer (make, shader variant of its base); the vertices of its part "camera", in order, are a
// closed path that the camera travels at 300 units a second (at most 150 a frame), always
// looking at the scene's origin.
#pragma once
#include <cstdint>

#include "engine/ui.h"
#include "screens/comps/truck_model.h"

// The makes of a kind ("truck", "trailer"): the sub-folders of "/makes/<kind>/" not beginning
// with '.' and not named "police" (any case), joined with '|', in a buffer of `size` characters
// (a name that does not fit whole is left out, with a log line). Answers the count.
int comp_list_makes(const char* kind, char* out, int size);

class ui_menu_model_t : public ui_view_t {
 public:
  static constexpr float speed = 300.0f;       // units a second
  static constexpr float frame_step = 150.0f;  // at most this far in one frame
  static constexpr int makes_size = 2081;

  ui_menu_model_t();
  ~ui_menu_model_t() override;

  void handler() override;
  int init(int level) override;
  void destroy(int level) override;
  void draw() override;
  const level_list_t* get_init_list() override;
  const level_list_t* get_destroy_list() override;
  const char* get_class_name() { return "ui.comp.menu_model"; }

  static comp_class_light_t& class_light();

  // Reads the scene and picks the vehicles.
  void load_scene();
  // Loads a vehicle of a kind into a slot: "/makes/<kind>/<make>/description.def", object named
  // like the kind, "access0", "access1", ... (a truck also gets one "paint0".."paint3"); a
  // trailer's base takes its shaders from "shader<variant>".
  void load_vehicle(int index, const char* make, const char* kind, int variant);
  // Takes the camera path (points in order; segment k runs to point k + 1, the last to the
  // first). Frees the one held.
  void set_path(const vec_t* points, int count);
  // Moves the camera along the path by the frame time; a path without points or length leaves
  // it where it is.
  void move_camera(float dt);

  qsm_t* scene = nullptr;
  comp_vehicle_slot_t slots[2];
  comp_accessory_names_t names[2] = {};
  mat_sq_t placement[2] = {};
  mat_sq_t placement_inverse[2] = {};
  vec_t hitch{0.0f, 0.0f, 0.0f};
  vec_t* path = nullptr;  // engine memory
  float* lengths = nullptr;
  int32_t path_count = 0;
  int32_t path_segment = 0;
  float path_fraction = 0.0f;
  vec_t camera_position{0.0f, 0.0f, 0.0f};
  vec_t camera_angles{0.0f, 0.0f, 0.0f};
  char truck_make[comp_accessory_name_size] = {};
  char trailer_make[comp_accessory_name_size] = {};
  int32_t trailer_variant = 0;
  bool lit = false;  // joined the class light

 private:
  void free_path();
};
