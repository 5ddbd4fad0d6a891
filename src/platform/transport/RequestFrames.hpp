#pragma once
// Requests and responses carried over a byte link: one frame each, numbered so that answers may
// come back in any order. All integers little-endian, texts as a u32 length and the bytes:
//
//   request:  'Q' u32 id, method, target, body
//   response: 'A' u32 id, i32 status, body
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/transport/RequestChannel.hpp"

namespace tumbora::transport {

// Larger frames are refused by both ends. Request bodies of the services stay under 64 KiB;
// answers (a database node with its children) may be larger.
inline constexpr std::size_t kMaxRequestFrameBytes = 1024 * 1024;

struct RequestFrame {
    std::uint32_t id = 0;
    Request request;  // peer is not carried: the server side names it
};
struct ResponseFrame {
    std::uint32_t id = 0;
    int status = 0;
    std::string body;
};

std::string EncodeRequestFrame(std::uint32_t id, const Request& request);
std::string EncodeResponseFrame(std::uint32_t id, int status, std::string_view body);
// nullopt for anything that is not exactly one well-formed frame within the size limit.
std::optional<RequestFrame> DecodeRequestFrame(std::string_view bytes);
std::optional<ResponseFrame> DecodeResponseFrame(std::string_view bytes);

}  // namespace tumbora::transport
