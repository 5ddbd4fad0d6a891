/*
 * Checks and sets owner-only permissions on the server's folders and files. OthersMayAccess only
 * reports, while the two Make functions create what is missing and throw when they cannot, so a
 * caller that wants an existing folder vetted has to ask separately.
 */
#include "server/store/OwnerOnly.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tumbora::server {

std::string OthersMayAccess(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    // The mask covers all group and other bits: 0640 leaves 040 and is reported, 0700 leaves 0 and
    // passes.
    if ((st.st_mode & 077) == 0) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    const char* wanted = S_ISDIR(st.st_mode) ? "0700" : "0600";
    return path.string() + " may be read by others (mode " + mode + "); make it mode " + wanted;
}

void MakeOwnerOnlyDirectory(const std::filesystem::path& dir) {
    if (dir.empty()) return;
    // The missing folders, outermost first, each made 0700 whatever the umask.
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (auto p = dir; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        // The root is its own parent, so without this the walk would not end.
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because the folder may have appeared since the check above.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot create the folder " + it->string() + ": " +
                                     std::strerror(errno));
        if (::chmod(it->c_str(), 0700) != 0)
            throw std::runtime_error("cannot make the folder " + it->string() +
                                     " owner-only: " + std::strerror(errno));
    }
}

void MakeOwnerOnlyFile(const std::filesystem::path& file) {
    // Without O_TRUNC an existing file keeps its contents.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + file.string() + ": " + std::strerror(errno));
    const bool ok = ::fchmod(fd, 0600) == 0;
    // Saved first because close may change errno.
    const int error = errno;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot make " + file.string() +
                                 " owner-only: " + std::strerror(error));
}

}  // namespace tumbora::server
