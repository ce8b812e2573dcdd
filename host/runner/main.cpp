// gamehost: loads the module, registers it with the engine, starts the game and runs frames (the
// switches in options.cpp, the report and summary in report.cpp, the window in window.cpp).
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/engine/exports.h"
#include "host/engine/gfx_render.h"
#include "host/engine/gfx_window.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/qsm/qsm_host.h"
#include "host/runner/dialog_person.h"
#include "host/runner/options.h"
#include "host/runner/pictures.h"
#include "host/runner/report.h"
#include "host/runner/sound_out.h"
#include "host/runner/window.h"
#include "host/shared/input_script.h"
#include "host/shared/shared_init.h"
#include "host/shared/state_digest.h"
#include "host/shared/ui_3d_host.h"
#include "host/shared/ui_win_host.h"
#include "host/win32/commdlg.h"

namespace {

template <typename F>
F symbol(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit refuses writes as a full disk does (the writers report it) instead of
  // ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
  runner::options o;
  if (!runner::parse(argc, argv, o)) {
    runner::usage();
    return 2;
  }
  std::vector<host::input_event_t> input;
  if (!o.input.empty() && !runner::read_input(o.input, input)) return 2;
  if (!o.dialogs.empty() && !runner::read_dialogs(o.dialogs)) return 2;
  // Dialog faults (an unanswered dialog, a control the template lacks) go to the log.
  win32::set_dialog_report([](const std::string& text) {
    host::log(host::channel::warning, "win32: %s", text.c_str());
  });
  host::log_set_echo(true);
  host::ui_set_trace(o.trace_ui);
  host::shared_init();
  // The report reads the last frame's draws; a long run keeps no older ones, and a run that
  // reports nothing keeps none.
  const bool reporting =
      o.report || std::any_of(input.begin(), input.end(), [](const host::input_event_t& e) {
        return e.kind == host::input_event_t::kind_t::report;
      });
  // With --draws-at-reports only the draws that a report lists are recorded: the model library's
  // and the 3D windows' records (which no report reads) not at all, the renderer's on the frames
  // just before a report (the report lists the last frame that drew). A run without a known end
  // records every frame.
  std::vector<long> report_frames;
  const bool draws_at_reports = o.draws_at_reports && o.frames >= 0 && o.seconds <= 0;
  if (draws_at_reports) {
    for (const host::input_event_t& e : input)
      if (e.kind == host::input_event_t::kind_t::report) report_frames.push_back(e.frame);
    if (o.report) report_frames.push_back(o.frames);
    std::sort(report_frames.begin(), report_frames.end());
  }
  // Whether the step of `frame` records its draws: a report is due within three frames.
  auto records_draws = [&report_frames](long frame) {
    const auto next = std::lower_bound(report_frames.begin(), report_frames.end(), frame);
    return next != report_frames.end() && *next - frame <= 3;
  };
  host::render_records_enable(reporting && (!draws_at_reports || records_draws(0)));
  host::qsm_draws_enable(reporting && !draws_at_reports);
  host::window3d_draws_enable(reporting && !draws_at_reports);
  host::render_records_keep_frames(2);
  host::qsm_draws_keep_frames(2);
  host::window3d_draws_keep_frames(2);
  host::random_seed(o.seed);
  host::set_data_dirs(o.data);
  // The models of the data tree are parsed beside the start-up, so that no frame parses one.
  host::qsm_preload({"/makes", "/models"});
  host::set_command_line(o.game_args);
  win32::set_documents_folder(o.home.c_str());
  if (o.module.empty()) o.module = host::library_dir() + "/game.so";

  void* module = dlopen(o.module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "gamehost: cannot load %s: %s\n", o.module.c_str(), dlerror());
    return 1;
  }
  auto reg = symbol<int (*)(void*)>(module, "DLL_register");
  auto init = symbol<int (*)()>(module, "DLL_game_init");
  auto shutdown = symbol<void (*)()>(module, "DLL_shutdown");
  if (!reg || !init || !shutdown) {
    std::fprintf(stderr, "gamehost: %s lacks the DLL_ entry points\n", o.module.c_str());
    return 1;
  }

  // The renderer's shader cache lives in the home (none without one).
  host::renderer_environment(o.home.empty() ? std::string() : o.home + "/shader_cache");
  // The window comes first: the renderer draws into its context from the first frame on.
  if (o.window.copy && !o.window.open) {
    std::fprintf(stderr, "gamehost: --window-copy goes with --window\n");
    return 2;
  }
  if (o.window.open && !runner::window_open(o.window)) return 3;
  std::ofstream record;
  if (!o.record.empty()) {
    record.open(o.record, std::ios::binary | std::ios::trunc);
    if (!record) {
      std::fprintf(stderr, "gamehost: cannot write %s\n", o.record.c_str());
      return 2;
    }
    record << "# Input recorded by gamehost; replay it with --input and the same other switches.\n";
  }

