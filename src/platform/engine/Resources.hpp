#pragma once
// Pictures and sounds loaded by path ("Sprites/ludoboard"). The catalogue is a folder of
// generated files (<path>.png, <path>.wav) plus anything registered in code; loading a path that
// exists in neither is a ResourceError at once rather than a blank picture later.
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace tumbora::engine {

class ResourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Sprite {
    std::string name;  // the path it was loaded by
    int width = 0;
    int height = 0;
    std::filesystem::path file;  // empty for pictures made in code
};
using SpriteRef = std::shared_ptr<const Sprite>;

struct AudioClip {
    std::string name;
    double length = 0;  // seconds
    std::filesystem::path file;
};
using AudioClipRef = std::shared_ptr<const AudioClip>;

class Resources {
  public:
    // Looks for <root>/<path>.png and <root>/<path>.wav. An empty root means code-registered only.
    explicit Resources(std::filesystem::path root = {}) : root_(std::move(root)) {}

    void RegisterSprite(const std::string& path, int width, int height);
    void RegisterClip(const std::string& path, double length);

    SpriteRef LoadSprite(const std::string& path);   // throws ResourceError
    AudioClipRef LoadClip(const std::string& path);  // throws ResourceError
    bool HasSprite(const std::string& path);

    const std::filesystem::path& Root() const { return root_; }

  private:
    std::filesystem::path root_;
    std::map<std::string, SpriteRef> sprites_;
    std::map<std::string, AudioClipRef> clips_;
};

}  // namespace tumbora::engine
