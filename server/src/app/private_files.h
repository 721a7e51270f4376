// The server's data is for its owner alone: account names, proof hashes, every vault's
// ciphertext and the keys. Files it makes are private whatever the umask it was started
// with, and files or a data folder left open to others are closed at start.
#pragma once

#include <string>
#include <vector>

namespace ferrolith {

// From now on, files and folders this process makes are private to its user.
void make_new_files_private();

// Takes the group's and others' permissions off the SQLite database at `db_path`, its
// journal files, `key_file` and the folder holding the database, where they have any;
// returns what it changed. A folder that others share by design (sticky, like /tmp), the
// working directory and the home directory are left as they are.
std::vector<std::string> close_open_files(const std::string& db_path, const std::string& key_file);

}  // namespace ferrolith
