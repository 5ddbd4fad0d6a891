#pragma once
// Stored device settings: a key/value store of ints, floats and strings, kept across runs.
// A key holds one type at a time; reading it as another type gives the default, as a device's
// preferences do.
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

namespace tumbora::engine {

class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Settings {
  public:
    using Value = std::variant<int, float, std::string>;
    virtual ~Settings() = default;

    int GetInt(const std::string& key, int fallback = 0) const;
    float GetFloat(const std::string& key, float fallback = 0) const;
    std::string GetString(const std::string& key, const std::string& fallback = "") const;
    void SetInt(const std::string& key, int value) { Put(key, value); }
    void SetFloat(const std::string& key, float value) { Put(key, value); }
    void SetString(const std::string& key, std::string value) { Put(key, std::move(value)); }
    bool HasKey(const std::string& key) const { return values_.count(key) != 0; }
    void DeleteKey(const std::string& key) { changed_ |= values_.erase(key) != 0; }
    void DeleteAll() {
        changed_ |= !values_.empty();
        values_.clear();
    }

    // Makes the current values durable. Memory settings keep them for the process only.
    void Save() {
        Write();
        changed_ = false;
    }
    // Saves when a value changed since the last save. The device calls it at the end of every
    // frame, so what a component stores is durable by the end of the frame that stored it.
    void SaveIfChanged() {
        if (changed_) Save();
    }
    bool changed() const { return changed_; }

    const std::map<std::string, Value>& All() const { return values_; }

  protected:
    virtual void Write() {}
    std::map<std::string, Value> values_;

  private:
    template <class T>
    void Put(const std::string& key, T value) {
        auto it = values_.find(key);
        if (it != values_.end())
            if (const T* held = std::get_if<T>(&it->second); held && *held == value) return;
        values_[key] = Value(std::move(value));
        changed_ = true;
    }
    bool changed_ = false;
};

// Settings that live in memory only (tests, simulations).
class MemorySettings final : public Settings {};

// Settings kept in a JSON file. Save writes a temporary file, flushes it to disk and renames it
// over the old one, so a crash mid-save leaves the last saved state intact. A file that cannot be
// read or parsed is reported (SettingsError) and left untouched.
class FileSettings final : public Settings {
  public:
    explicit FileSettings(std::filesystem::path file);  // throws SettingsError
    const std::filesystem::path& File() const { return file_; }

    // The per-user settings file of a program: $XDG_CONFIG_HOME/tumbora/<name>.json, else
    // ~/.config/tumbora/<name>.json.
    static std::filesystem::path DefaultFile(const std::string& name);

  protected:
    void Write() override;  // throws SettingsError

  private:
    std::filesystem::path file_;
};

}  // namespace tumbora::engine
