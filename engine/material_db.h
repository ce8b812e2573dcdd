// The host's material database, shared by every physics process of the session: a counted
// registry. Each request takes a reference and each release gives one back; the database is made
// on the first request and dropped with the last release.
#pragma once

struct material_db_t {
  int users;  // outstanding requests
};

// Takes a reference; answers the database.
material_db_t* material_db_request();
// Gives a reference back; a release without a request is logged and ignored.
void material_db_release();
// Outstanding requests (0 when the database does not exist).
int material_db_users();
