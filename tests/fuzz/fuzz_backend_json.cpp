// Hostile bodies for the back-end's JSON decoders and the realtime database's writes. The first
// byte picks the decoder. A body that decodes must encode to a body that decodes to the same
// message.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>

#include "platform/protocol/BackendJson.hpp"
#include "server/auth/TokenVerifier.hpp"
#include "server/database/DatabaseCore.hpp"
#include "server/store/SqliteStore.hpp"

namespace {

using namespace tumbora::protocol;

// Feeds one body to a decoder chosen by the first input byte and aborts when a decoded message
// does not survive encoding and decoding again. Requests and responses are checked by one template
// each, which compare messages rather than text, so a body may be spelled differently after
// encoding. The remaining choice writes the body into an in-memory database that lives as long as
// the process, then reads back the parent node.
template <class Request>
void Request_(std::string_view body) {
    const auto decoded = DecodeBackendRequest<Request>(body);
    if (!decoded) return;
    const auto again = DecodeBackendRequest<Request>(EncodeBackendRequest(decoded.value()));
    if (!again || !(again.value() == decoded.value())) std::abort();
}

// Unlike a request, a failed decode is not dropped here: the outcome itself is encoded, and the
// second decode must agree on success or failure. Values are compared only on success.
template <class Result>
void Response_(std::string_view body) {
    const auto decoded = DecodeBackendResponse<Result>(body);
    const auto again = DecodeBackendResponse<Result>(EncodeBackendResponse(decoded));
    if (decoded.ok() != again.ok()) std::abort();
    if (decoded && !(again.value() == decoded.value())) std::abort();
}

class AnyToken final : public tumbora::server::TokenVerifier {
  public:
    bool Verify(std::string_view, std::string_view) const override { return true; }
};

tumbora::server::DatabaseSettings NoRateLimit() {
    tumbora::server::DatabaseSettings s;
    s.perUser = {};  // the clock stands still here
    return s;
}

// The statics keep their data between inputs, so a read also covers what earlier bodies stored.
// The write may be refused, so its result is ignored, but the read must succeed.
void DatabaseWrite(std::string_view body) {
    static tumbora::server::SqliteStore store({":memory:", false, 1});
    static AnyToken tokens;
    static tumbora::server::DatabaseCore core(NoRateLimit(), store, tokens);
    core.Write({"ANA", "t", 0}, "Users/ANA/node", body, [](auto) {});
    const auto read = core.Read({"ANA", "t", 0}, "Users/ANA");
    if (!read) std::abort();
}

using Decoders =
    std::tuple<LoginWithCustomIdRequest, LoginWithEmailAddressRequest, RegisterUserRequest,
               LoginWithSocialRequest, LinkSocialAccountRequest, SendAccountRecoveryEmailRequest,
               ResetPasswordRequest, UpdateUserTitleDisplayNameRequest, GetUserDataRequest,
               UpdateUserDataRequest, AddFriendRequest, RemoveFriendRequest, GetFriendsListRequest,
               GetRealtimeTokenRequest>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    // 21 is the 14 request types, the 6 response cases and the database write. Byte 35 gives pick
    // 14, which is response case 0. Adding a request type without raising 21 would leave the
    // database case unreachable.
    const unsigned pick = data[0] % 21;
    if (pick < std::tuple_size_v<Decoders>) {
        // Turns the run-time pick into a compile-time type: the fold tests each tuple index and
        // runs Request_ only for the one that matches.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((pick == I ? Request_<std::tuple_element_t<I, Decoders>>(body) : void()), ...);
        }
        (std::make_index_sequence<std::tuple_size_v<Decoders>>{});
        return 0;
    }
    switch (pick - std::tuple_size_v<Decoders>) {
        case 0:
            Response_<Empty>(body);
            break;
        case 1:
            Response_<LoginResult>(body);
            break;
        case 2:
            Response_<GetUserDataResult>(body);
            break;
        case 3:
            Response_<GetFriendsListResult>(body);
            break;
        case 4:
            Response_<GetRealtimeTokenResult>(body);
            break;
        case 5:
            Response_<UpdateUserTitleDisplayNameResult>(body);
            break;
        default:
            DatabaseWrite(body);
            break;
    }
    return 0;
}
