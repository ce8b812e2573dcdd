// An editor session on the committed data tree, and small map builders: nodes, plain edges and
// junctions linked as the editor links them, so that a test lays out the graph it needs.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "editor/edit_ctrl.h"
#include "engine/engine_api.h"
#include "frame/bridge.h"
#include "host/engine/host.h"
#include "host/engine/vfs_host.h"
#include "host/testkit/test_support.h"
#include "host/testkit/testkit.h"

namespace edit_test {

class editor_session : public ::testing::Test {
 protected:
  // The map the session opens ("" a new map).
  virtual std::string map_name() { return "tavenor"; }
  void SetUp() override {
    h.args({"-homeless"});
    ASSERT_NE(h.start(), 0);
    const std::string command = map_name().empty() ? "edit" : "edit " + map_name();
    ASSERT_EQ(eng::cmd_execute(command.c_str()), 1);
    ASSERT_NE(current_bridge(), nullptr);
    ASSERT_NE(current_bridge()->base_ctrl, nullptr);
    ctrl = dynamic_cast<edit_ctrl_e*>(static_cast<entity_t*>(current_bridge()->base_ctrl->object));
    ASSERT_NE(ctrl, nullptr);
  }
  void TearDown() override { EXPECT_EQ(h.stop(), 0) << "guard locks left at the end"; }

  // An empty map in the open session.
  void clear() { ctrl->clear_map(); }
  int32_t node(vec_t position) {
    const int32_t i = ctrl->map.nodes.append(map_node_step);
    ctrl->map.nodes[i] = map_node_t{};
    ctrl->map.nodes[i].position = position;
    return i;
  }
  // A plain edge from a to b (the forward link of a, the backward link of b).
  int32_t plain(int32_t kind, int32_t a, int32_t b) {
    const int32_t e = ctrl->new_edge();
    map_edge_t edge = kind == map_edge_city_road ? ctrl->city_road_template : ctrl->road_template;
    edge.node[0] = a;
    edge.node[1] = b;
    ctrl->map.edges[e] = edge;
    link_out(a, e, kind);
    link_in(b, e, kind);
    return e;
  }
  int32_t road(int32_t a, int32_t b) { return plain(map_edge_road, a, b); }
  // A junction edge over the nodes (slot order); each node's free link takes the junction: its
  // forward link when it has none yet, else its backward one.
  int32_t junction(int32_t kind, std::initializer_list<int32_t> nodes) {
    const int32_t e = ctrl->new_edge();
    map_edge_t edge = kind == map_edge_cross  ? ctrl->cross_template
                      : kind == map_edge_fork ? ctrl->fork_template
                                              : ctrl->prefab_template;
    edge.model = 0;
    int slot = 0;
    for (int32_t n : nodes) edge.node[slot++] = n;
    ctrl->map.edges[e] = edge;
    for (int32_t n : nodes) {
      map_node_t& record = ctrl->map.nodes[n];
      if (record.forward_edge != -1)
        link_in(n, e, kind);
      else
        link_out(n, e, kind);
    }
    return e;
  }
  void link_out(int32_t n, int32_t e, int32_t kind) {
    ctrl->map.nodes[n].forward_edge = e;
    ctrl->map.nodes[n].forward_kind = kind;
  }
  void link_in(int32_t n, int32_t e, int32_t kind) {
    ctrl->map.nodes[n].back_edge = e;
    ctrl->map.nodes[n].back_kind = kind;
  }
  // In `mode`, node n hovered and held, as a press on it leaves the controller.
  void hold_node(int32_t mode, int32_t n) {
    ctrl->set_mode(mode);
    ctrl->hover_kind = 1;
    ctrl->hover_index = n;
    ctrl->hover_record = &ctrl->map.nodes[n];
    ctrl->drag_index = n;
  }
  map_edge_t& edge(int32_t e) { return ctrl->map.edges[e]; }
  map_node_t& node_at(int32_t n) { return ctrl->map.nodes[n]; }

  host::test_host h;
  edit_ctrl_e* ctrl = nullptr;
};

// The whole of a file of the session's file system; empty when it cannot be read.
inline std::vector<uint8_t> read_vfs(const std::string& path) {
  std::string bytes;
  if (!host::read_file(path, bytes)) return {};
  return {bytes.begin(), bytes.end()};
}

// A session on a new map.
class new_map_session : public editor_session {
 protected:
  std::string map_name() override { return ""; }
};

}  // namespace edit_test
