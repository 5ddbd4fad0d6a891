#pragma once
// Pictures of the social network (the player's own, opponents', friends'): downloaded through
// the device's social network client, kept owner-only on disk for drawing, handed on as sprites
// of the whole picture.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/engine/Resources.hpp"

namespace tumbora::engine {
class Application;
}

namespace tumbora::net {

// The folder pictures are kept in when the caller names none: one of the user's own under the
// temporary folder.
std::filesystem::path DefaultPictureFolder();

// A file name for a picture address: a digest of it, so that the address (which another player
// chose) never names a path, and one address is one file.
std::string PictureFileName(const std::string& url);

// Downloads `url` and keeps it as `folder`/`fileName` (DefaultPictureFolder() when `folder` is
// empty); `done` gets the picture's sprite, or nullptr when there is no network client, the
// download failed, or what came is not a PNG. `done` runs later on the device's thread, never
// inside this call.
void LoadSocialPicture(engine::Application& app, const std::string& url,
                       const std::string& fileName, const std::filesystem::path& folder,
                       std::function<void(engine::SpriteRef)> done);

}  // namespace tumbora::net
