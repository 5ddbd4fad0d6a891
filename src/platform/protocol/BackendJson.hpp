#pragma once
// JSON wire form of the back-end requests and responses (POSTed to kBackendPathPrefix + the
// operation's name). Decoders take untrusted bytes: they check the size, the nesting depth and
// every field's type and never throw; a bad body gives MalformedRequest (or MalformedResponse on
// the client side) with a message naming the field.
//
//   request:  {"CustomId": "...", "CreateAccount": true}
//   success:  {"data": {...}}
//   failure:  {"error": {"name": "TooManyRequests", "message": "...", "retryAfterMs": 1200}}
#include <string>
#include <string_view>

#include "platform/protocol/BackendMessages.hpp"

namespace tumbora::protocol {

inline constexpr int kMaxBackendJsonDepth = 8;
inline constexpr std::size_t kMaxBackendListEntries = 1000;

template <class Request>
std::string EncodeBackendRequest(const Request& request);
template <class Request>
BackendResult<Request> DecodeBackendRequest(std::string_view body);

template <class Result>
std::string EncodeBackendResponse(const BackendResult<Result>& response);
template <class Result>
BackendResult<Result> DecodeBackendResponse(std::string_view body);

// The HTTP status a response with this error is sent with.
int BackendHttpStatus(BackendErrorCode code);

// Depth of bracket nesting, skipping string contents; stops counting past `limit`. Used to
// refuse hostile nesting before a parser recurses into it.
int JsonNestingDepth(std::string_view text, int limit);

}  // namespace tumbora::protocol
