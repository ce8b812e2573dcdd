// The parts shop of the trucks page: the part groups, the parts on sale (the make's accessory
// folders) and fitted, the try-on, buying with the replaced part refunded, and selling.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/engine_api.h"
#include "engine/log.h"
#include "engine/vfs.h"
#include "frame/bridge.h"
#include "frame/services/neighbour.h"
#include "frame/services/player_truck.h"
#include "frame/shell.h"
#include "screens/msgbox.h"
#include "screens/notebook/trucks_page.h"
#include "screens/notebook/trucks_util.h"
#include "ui/ui.h"

namespace {
// Fills a shop list from the make's accessory folders and a fitted list from the truck record,
// both filtered by the chosen part group. A row carries the raw accessory name as its text, and
// trying, buying and selling work from that name. Trying a part changes a copy of the accessory
// list; buying and selling write to the record itself, move the money and then run one common
// refresh. Refilling the lists ends a try-on, because the remembered row index no longer points at
// the same part.
constexpr eng::log_t logger{"trucks page"};

// The item's text of a list's selected item into out (size characters at most); the index, or -1
// with nothing selected.
int32_t selected_text(ui_list_t* list, char* out, size_t size) {
  // Emptied first, so the caller holds a valid string even when -1 is returned.
  out[0] = 0;
  if (!list || list->selected < 0 || static_cast<uint32_t>(list->selected) >= list->count())
    return -1;
  ui_list_item_t item;
  item.present = ui_item_zml | ui_item_active | ui_item_text | ui_item_data;
  if (!list->get_item(static_cast<uint32_t>(list->selected), item)) return -1;
  // For the lists of this page the text is the bare accessory name that fill_part_lists stored,
  // not the formatted row the player sees.
  std::snprintf(out, size, "%s", item.text.text());
  return list->selected;
}

// An accessory name into a truck's 32-character name (31 characters at most).
void put_name(char (&field)[32], const char* name) {
  // strnlen stops at 31, so a terminator always fits. The rest of the field is zeroed to leave
  // nothing of a longer old name: "abc" copies 3 characters and clears 29.
  const size_t length = strnlen(name, sizeof field - 1);
  std::memcpy(field, name, length);
  std::memset(field + length, 0, sizeof field - length);
}

// Names are compared without regard to case, and empty slots are skipped, so an empty name never
// counts as fitted.
bool has_accessory(const truck_record_t& truck, const char* name) {
  for (const auto& fitted : truck.accessories)
    if (fitted[0] && strcasecmp(fitted, name) == 0) return true;
  return false;
}

// The first fitted part (in list order) of the type; -1 when none has it. A part without a type
// replaces nothing, so an empty type matches no fitted part.
int first_of_type(economy_ctrl_e& economy, const char* make, const char (*list)[32],
                  const char* type) {
  if (!type[0]) return -1;
  for (int i = 0; i < truck_accessory_slots; ++i) {
    // An empty slot is passed over before its type is asked for; slots may have gaps, since a sale
    // clears a slot without moving the others.
    if (!list[i][0]) continue;
    char other[128] = {};
    economy.get_accessory_string(make, list[i], "type", other, sizeof other);
    if (strcasecmp(other, type) == 0) return i;
  }
  return -1;
}

// The first free slot, which may be a gap left by a sale, or -1 when the truck is full.
int first_empty(const char (*list)[32]) {
  for (int i = 0; i < truck_accessory_slots; ++i)
    if (!list[i][0]) return i;
  return -1;
}

// The player's truck rebuilt and repainted from the record.
void rebuild_player_truck(const truck_record_t& truck) {
  game_bridge_t* bridge = current_bridge();
  // Without a bridge, an avatar or its object there is nothing to rebuild; the record stays as it
  // is and the call ends quietly.
  if (!bridge || !bridge->avatar || !bridge->avatar->object) return;
  auto* entity = static_cast<entity_t*>(bridge->avatar->object);
  if (auto* player = neighbour_as<player_truck_services_t>(entity)) {
    player->build(truck.make, truck.accessories);
    player->set_color(static_cast<uint32_t>(truck.color));
  }
}

}  // namespace

