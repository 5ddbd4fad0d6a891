/*
 * Looks up typed values by key and, for file settings, loads them once at construction and writes
 * the whole set back on each save. Loading checks the layout as it goes and turns any parse or
 * layout error into one SettingsError. Writing builds the full text in memory, puts it in a
 * temporary file, flushes that, renames it over the real file and then flushes the folder; the
 * order matters, since the old file stays whole until the rename.
 */
#include "platform/engine/Settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tumbora::engine {

int Settings::GetInt(const std::string& key, int fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    // No conversion between types: a key holding the float 3 gives the fallback here, not 3.
    if (auto* v = std::get_if<int>(&it->second)) return *v;
    return fallback;
}

float Settings::GetFloat(const std::string& key, float fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* v = std::get_if<float>(&it->second)) return *v;
    return fallback;
}

std::string Settings::GetString(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* v = std::get_if<std::string>(&it->second)) return *v;
    return fallback;
}

// File layout: {"version":1,"values":{"key":{"int":3}, "other":{"string":"x"}}}. Typed entries
// keep an int apart from a float of the same value.
FileSettings::FileSettings(std::filesystem::path file) : file_(std::move(file)) {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;  // first run: nothing saved yet
    std::ifstream in(file_, std::ios::binary);
    if (!in)
        throw SettingsError("cannot read settings file " + file_.string() + ": " +
                            std::strerror(errno));
    std::stringstream buffer;
    buffer << in.rdbuf();
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(buffer.str());
        // The order of the tests matters: value() throws on anything but an object, and the
        // non-const [] adds a null for a missing "values", which then fails is_object().
        if (!doc.is_object() || doc.value("version", 0) != 1 || !doc["values"].is_object())
            throw std::runtime_error("unexpected layout");
        for (auto& [key, entry] : doc["values"].items()) {
            // Exactly one type name per entry, so {"int":3,"float":3} is refused rather than
            // settled by the order of the tests below.
            if (!entry.is_object() || entry.size() != 1)
                throw std::runtime_error("bad entry for key '" + key + "'");
            if (entry.contains("int"))
                values_[key] = entry["int"].get<int>();
            else if (entry.contains("float"))
                values_[key] = entry["float"].get<float>();
            else if (entry.contains("string"))
                values_[key] = entry["string"].get<std::string>();
            else
                throw std::runtime_error("unknown type for key '" + key + "'");
        }
    } catch (const std::exception& e) {
        values_.clear();
        throw SettingsError("settings file " + file_.string() + " is corrupt (" + e.what() +
                            "); it was left as it is: move it away to start with fresh settings");
    }
}

static void WriteAll(int fd, const std::string& data, const std::string& what) {
    size_t done = 0;
    while (done < data.size()) {
        // One call may take only part of the data: with 5000 bytes and 4096 taken, the next call
        // sends the last 904.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw SettingsError("cannot write " + what + ": " + std::strerror(errno));
        }
        done += size_t(n);
    }
}

void FileSettings::Write() {
    nlohmann::json values = nlohmann::json::object();
    for (auto& entry : values_) {
        auto& slot = values[entry.first];
        std::visit(
            [&slot](auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The type held in the variant picks the name, so a float 3 is loaded back as a
                // float.
                if constexpr (std::is_same_v<T, int>)
                    slot = {{"int", v}};
                else if constexpr (std::is_same_v<T, float>)
                    slot = {{"float", v}};
                else
                    slot = {{"string", v}};
            },
            entry.second);
    }
    const std::string text = nlohmann::json{{"version", 1}, {"values", values}}.dump(1);

    std::error_code ec;
    // An error here is dropped because a folder that is still missing makes the open below fail
    // with its own message.
    std::filesystem::create_directories(file_.parent_path(), ec);
    // In the same folder as the real file, as rename cannot cross file systems.
    const std::string tmp = file_.string() + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw SettingsError("cannot create " + tmp + ": " + std::strerror(errno));
    try {
        WriteAll(fd, text, tmp);
        // Must come before the rename, or after a power cut the real name could point at contents
        // that never reached the disk.
        if (::fsync(fd) != 0)
            throw SettingsError("cannot flush " + tmp + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), file_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        // Like the throws above, this leaves changed_ as it was, since Save clears it only after
        // Write returns; a pending change is then tried again by the next SaveIfChanged.
        throw SettingsError("cannot replace " + file_.string() + ": " + std::strerror(errno));
    }
    // The rename itself must reach the disk too.
    int dir = ::open(file_.parent_path().empty() ? "." : file_.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::filesystem::path FileSettings::DefaultFile(const std::string& name) {
    std::filesystem::path base;
    // A variable set to an empty string counts as unset; with neither set, the file goes below the
    // working directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = ".";
    return base / "tumbora" / (name + ".json");
}

}  // namespace tumbora::engine
