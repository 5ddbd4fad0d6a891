// The network's generated profile pictures: a 5x5 pattern mirrored left to right, in a colour of
// the user's own, drawn from a hash of the user id, on a light ground. PNG (8-bit RGB) through
// zlib.
#include <sodium.h>
#include <zlib.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/social/SocialCore.hpp"

namespace tumbora::server {
namespace {

// Writes the most significant byte first, the order PNG uses: 800 becomes 00 00 03 20. The shift
// is signed so that the loop can end at -8.
void PutBigEndian(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Appends length, type, data and checksum. The length counts the data alone, while the CRC also
// covers the four type letters, hence the joined string.
void Chunk(std::string& png, const char type[5], const std::string& data) {
    PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    png += typed;
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    PutBigEndian(png, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string ProfilePicturePng(std::string_view userId, int size) {
    std::array<unsigned char, 32> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(userId.data()), userId.size(),
                       nullptr, 0);
    // Each channel falls between 40 and 199, below the ground's 240, so the pattern stays visible.
    // A hash byte of 200 gives 40 + 40 = 80.
    const std::array<unsigned char, 3> ink = {static_cast<unsigned char>(40 + hash[0] % 160),
                                              static_cast<unsigned char>(40 + hash[1] % 160),
                                              static_cast<unsigned char>(40 + hash[2] % 160)};
    const std::array<unsigned char, 3> ground = {240, 240, 240};
    bool cells[5][5];
    // Bytes 3 to 17 of the hash decide the left three columns, and 4 - x mirrors them; column 2
    // mirrors onto itself. Row 1, column 0 reads hash[6] and sets columns 0 and 4.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            cells[y][x] = cells[y][4 - x] = (hash[3 + y * 3 + x] & 1) != 0;

    // Size 50 leaves a margin of 5 and an inner square of 40, so a cell is 8 pixels wide.
    const int margin = size / 10;
    const int inner = size - 2 * margin;
    std::string raw;
    // A row takes one filter byte plus three bytes a pixel: 50 * 151 = 7550 for size 50.
    raw.reserve(static_cast<std::size_t>(size) * (size * 3 + 1));
    for (int y = 0; y < size; ++y) {
        raw.push_back('\0');  // filter: none
        for (int x = 0; x < size; ++x) {
            // Integer division rounds towards zero, so pixels just left of the margin would also
            // land in cell 0; the x >= margin test keeps them out. At size 50, x = 44 gives cell 4
            // and x = 45 gives 5, which is ground. The range tests must come before the cells
            // lookup.
            const int cx = (x - margin) * 5 / std::max(inner, 1);
            const int cy = (y - margin) * 5 / std::max(inner, 1);
            const bool on = x >= margin && y >= margin && cx < 5 && cy < 5 && cells[cy][cx];
            const auto& c = on ? ink : ground;
            raw.append(reinterpret_cast<const char*>(c.data()), 3);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  6) != Z_OK)
        throw std::runtime_error("the picture cannot be compressed");
    // compressBound gave only an upper limit; compress2 has since put the real length in
    // packedSize. Untrimmed, the chunk would carry stray zero bytes.
    packed.resize(packedSize);

    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBigEndian(header, static_cast<std::uint32_t>(size));
    PutBigEndian(header, static_cast<std::uint32_t>(size));
    // The explicit length keeps the zero bytes, at the first of which a plain literal would end.
    header +=
        std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

}  // namespace tumbora::server
