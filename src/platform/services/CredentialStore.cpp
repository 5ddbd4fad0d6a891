/*
 * Keeps named secrets either in a map in memory or in one JSON file. The file store holds no copy
 * between calls: reading, adding and removing each load the whole file, and a change writes the
 * whole map back through a temporary file that is renamed into place. Trouble with loading or
 * writing goes to the current device's log as paths and system messages, without the secrets.
 */
#include "platform/services/CredentialStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/engine/Application.hpp"

namespace tumbora::services {

namespace fs = std::filesystem;

namespace {

// The current device's log, when there is one: a store may be used before any device runs.
void Warn(const std::string& line) {
    if (auto* app = engine::Application::CurrentOrNull()) app->log().warn("{}", line);
}

// The folder exists and only its owner may enter it.
bool PrivateFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The error code is tested, not the return value, because create_directories also returns
    // false when the folder is already there.
    if (ec) {
        Warn("Credentials: cannot create " + folder.string() + ": " + ec.message());
        return false;
    }
    // Needed for an existing folder too, as creation leaves its mode alone; a new one gets a mode
    // that depends on the umask.
    if (::chmod(folder.c_str(), 0700) != 0) {
        Warn("Credentials: cannot make " + folder.string() + " private: " + std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> MemoryCredentialStore::Get(const std::string& name) {
    auto it = secrets_.find(name);
    if (it == secrets_.end()) return std::nullopt;
    return it->second;
}
bool MemoryCredentialStore::Put(const std::string& name, const std::string& secret) {
    secrets_[name] = secret;
    return true;
}
void MemoryCredentialStore::Remove(const std::string& name) {
    secrets_.erase(name);
}
void MemoryCredentialStore::Clear() {
    secrets_.clear();
}

FileCredentialStore::FileCredentialStore(fs::path folder)
    : folder_(std::move(folder)), file_(folder_ / "credentials.json") {}

fs::path FileCredentialStore::DefaultFolder() {
    fs::path base;
    // A variable that is set but empty counts as unset. With only HOME=/home/user the result is
    // /home/user/.local/share/tumbora/credentials; with neither variable it is relative to the
    // working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "share";
    else
        base = ".";
    return base / "tumbora" / "credentials";
}

std::string FileCredentialStore::Where() const {
    return "the file " + file_.string() + " (readable by this user only)";
}

std::map<std::string, std::string> FileCredentialStore::Load() const {
    std::map<std::string, std::string> secrets;
    std::ifstream in(file_, std::ios::binary);
    // No file yet, as on a first start, gives an empty map without a warning.
    if (!in) return secrets;
    std::stringstream text;
    text << in.rdbuf();
    try {
        const auto json = nlohmann::json::parse(text.str());
        // Values that are not strings are skipped, so the next write drops them from the file.
        for (const auto& [name, value] : json.items())
            if (value.is_string()) secrets[name] = value.get<std::string>();
    } catch (const nlohmann::json::exception&) {
        // The parser's own message is left out, since it can quote text from the file.
        Warn("Credentials: " + file_.string() +
             " cannot be read; it is replaced at the next write");
    }
    return secrets;
}

bool FileCredentialStore::Write(const std::map<std::string, std::string>& secrets) {
    if (!PrivateFolder(folder_)) return false;
    const std::string text = nlohmann::json(secrets).dump();
    // Lies beside the real file, so the rename stays within one file system and swaps the files in
    // one step.
    const fs::path temporary = file_.string() + ".new";
    ::unlink(temporary.c_str());
    // O_EXCL fails if the name exists, which is why a leftover from an interrupted write is
    // unlinked first.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        Warn("Credentials: cannot write " + temporary.string() + ": " + std::strerror(errno));
        return false;
    }
    // The umask can take bits away from the mode given to open; this sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    // A write may take only part of the text: if 60 of 100 bytes go out, the next round sends 40
    // from offset 60. An interrupted call is repeated; any other error, or zero bytes, ends the
    // loop.
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // Synced before the rename, so that after a crash the real name does not stand for contents
    // that never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // Closes even after a failure, so the descriptor is not leaked, and a failed close counts as a
    // failed write.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), file_.c_str()) != 0) {
        Warn("Credentials: writing " + file_.string() + " failed: " + std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<std::string> FileCredentialStore::Get(const std::string& name) {
    auto secrets = Load();
    auto it = secrets.find(name);
    if (it == secrets.end()) return std::nullopt;
    return it->second;
}

bool FileCredentialStore::Put(const std::string& name, const std::string& secret) {
    auto secrets = Load();
    secrets[name] = secret;
    return Write(secrets);
}

void FileCredentialStore::Remove(const std::string& name) {
    auto secrets = Load();
    // An unknown name erases nothing, and then the file is not touched.
    if (secrets.erase(name)) Write(secrets);
}

void FileCredentialStore::Clear() {
    std::error_code ec;
    fs::remove(file_, ec);
}

}  // namespace tumbora::services
