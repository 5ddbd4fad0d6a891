/*
 * Downloads a picture, checks that it is a PNG, stores it on disk and hands back a sprite that
 * refers to the stored file. The work after the request runs in the network client's callback,
 * where each failure logs a warning and ends with a null sprite. File names can be derived from
 * the address by hashing, but the caller chooses which name to pass.
 */
#include "net/SocialPicture.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/engine/Application.hpp"
#include "platform/services/SocialNetwork.hpp"

namespace tumbora::net {

namespace {

// Width and height from a PNG's header; 0 when it is not one.
std::pair<int, int> PngSize(const std::string& png) {
    // 24 bytes cover the 8-byte signature, the first chunk's length and type (4 each), and the
    // width and height (4 each), so the reads at 16 and 20 stay in bounds.
    if (png.size() < 24 || !png.starts_with("\x89PNG\r\n\x1a\n")) return {0, 0};
    auto at = [&](std::size_t i) {
        // Big-endian: bytes 00 00 02 00 give 512. The unsigned casts stop bytes above 0x7F from
        // being sign-extended over the others. A first byte of 0x80 or more gives a negative size,
        // which the caller rejects.
        return static_cast<int>((static_cast<unsigned char>(png[i]) << 24) |
                                (static_cast<unsigned char>(png[i + 1]) << 16) |
                                (static_cast<unsigned char>(png[i + 2]) << 8) |
                                static_cast<unsigned char>(png[i + 3]));
    };
    return {at(16), at(20)};
}

}  // namespace

std::filesystem::path DefaultPictureFolder() {
    return std::filesystem::temp_directory_path() /
           ("tumbora-social-" + std::to_string(::getuid()));
}

std::string PictureFileName(const std::string& url) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : url)
        h = (h ^ c) * 1099511628211ull;
    // "picture-", 16 hex digits, ".png" and the terminator take 29 bytes, so the name is not
    // truncated.
    char name[32];
    std::snprintf(name, sizeof name, "picture-%016llx.png", static_cast<unsigned long long>(h));
    return name;
}

void LoadSocialPicture(engine::Application& app, const std::string& url,
                       const std::string& fileName, const std::filesystem::path& folder,
                       std::function<void(engine::SpriteRef)> done) {
    auto* network = app.Service<services::SocialNetwork>();
    if (!network || url.empty()) {
        app.log().info("No social picture to download{}", network ? "" : ": no social network");
        app.Post([done = std::move(done)] { done(nullptr); });
        return;
    }
    // The callback keeps this bare pointer, so the application must outlive the download.
    engine::Application* appPtr = &app;
    network->DownloadPicture(url, [appPtr, url, fileName, folder,
                                   done = std::move(done)](const services::SocialPictureResult& r) {
        const auto [width, height] = PngSize(r.Png);
        if (!r.Error.empty() || width <= 0 || height <= 0) {
            appPtr->log().warn("The social picture did not download: {}",
                               r.Error.empty() ? "not a picture" : r.Error);
            done(nullptr);
            return;
        }
        const std::filesystem::path dir = folder.empty() ? DefaultPictureFolder() : folder;
        std::error_code ec;
        // ec is not examined here: if the folder could not be made, the stream below fails to open
        // and that branch reports it.
        std::filesystem::create_directories(dir, ec);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        const auto file = dir / fileName;
        {
            // An existing file of the same name is replaced. The enclosing block closes the
            // stream, flushing its buffer, before the sprite that points at the file is handed
            // out.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(r.Png.data(), static_cast<std::streamsize>(r.Png.size()));
            if (!out) {
                appPtr->log().warn("The social picture cannot be kept in {}", dir.string());
                done(nullptr);
                return;
            }
        }
        auto sprite = std::make_shared<engine::Sprite>();
        sprite->name = url;
        sprite->width = width;
        sprite->height = height;
        sprite->file = file;
        done(sprite);
    });
}

}  // namespace tumbora::net
