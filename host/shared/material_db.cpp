// The material database as a counted registry.
#include "engine/material_db.h"

#include "host/engine/host.h"

namespace {
material_db_t* database = nullptr;
}

// The first request creates the record and later ones share it.
material_db_t* material_db_request() {
  if (!database) database = new material_db_t{0};
  ++database->users;
  return database;
}

void material_db_release() {
  if (!database) {
    host::log(host::channel::error, "<material_db> release without a request");
    return;
  }
  // The last release deletes the record, so pointers from earlier requests die here; the next
  // request allocates anew.
  if (--database->users == 0) {
    delete database;
    database = nullptr;
  }
}

int material_db_users() { return database ? database->users : 0; }