// Maps a shop type to its group: "engine" 0, "transmission" 1, "brakes" 2, "pneu" 3, and "none"
// -1, which keeps a part out of groups 0 to 4. Anything else, including null or an empty string,
// falls into the general group 4.
int32_t ui_screen_trucks_t::part_group_of(const char* shop_type) {
  static constexpr const char* groups[] = {"engine", "transmission", "brakes", "pneu"};
  if (!shop_type) return 4;
  for (int32_t g = 0; g < 4; ++g)
    if (strcasecmp(shop_type, groups[g]) == 0) return g;
  return strcasecmp(shop_type, "none") == 0 ? -1 : 4;
}

// Null when the component is missing, has no object or is not a list, so callers test the result
// before using it.
ui_list_t* ui_screen_trucks_t::page_list(int id) const {
  c_item_t* component = window_component(window, id);
  if (!component || !component->object) return nullptr;
  return dynamic_cast<ui_list_t*>(static_cast<entity_t*>(component->object));
}

void ui_screen_trucks_t::select_part_group(int32_t group) {
  part_group = group;
  // The sell button is active just for group 4. Parts of the groups 0 to 3 are exchanged by buying
  // another of the same type.
  trucks_activate(window, trucks_sell_part, group > 3);
  fill_part_lists();
}

// Puts the part into the given list by the rule buy_part follows: the slot of the first part of
// the same type, else the first empty one. If slot 3 holds a part of that type, slot 3 is
// overwritten even when slot 1 is free. False, with the list unchanged, when there is no economy
// or no slot.
bool ui_screen_trucks_t::fit_part(const char* make, char (*list)[32], const char* name) {
  economy_ctrl_e* economy = session_economy();
  if (!economy) return false;
  char type[128] = {};
  economy->get_accessory_string(make, name, "type", type, sizeof type);
  int at = first_of_type(*economy, make, list, type);
  if (at == -1) at = first_empty(list);
  if (at == -1) return false;
  put_name(list[at], name);
  return true;
}

void ui_screen_trucks_t::fill_part_lists() {
  economy_ctrl_e* economy = session_economy();
  truck_record_t* truck = slot_truck(notebook_get_selected());
  ui_list_t* shop = page_list(trucks_shop_list);
  ui_list_t* fitted = page_list(trucks_fitted_list);
  // Both lists share this row builder. It reads truck->make, so it may run only after the truck
  // has been checked, as both loops below do.
  const auto append = [&](ui_list_t* list, const char* name, uint32_t data) {
    char row[trucks_row_size];
    format_part_row(truck->make, name, row, sizeof row);
    ui_list_item_t item;
    item.zml.set(row);
    item.text.set(name);
    item.data = data;
    item.present = ui_item_zml | ui_item_text | ui_item_data;
    list->insert_item(item, list->count());
  };
  // Cleared before the truck and the economy are tested, so an empty slot shows an empty list and
  // not the parts of the previous truck.
  if (shop) shop->clear();
  if (shop && truck && economy) {
    char folder[256];
    std::snprintf(folder, sizeof folder, "%s/%s/acc/", "/makes/truck", truck->make);
    const int handle = eng::vfs_open(folder, 0, 438);
    if (handle < 0) logger.warning("no accessory folder %s", folder);
    for (bool more = handle >= 0; more;) {
      char block[128];
      std::memset(block, 0, sizeof block);
      // The folder is read as a run of names, each ended by a zero. One byte less than the zeroed
      // block is read, so the last name is terminated too.
      const int got = eng::vfs_read(handle, block, static_cast<int>(sizeof block) - 1);
      more = got > 0;
      for (int at = 0; more && at < got && block[at];) {
        const char* name = block + at;
        // Steps over the name and its zero: for "ab" followed by "cde" the offset goes 0, 3, 7.
        // The step comes before the tests below, so a continue cannot repeat the same name.
        at += static_cast<int>(std::strlen(name)) + 1;
        char path[512];
        vfs_stat_t st{};
        // The length test comes first, so a cut-off path is never looked up. Entries that start
        // with a dot or are not folders are no parts.
        if (std::snprintf(path, sizeof path, "%s/%s/acc/%s", "/makes/truck", truck->make, name) >=
                static_cast<int>(sizeof path) ||
            eng::vfs_stat(path, &st) != 0 || name[0] == '.' ||
            (st.mode & vfs_mode_type_mask) != vfs_mode_folder)
          continue;
        // The "shared" folder is not offered as a part, and neither is a part the truck already
        // has.
        if (strcasecmp(name, "shared") == 0 || has_accessory(*truck, name)) continue;
        // A name of 32 characters or more would be cut by put_name and then no longer match its
        // folder, so it is left out with a warning.
        if (std::strlen(name) >= sizeof truck->accessories[0]) {
          logger.warning("accessory folder %s of %s: name too long for a truck", name, truck->make);
          continue;
        }
        char shop_type[128] = {};
        economy->get_accessory_string(truck->make, name, "shop_type", shop_type, sizeof shop_type);
        if (part_group_of(shop_type) != part_group) continue;
        append(shop, name, 0xFFFFFFFFu);
      }
    }
    if (handle >= 0) eng::vfs_close(handle);
    shop->sort(nullptr);
  }
  show_window_view(window, trucks_shop_more, shop && shop->count() > 6);
  if (fitted) fitted->clear();
  if (fitted && truck && economy) {
    for (uint32_t i = 0; i < truck_accessory_slots; ++i) {
      const char* name = truck->accessories[i];
      if (!name[0]) continue;
      char type[256] = {}, shop_type[128] = {};
      economy->get_accessory_string(truck->make, name, "type", type, sizeof type);
      economy->get_accessory_string(truck->make, name, "shop_type", shop_type, sizeof shop_type);
      // Paint sits in the accessory slots like a part but is not listed, so it cannot be selected
      // for sale here.
      if (strcasecmp(type, "paint") == 0 || part_group_of(shop_type) != part_group) continue;
      // The row's data is the slot number; sell_part does not use it and finds the slot by name.
      append(fitted, name, i);
    }
    fitted->sort(nullptr);
  }
  show_window_view(window, trucks_fitted_more, fitted && fitted->count() > 2);
  // Nothing is tried on in the new lists: Buy waits for the next choice (in buy mode it buys the
  // truck and stays as the market sets it).
  shop_part = -1;
  if (!buy_mode) trucks_activate(window, trucks_buy, false);
  show_truck_stats();
}

