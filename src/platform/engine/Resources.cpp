/*
 * Finds pictures and sounds by path, first among entries held in memory and then as files under
 * the root folder. Files are not decoded: only their headers are read, for a picture's size or a
 * sound's length, and the result is stored so that later loads share it. Entries registered in
 * code sit in the same maps and need no file. A load that finds nothing usable throws a
 * ResourceError whose text tells a bad path, a missing file and an unreadable one apart.
 */
#include "platform/engine/Resources.hpp"

#include <array>
#include <fstream>

namespace tumbora::engine {

namespace {

// A path must stay inside the catalogue: no absolute paths, no "..".
bool SafeRelative(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    // Compares whole parts, so "a/../b" is refused while "a..b" passes.
    for (auto& part : std::filesystem::path(path))
        if (part == "..") return false;
    return true;
}

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint32_t LittleEndian32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Width and height from a PNG's IHDR chunk, which always comes first.
bool PngSize(const std::filesystem::path& file, int& w, int& h) {
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 24> head{};
    // 24 bytes cover the 8-byte signature, the chunk's length and type (4 each), then the width at
    // 16 and the height at 20, both big-endian. A missing or shorter file fails this read.
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return false;
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!std::equal(sig, sig + 8, head.begin())) return false;
    w = int(BigEndian32(&head[16]));
    h = int(BigEndian32(&head[20]));
    // A stored size of 2^31 or more turns negative as an int and is refused here along with zero.
    return w > 0 && h > 0;
}

// Length of a PCM WAV file: data bytes / byte rate.
bool WavLength(const std::filesystem::path& file, double& seconds) {
    std::ifstream in(file, std::ios::binary);
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), 12)) return false;
    if (std::string(reinterpret_cast<char*>(riff), 4) != "RIFF" ||
        std::string(reinterpret_cast<char*>(riff) + 8, 4) != "WAVE")
        return false;
    uint32_t byteRate = 0;
    unsigned char chunk[8];
    while (in.read(reinterpret_cast<char*>(chunk), 8)) {
        std::string id(reinterpret_cast<char*>(chunk), 4);
        uint32_t size = LittleEndian32(chunk + 4);
        if (id == "fmt ") {
            unsigned char fmt[16];
            if (size < 16 || !in.read(reinterpret_cast<char*>(fmt), 16)) return false;
            byteRate = LittleEndian32(fmt + 8);
            // 16 bytes are already read, and an odd-sized chunk is followed by a pad byte: size 18
            // skips 2 more, size 17 skips 1 + 1.
            in.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (id == "data") {
            // Still zero when no format chunk came before the data, which would leave nothing to
            // divide by.
            if (byteRate == 0) return false;
            seconds = double(size) / byteRate;
            return true;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return false;
}

}  // namespace

void Resources::RegisterSprite(const std::string& path, int width, int height) {
    // Replaces an entry of the same path; references handed out earlier keep the old object alive.
    sprites_[path] = std::make_shared<Sprite>(Sprite{path, width, height, {}});
}

void Resources::RegisterClip(const std::string& path, double length) {
    clips_[path] = std::make_shared<AudioClip>(AudioClip{path, length, {}});
}

bool Resources::HasSprite(const std::string& path) {
    if (sprites_.count(path)) return true;
    if (root_.empty() || !SafeRelative(path)) return false;
    return std::filesystem::exists(root_ / (path + ".png"));
}

SpriteRef Resources::LoadSprite(const std::string& path) {
    // Looked up before the path check, so a name registered in code may have any form.
    if (auto it = sprites_.find(path); it != sprites_.end()) return it->second;
    if (!SafeRelative(path)) throw ResourceError("bad picture path '" + path + "'");
    if (!root_.empty()) {
        auto file = root_ / (path + ".png");
        int w = 0, h = 0;
        if (PngSize(file, w, h)) {
            auto sprite = std::make_shared<Sprite>(Sprite{path, w, h, file});
            sprites_[path] = sprite;
            return sprite;
        }
        // PngSize fails alike for a missing and a malformed file; this test picks the right
        // message.
        if (std::filesystem::exists(file))
            throw ResourceError("picture '" + path + "' is not a readable PNG: " + file.string());
    }
    throw ResourceError("no picture '" + path + "'" +
                        (root_.empty() ? std::string() : " under " + root_.string()));
}

AudioClipRef Resources::LoadClip(const std::string& path) {
    if (auto it = clips_.find(path); it != clips_.end()) return it->second;
    if (!SafeRelative(path)) throw ResourceError("bad sound path '" + path + "'");
    if (!root_.empty()) {
        auto file = root_ / (path + ".wav");
        double length = 0;
        if (WavLength(file, length)) {
            auto clip = std::make_shared<AudioClip>(AudioClip{path, length, file});
            // Only a success is stored, so a failed load looks at the disk again next time.
            clips_[path] = clip;
            return clip;
        }
        if (std::filesystem::exists(file))
            throw ResourceError("sound '" + path + "' is not a readable WAV: " + file.string());
    }
    throw ResourceError("no sound '" + path + "'" +
                        (root_.empty() ? std::string() : " under " + root_.string()));
}

}  // namespace tumbora::engine
