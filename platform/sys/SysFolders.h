#pragma once
// The game folder (read-only: assets, archives, the manifest) and the user folder (everything the
// program writes).
#include <string>

// Folder of the running executable, without a trailing "/"; "." when it cannot be found.
std::string sys_GetExecutableDir();
// $BKN_GAME_DIR when set, else the executable's folder.
std::string sys_GetGameDir();
// $BKN_USER_DIR, else $XDG_DATA_HOME/bkn2000, else ~/.local/share/bkn2000; created when missing.
// No trailing "/".
std::string sys_GetUserDir();