  reg(host::engine_handle());
  if (!o.trace_bind.empty()) {
    std::ofstream out(o.trace_bind);
    for (const auto& name : win32::trace()) out << name << '\n';
  }
  runner::start_pictures(o.pictures);
  host::set_report_output(runner::print_report);
  init();
  // The rasteriser loads beside the map's load; not earlier, since its load holds the dynamic
  // loader's lock, which the engine's and the module's start take too.
  runner::start_picture_renderer(o.pictures);
  // A first run in a new home: the stored configuration starts as the defaults, written where
  // the game keeps it (not without a home).
  const bool homeless =
      std::find(o.game_args.begin(), o.game_args.end(), "-homeless") != o.game_args.end();
  if (!homeless && !host::terminated() && host::real_path("/config.cfg").empty() &&
      process_store_cfg("/config.cfg") == 0)
    host::log(host::channel::message, "first run: the default configuration is in %s",
              host::real_path("/config.cfg").c_str());
  for (const auto& command : o.exec) cmd_execute(command.c_str());
  if (!o.sound_out.empty() && !runner::sound_out_open(o.sound_out)) {
    if (!host::terminated()) cmd_execute("quit");
    host::shutdown_module(shutdown);
    return 2;
  }
  // Impulse aliases are known once the start-up scripts ran: a line naming none stops the run
  // before its first frame.
  if (std::string error; !host::input_script_resolve(input, o.input, error)) {
    std::fprintf(stderr, "gamehost: %s\n", error.c_str());
    if (!host::terminated()) cmd_execute("quit");
    host::shutdown_module(shutdown);
    return 2;
  }
  int status = 0;
  size_t next_input = 0;
  std::vector<host::input_event_t> live;
  runner::truck_track truck;
  long frames_run = 0;
  // A recording that stops taking lines (a full disk) is cut: the run says so and fails.
  int record_error = 0;
  auto record_check = [&record, &record_error]() {
    if (!record_error && !record.good()) record_error = errno ? errno : EIO;
  };
  // Every event posted before a step goes to the recording, stamped with that step: the timeline
  // counts the world's fixed steps, which a replay runs one a frame.
  auto post = [&record](host::input_event_t e, long frame) {
    e.frame = frame;
    host::input_event_post(e);
    if (record) record << host::input_script_format(e) << '\n';
  };
  // The timeline counts the world's steps and the frames of a dialog a person answers.
  long frame = 0;
  // A dialog without a scripted answer is the person's: while it is open the frames take the
  // timeline's lines and the window's events as the game's frames do, and the world waits.
  runner::dialog_person_start(
      {[&](std::vector<host::input_event_t>& events) {
         if (host::terminated() || (o.frames >= 0 && frame + 1 >= o.frames)) return false;
         if (!runner::window_is_open() && next_input >= input.size()) return false;
         ++frame;
         for (; next_input < input.size() && input[next_input].frame <= frame; ++next_input)
           events.push_back(input[next_input]);
         runner::window_poll(frame, events);
         for (host::input_event_t& e : events) {
           e.frame = frame;
           if (record) record << host::input_script_format(e) << '\n';
         }
         return true;
       },
       [&](const host::texture_image& picture) {
         runner::window_show_picture(picture, o.dt);
         if (!runner::picture_frame(o.pictures, frame + 1, picture)) status = 1;
       }});
  const auto started = std::chrono::steady_clock::now();
  auto more = [&] { return (o.frames < 0 || frame < o.frames) && !host::terminated(); };
  bool ended = false;
  while (more() && !ended) {
    if (o.seconds > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
            o.seconds)
      break;
    // A window runs the steps that came due in real time and shows the last; without one each
    // frame is one step.
    const int due = runner::window_steps_due(o.dt);
    // Events of a frame that ran no step wait for the next step.
    runner::window_poll(frame, live);
    for (int k = 0; k < due && more(); ++k) {
      for (; next_input < input.size() && input[next_input].frame <= frame; ++next_input)
        post(input[next_input], frame);
      for (const host::input_event_t& e : live) post(e, frame);
      live.clear();
      if (record.is_open()) {
        record.flush();
        record_check();
      }
      if (k == due - 1 || (o.frames >= 0 && frame + 1 == o.frames)) runner::window_draw_next();
      if (reporting && draws_at_reports) host::render_records_enable(records_draws(frame));
      runner::before_frame(o.pictures, frame + 1);
      host::run_frame(o.dt);
      ++frames_run;
      if (o.summary) runner::track_truck(truck);
      if (!runner::after_frame(o.pictures, frame + 1)) status = 1;
      runner::sound_frame(o.dt, runner::window_is_open());
      ++frame;
      if (o.frames < 0 && host::processes().empty()) {
        ended = true;
        break;
      }
    }
    runner::window_present(o.dt);
  }
  if (o.report) runner::print_report();
  int images = 0;
  if (!runner::finish_pictures(o.pictures, images)) status = 1;
  if (o.summary) runner::print_summary(frames_run, o.dt, truck, images);
  if (o.frame_stats) runner::print_frame_stats(o.dt);
  // The digest describes the session as the last frame left it, before anything closes.
  if (o.state_digest || !o.state_dump.empty()) {
    std::string dump;
    const host::state_digest_t digest = host::state_digest(&dump);
    if (o.state_digest) {
      std::printf("%s\n", host::format_state_digest(digest).c_str());
      std::fflush(stdout);
    }
    if (!o.state_dump.empty() && !(std::ofstream(o.state_dump, std::ios::binary) << dump)) {
      std::fprintf(stderr, "gamehost: cannot write the state dump %s\n", o.state_dump.c_str());
      status = 1;
    }
  }
  if (!runner::sound_out_close()) status = 1;
  if (record.is_open()) {
    record.close();
    record_check();
    if (record_error) {
      std::fprintf(stderr, "gamehost: the recording %s is cut short: %s\n", o.record.c_str(),
                   std::strerror(record_error));
      status = 1;
    }
  }
  // The end of a run that did not quit by itself is a "quit": the session closes first.
  if (!host::terminated()) cmd_execute("quit");
  const int guard_locks = host::shutdown_module(shutdown);
  runner::window_close();
  // The picture thread ends before the statics it uses go.
  host::renderer_stop_thread();
  if (guard_locks > 0) {
    std::fprintf(stderr, "gamehost: %d module objects were still alive at unload\n", guard_locks);
    return 1;
  }
  return status;
}