void ui_screen_trucks_t::format_part_row(const char* make, const char* accessory, char* buffer,
                                         size_t size) {
  // The buffer is emptied before the economy is asked for, so the row is an empty string when
  // there is none.
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  economy_ctrl_e* economy = session_economy();
  if (!economy) return;
  char images[256] = {}, name[256] = {};
  economy->get_accessory_string(make, accessory, "imgs", images, sizeof images);
  economy->get_accessory_string(make, accessory, "name", name, sizeof name);
  int32_t price = 0;
  economy->compute_accessory_price(make, accessory, &price);
  int32_t values[4] = {};
  const char* keys[4] = {"power", "handling", "prestige", "maint"};
  for (int k = 0; k < 4; ++k) economy->get_accessory_int(make, accessory, keys[k], &values[k]);

  // Room for two strings of up to 255 characters, the two separators and the terminator.
  char piece[2 * 256 + 8];
  std::snprintf(piece, sizeof piece, "%s|%s|", images, name);
  trucks_append_piece(buffer, size, piece);
  for (int k = 0; k < 4; ++k) {
    // Widened to 64 bits so that negating the lowest 32-bit value below cannot overflow. A power
    // of 5 gives "\g+5%\w|", a maint of -3 gives "\g-3%\w|", a handling of -2 gives "\r-2%\w|",
    // and zero gives "0 %|" without a colour.
    const int64_t v = values[k];
    // Less maintenance is better: its colours are the other way round.
    const bool good = k == 3 ? v < 0 : v > 0;
    if (v != 0)
      std::snprintf(piece, sizeof piece, "\\%c%c%lld%%\\w|", good ? 'g' : 'r', v > 0 ? '+' : '-',
                    static_cast<long long>(v < 0 ? -v : v));
    else
      std::snprintf(piece, sizeof piece, "0 %%|");
    trucks_append_piece(buffer, size, piece);
  }
  trucks_append_money(buffer, size, price, 256);
}

// Works as a toggle on the selected row. Choosing a new row fits the part into a copy and shows
// its stats beside the current ones; choosing the row already tried on clears the selection and
// returns to the truck as it is.
void ui_screen_trucks_t::try_part() {
  ui_list_t* shop = page_list(trucks_shop_list);
  char name[128];
  const int32_t i = selected_text(shop, name, sizeof name);
  truck_record_t* truck = slot_truck(notebook_get_selected());
  if (i != -1 && truck) {
    char copy[truck_accessory_slots][32];
    // The record must not change before the purchase. When the try-on is undone this copy is still
    // untouched, so the preview below shows the real truck again.
    std::memcpy(copy, truck->accessories, sizeof copy);
    if (i == shop_part) {
      shop_part = -1;
      shop->select_item(static_cast<uint32_t>(-1), false);
      show_stats(truck->make, truck->accessories, nullptr, trucks_slot_bars);
    } else {
      fit_part(truck->make, copy, name);
      shop_part = i;
      show_stats(truck->make, truck->accessories, copy, trucks_slot_bars);
    }
    trucks_preview_truck(window, truck->make, copy, truck->color);
  }
  // Buy is active just while a part is tried on.
  trucks_activate(window, trucks_buy, shop_part != -1);
}

