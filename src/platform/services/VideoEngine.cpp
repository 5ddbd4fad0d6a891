/*
 * Puts a user's latest picture from the device's VideoEngine on a raw image at every update, or a
 * colour hashed from the uid while there is none, and keeps an object's height in ratio to its
 * width.
 */
#include "platform/services/VideoEngine.hpp"

#include <cmath>

#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::services {

CapturePermissions ReadCapturePermissions(const engine::Application& app) {
    return {app.device().HasPermission(kCameraPermission),
            app.device().HasPermission(kMicrophonePermission)};
}

engine::Color PictureColor(std::uint32_t uid) {
    // A cheap integer hash spreads neighbouring uids over distant colours.
    std::uint32_t h = uid * 2654435761u;
    h ^= h >> 15;
    // Masking out bit 6 keeps a channel within 64 to 255: uid 1 hashes to 0x9E3645DF, giving 223,
    // 69 and 118 before the division.
    auto channel = [&](int shift) { return float(64 + ((h >> shift) & 0xBF)) / 255.0f; };
    return engine::Color{channel(0), channel(8), channel(16), 1.0f};
}

void VideoSurface::Update() {
    std::uint32_t uid = uid_;
    if (uid == 0)
        if (auto* engine = app().Service<VideoEngine>()) uid = engine->LocalUid();
    shown_ = showing_ ? uid : 0;
    auto* raw = GetComponent<engine::RawImage>();
    if (!raw) return;
    if (!showing_ || uid == 0) {
        raw->pixels.reset();
        return;
    }
    auto* engine = app().Service<VideoEngine>();
    std::shared_ptr<const engine::PixelImage> picture =
        engine ? engine->Picture(uid_ == 0 ? 0 : uid) : nullptr;
    if (picture) {
        // Folds -180 and 540 onto 180; the test below allows a degree either way.
        const float turn = std::fmod(std::fabs(transform().rotation), 360.0f);
        if (std::fabs(turn - 180.0f) < 1.0f) {
            // Reversing the pixel order is a half turn; comparing pointers limits the copy to once
            // per new picture.
            if (picture != source_) {
                auto turned = std::make_shared<engine::PixelImage>(*picture);
                const auto* in = reinterpret_cast<const std::uint32_t*>(picture->rgba.data());
                auto* out = reinterpret_cast<std::uint32_t*>(turned->rgba.data());
                const std::size_t n = turned->rgba.size() / 4;
                for (std::size_t i = 0; i < n; ++i)
                    out[i] = in[n - 1 - i];
                source_ = picture;
                turned_ = std::move(turned);
            }
            picture = turned_;
        }
        raw->pixels = std::move(picture);
        raw->color = engine::Color{1, 1, 1, 1};
    } else {
        raw->pixels.reset();
        raw->color = PictureColor(uid);
    }
}

void AspectRatioFitter::Update() {
    auto& size = transform().sizeDelta;
    // A ratio of 0 or less leaves the height alone; 320 wide at 1.6 gives 200.
    if (aspectRatio > 0) size.y = size.x / aspectRatio;
}

}  // namespace tumbora::services
