#pragma once
// The process's own temporary folder, in place of the user's shared one: the
// index lists and the fallback work folder keep their fixed names, so they
// live in a folder no other process (or user) can place files in.

#include <string>

namespace platform {

// $TMPDIR when set and not empty, else /tmp; without a trailing slash.
std::string SystemTempFolder();

// A folder made with mkdtemp (mode 0700) inside SystemTempFolder() on the
// first call, with a trailing slash; the same path on every later call.
// The folder is removed with everything in it when the process exits
// normally (a forked child leaves it to its parent). Empty when it could not
// be created; callers then create no file.
const std::string& PrivateTempFolder();

}  // namespace platform
