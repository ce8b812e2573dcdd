// gamehost's report (--report and the timeline's report lines), the summary of a run
// (--summary) and a window session's frame figures (--frame-stats), printed to standard output.
#pragma once
#include <string>

namespace runner {

// Every window and the text of its views, sounds, draws, models, console variables, bindings,
// dialogs, the session and the traffic's status line.
void print_report();

// What the summary keeps of the player's truck, frame by frame.
struct truck_track {
  bool seen = false;
  double metres = 0.0;
  double top_kmh = 0.0;
  float at[3] = {};
  std::string stands;  // position, speed and gear as the last frame left them
};

// Follows the player's truck after a frame: how far it drove, its top speed, where it stands.
void track_truck(truck_track& t);
void print_summary(long frames, double dt, const truck_track& truck, int images);
void print_frame_stats(double dt);

}  // namespace runner
