#pragma once
// The server's data (its store, the token secret) is for the account that runs it alone: folders
// 0700 and files 0600, and a data folder or secret that others may read is refused, not used.
#include <filesystem>
#include <string>

namespace tumbora::server {

// What is wrong with `path` when its group or others have any permission on it; "" when they
// have none or the path does not exist.
std::string OthersMayAccess(const std::filesystem::path& path);

// Creates `dir` (and missing parents) owner-only. An existing folder is left as it is: whether
// it may be used is OthersMayAccess's to say. Throws std::runtime_error when it cannot be made.
void MakeOwnerOnlyDirectory(const std::filesystem::path& dir);

// Creates `file` empty with mode 0600 when it does not exist; an existing file the process owns
// is made 0600. Throws std::runtime_error when neither can be done.
void MakeOwnerOnlyFile(const std::filesystem::path& file);

}  // namespace tumbora::server
