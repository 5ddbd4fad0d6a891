/*
 * Turns requests and responses into flat byte strings and back. The encoders append a tag byte,
 * then fixed-width numbers and length-prefixed texts; the decoders pull the same fields in the
 * same order through a Reader, so the two halves of a frame must change together. The Reader
 * remembers a failure, which lets a decoder read every field unchecked and ask once, at the end,
 * whether the whole frame held.
 */
#include "platform/transport/RequestFrames.hpp"

namespace tumbora::transport {
namespace {

void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, std::string_view text) {
    PutU32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

// Reads fields off the front of a frame; any shortfall marks it bad.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    std::uint32_t U32() {
        if (rest_.size() < 4) return Fail();
        std::uint32_t v = 0;
        // Going through unsigned char keeps a byte of 0x80 or more from sign-extending over the
        // higher bits. Bytes 2C 01 00 00 give 0x2C + (0x01 << 8) = 300.
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(static_cast<unsigned char>(rest_[i])) << (8 * i);
        rest_.remove_prefix(4);
        return v;
    }
    std::string Text() {
        const std::uint32_t size = U32();
        // The claimed length is compared with what is left before the copy, so a short frame
        // claiming gigabytes allocates nothing for them.
        if (!ok_ || rest_.size() < size) return Fail(), std::string();
        std::string text(rest_.substr(0, size));
        rest_.remove_prefix(size);
        return text;
    }
    bool Tag(char expected) {
        if (rest_.empty() || rest_.front() != expected) return Fail(), false;
        rest_.remove_prefix(1);
        return true;
    }
    // Every field read and nothing left over.
    bool Done() const { return ok_ && rest_.empty(); }

  private:
    // Emptying rest_ makes later reads fail too, and ok_ is never set back to true.
    std::uint32_t Fail() {
        ok_ = false;
        rest_ = {};
        return 0;
    }
    std::string_view rest_;
    bool ok_ = true;
};

}  // namespace

std::string EncodeRequestFrame(std::uint32_t id, const Request& request) {
    std::string out;
    out.reserve(1 + 4 * 4 + request.method.size() + request.path.size() + request.body.size());
    out.push_back('Q');
    PutU32(out, id);
    PutText(out, request.method);
    PutText(out, request.path);
    PutText(out, request.body);
    return out;
}

std::string EncodeResponseFrame(std::uint32_t id, int status, std::string_view body) {
    std::string out;
    out.reserve(1 + 4 * 3 + body.size());
    out.push_back('A');
    PutU32(out, id);
    PutU32(out, static_cast<std::uint32_t>(status));
    PutText(out, body);
    return out;
}

std::optional<RequestFrame> DecodeRequestFrame(std::string_view bytes) {
    if (bytes.size() > kMaxRequestFrameBytes) return std::nullopt;
    Reader r(bytes);
    RequestFrame frame;
    r.Tag('Q');
    frame.id = r.U32();
    frame.request.method = r.Text();
    frame.request.path = r.Text();
    frame.request.body = r.Text();
    if (!r.Done()) return std::nullopt;
    return frame;
}

std::optional<ResponseFrame> DecodeResponseFrame(std::string_view bytes) {
    if (bytes.size() > kMaxRequestFrameBytes) return std::nullopt;
    Reader r(bytes);
    ResponseFrame frame;
    r.Tag('A');
    frame.id = r.U32();
    frame.status = static_cast<int>(r.U32());
    frame.body = r.Text();
    if (!r.Done()) return std::nullopt;
    return frame;
}

}  // namespace tumbora::transport