// Run after the record has been changed, by purchase and sale alike. It refills the lists, so the
// list selection must be read before this call; both callers hold the name in a buffer of their
// own.
void ui_screen_trucks_t::refresh_after_parts(truck_record_t& truck, int32_t slot) {
  economy_ctrl_e* economy = session_economy();
  show_company_status();
  fill_part_lists();
  trucks_preview_truck(window, truck.make, truck.accessories, truck.color);
  trucks_button_truck(window, trucks_slot_first + slot, truck.make, truck.accessories, truck.color);
  // Slot 0 is the truck the player drives, so the vehicle in the world has to follow the record.
  if (slot == 0) rebuild_player_truck(truck);
  if (economy) {
    // Recomputed ahead of show_truck_details, which is handed the same record.
    economy->compute_truck_rating(&truck);
    economy->sum_truck_prestige(&truck);
  }
  show_truck_details(&truck, slot);
}

void ui_screen_trucks_t::buy_part() {
  economy_ctrl_e* economy = session_economy();
  char name[128];
  if (selected_text(page_list(trucks_shop_list), name, sizeof name) == -1 || !economy) return;
  logger.message("selected acc: %s", name);
  const int32_t slot = notebook_get_selected();
  if (truck_record_t* truck = slot_truck(slot)) {
    int32_t price = 0;
    economy->compute_accessory_price(truck->make, name, &price);
    // The money must exceed the full price, before a refund is counted: with 1000 in hand a part
    // at 1000 is refused.
    if (price < economy->companies[0].money) {
      char type[128] = {};
      economy->get_accessory_string(truck->make, name, "type", type, sizeof type);
      const int replaced = first_of_type(*economy, truck->make, truck->accessories, type);
      const int empty = first_empty(truck->accessories);
      int32_t refund = 0;
      bool fitted = true;
      if (replaced != -1) {
        // The refund is worked out while the slot still names the old part; put_name overwrites it
        // two lines further on.
        economy->compute_accessory_price(truck->make, truck->accessories[replaced], &refund);
        economy->add_money(refund, false);
        put_name(truck->accessories[replaced], name);
        economy->add_money(-price, false);
      } else if (empty != -1) {
        put_name(truck->accessories[empty], name);
        economy->add_money(-price, false);
      } else {
        // No part of this type and no free slot: nothing is charged, and no deal is reported.
        fitted = false;
      }
      refresh_after_parts(*truck, slot);
      if (fitted) {
        char part[128] = {};
        economy->get_accessory_string(truck->make, name, "name", part, sizeof part);
        // The report gets the net change: a part at 1000 replacing one worth 300 is reported as
        // -700.
        report_deal("@@ui_bought@@", part, refund - price);
      }
    } else {
      msgbox_show("@@ui_warning@@", "@@ui_not_enough_money@@", msgbox_close, false);
    }
  }
  show_truck_stats();
}

void ui_screen_trucks_t::sell_part() {
  economy_ctrl_e* economy = session_economy();
  char name[128];
  if (selected_text(page_list(trucks_fitted_list), name, sizeof name) == -1 || !economy) return;
  const int32_t slot = notebook_get_selected();
  if (truck_record_t* truck = slot_truck(slot)) {
    int32_t price = 0;
    economy->get_accessory_int(truck->make, name, "price", &price);
    bool sold = false;
    for (auto& fitted : truck->accessories)
      if (fitted[0] && strcasecmp(fitted, name) == 0) {
        economy->add_money(price, false);
        // Zeroing the name frees the slot in place; first_empty finds it for a later purchase.
        std::memset(fitted, 0, sizeof fitted);
        sold = true;
        break;
      }
    // The rating, the button and the details follow a sale as they follow a purchase.
    refresh_after_parts(*truck, slot);
    if (sold) {
      char part[128] = {};
      economy->get_accessory_string(truck->make, name, "name", part, sizeof part);
      report_deal("@@ui_sold@@", part, price);
    }
  }
  show_truck_stats();
}
