/*
 * Turns back-end messages into JSON text and back, with one visitor for each direction. Describe
 * overloads name a message's fields; Encoder walks them to fill a JSON object and Decoder walks
 * the same list to look them up, so both directions agree on the names. An incoming body goes
 * through ParseBody, which applies the size and depth limits before parsing, then through Decoder,
 * which checks types and keeps the first error text. Responses add an envelope holding either data
 * or error. The templates are instantiated at the end, so a new request or result needs a Describe
 * overload and an entry there.
 */
#include "platform/protocol/BackendJson.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace tumbora::protocol {
namespace {

using Json = nlohmann::json;

// --- One field list per message, walked by the encoder and the decoder alike ---
template <class V>
void Describe(V&, Empty&) {}
// The message is a non-const reference because Decoder writes through it. The strings are the wire
// names: after a change to one, a peer still using the old name finds the field absent and keeps
// its default.
template <class V>
void Describe(V& v, LoginResult& m) {
    v("PlayerId", m.playerId);
    v("SessionTicket", m.sessionTicket);
    v("NewlyCreated", m.newlyCreated);
}
template <class V>
void Describe(V& v, LoginWithCustomIdRequest& m) {
    v("TitleId", m.titleId);
    v("CustomId", m.customId);
    v("CreateAccount", m.createAccount);
}
template <class V>
void Describe(V& v, LoginWithEmailAddressRequest& m) {
    v("TitleId", m.titleId);
    v("Email", m.email);
    v("Password", m.password);
}
template <class V>
void Describe(V& v, RegisterUserRequest& m) {
    v("TitleId", m.titleId);
    v("Email", m.email);
    v("Password", m.password);
    v("DisplayName", m.displayName);
}
template <class V>
void Describe(V& v, LoginWithSocialRequest& m) {
    v("TitleId", m.titleId);
    v("AccessToken", m.accessToken);
    v("CreateAccount", m.createAccount);
}
template <class V>
void Describe(V& v, LinkSocialAccountRequest& m) {
    v("AccessToken", m.accessToken);
    v("ForceLink", m.forceLink);
}
template <class V>
void Describe(V& v, SendAccountRecoveryEmailRequest& m) {
    v("TitleId", m.titleId);
    v("Email", m.email);
}
template <class V>
void Describe(V& v, ResetPasswordRequest& m) {
    v("Email", m.email);
    v("RecoveryCode", m.recoveryCode);
    v("Password", m.password);
}
template <class V>
void Describe(V& v, UpdateUserTitleDisplayNameRequest& m) {
    v("DisplayName", m.displayName);
}
template <class V>
void Describe(V& v, UpdateUserTitleDisplayNameResult& m) {
    v("DisplayName", m.displayName);
}
// Reached through the map in GetUserDataResult: the map overloads of Encoder and Decoder come back
// to this list for each value.
template <class V>
void Describe(V& v, UserDataRecord& m) {
    v("Value", m.value);
    v("Permission", m.permission);
}
template <class V>
void Describe(V& v, GetUserDataRequest& m) {
    v("PlayerId", m.playerId);
    v("Keys", m.keys);
}
template <class V>
void Describe(V& v, GetUserDataResult& m) {
    v("Data", m.data);
}
template <class V>
void Describe(V& v, UpdateUserDataRequest& m) {
    v("Data", m.data);
    v("Permission", m.permission);
}
template <class V>
void Describe(V& v, AddFriendRequest& m) {
    v("FriendPlayerId", m.friendPlayerId);
}
template <class V>
void Describe(V& v, RemoveFriendRequest& m) {
    v("FriendPlayerId", m.friendPlayerId);
}
template <class V>
void Describe(V& v, GetFriendsListRequest& m) {
    v("IncludeSocialFriends", m.includeSocialFriends);
}
// Reached through the vector in GetFriendsListResult, one JSON object per friend.
template <class V>
void Describe(V& v, FriendInfo& m) {
    v("PlayerId", m.playerId);
    v("TitleDisplayName", m.titleDisplayName);
    v("SocialUserId", m.socialUserId);
}
template <class V>
void Describe(V& v, GetFriendsListResult& m) {
    v("Friends", m.friends);
}
template <class V>
void Describe(V& v, GetRealtimeTokenRequest& m) {
    v("ApplicationId", m.applicationId);
}
template <class V>
void Describe(V& v, GetRealtimeTokenResult& m) {
    v("Token", m.token);
}

// The spelling must match what Decoder compares for a UserDataPermission, or an encoded permission
// would be refused on reading. Any value other than Public is written as "Private".
std::string_view PermissionName(UserDataPermission p) {
    return p == UserDataPermission::Public ? "Public" : "Private";
}

// --- Encoding ---
class Encoder {
  public:
    // Starts as an object rather than null, so a message without fields, such as Empty, encodes as
    // {}.
    Json out = Json::object();

    void operator()(const char* name, const std::string& v) { out[name] = v; }
    void operator()(const char* name, const bool& v) { out[name] = v; }
    void operator()(const char* name, const UserDataPermission& v) {
        out[name] = PermissionName(v);
    }
    // For strings, this overload and the next are chosen over the templates below, since a
    // non-template wins an equal match. The templates would call Encode on each string, and there
    // is no Describe overload for std::string.
    void operator()(const char* name, const std::vector<std::string>& v) { out[name] = v; }
    void operator()(const char* name, const std::map<std::string, std::string>& v) {
        out[name] = v;
    }
    // Each value becomes an object of its own through Encode, which uses a fresh Encoder, so
    // fields of nested records cannot mix with those of the outer message.
    template <class T>
    void operator()(const char* name, const std::map<std::string, T>& v) {
        Json object = Json::object();
        for (const auto& [key, item] : v)
            object[key] = Encode(item);
        out[name] = std::move(object);
    }
    template <class T>
    void operator()(const char* name, const std::vector<T>& v) {
        Json array = Json::array();
        for (const auto& item : v)
            array.push_back(Encode(item));
        out[name] = std::move(array);
    }

    template <class T>
    static Json Encode(const T& message) {
        Encoder e;
        Describe(e, const_cast<T&>(message));  // the encoder only reads
        // A returned member is not moved implicitly; without std::move the whole JSON tree would
        // be copied.
        return std::move(e.out);
    }
};

// The indent of -1 gives compact text on one line, and false leaves non-ASCII characters
// unescaped. With the library's default error handler, dump would throw on invalid UTF-8.
std::string Dump(const Json& j) {
    // Replacing bad UTF-8 keeps encoding total; the cores refuse such text on the way in.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// --- Decoding ---
class Decoder {
  public:
    // The path is a ready-made prefix: empty at the top of a request, otherwise ending in a dot,
    // so that a field name can be appended directly.
    Decoder(const Json& in, std::string path) : in_(in), path_(std::move(path)) {}

    const std::string& error() const { return error_; }

    template <class T>
    void operator()(const char* name, T& v) {
        // Describe cannot stop halfway, so once a field has failed the remaining calls return
        // here. The reported error is therefore the first one in field-list order.
        if (!error_.empty()) return;
        const auto it = in_.find(name);
        if (it == in_.end() || it->is_null()) return;  // absent fields keep their defaults
        Read(*it, path_ + name, v);
    }

    // Decodes one object and returns the error text, empty on success. The path grows with the
    // nesting: from "data", the field "Data" is read at "data.Data", its key "score" at
    // "data.Data.score", and a number in that record gives "data.Data.score.Value must be a
    // string". On failure, out may be partly filled; the callers here drop it.
    template <class T>
    static std::string DecodeObject(const Json& in, const std::string& path, T& out) {
        if (!in.is_object())
            return path.empty() ? "the body must be a JSON object" : path + " must be an object";
        Decoder d(in, path.empty() ? path : path + ".");
        Describe(d, out);
        return d.error_;
    }

  private:
    void Fail(const std::string& path, std::string_view what) {
        error_ = path + " must be " + std::string(what);
    }
    void Read(const Json& j, const std::string& path, std::string& v) {
        // The type is checked first because get_ref throws when the stored type differs, and
        // decoding has to report errors as text instead.
        if (!j.is_string()) return Fail(path, "a string");
        v = j.get_ref<const std::string&>();
    }
    void Read(const Json& j, const std::string& path, bool& v) {
        if (!j.is_boolean()) return Fail(path, "true or false");
        v = j.get<bool>();
    }
    void Read(const Json& j, const std::string& path, UserDataPermission& v) {
        // Matching is exact, so "public" is refused, as is a value that is not a string. The
        // is_string test must stay first to guard get_ref.
        if (j.is_string() && j.get_ref<const std::string&>() == "Public") {
            v = UserDataPermission::Public;
        } else if (j.is_string() && j.get_ref<const std::string&>() == "Private") {
            v = UserDataPermission::Private;
        } else {
            Fail(path, "\"Public\" or \"Private\"");
        }
    }
    void Read(const Json& j, const std::string& path, std::vector<std::string>& v) {
        // The count is checked before the loop, so an oversized list is refused without copying an
        // entry: 1000 entries pass and 1001 fail.
        if (!j.is_array() || j.size() > kMaxBackendListEntries)
            return Fail(path, "a list of at most 1000 strings");
        for (const auto& item : j) {
            if (!item.is_string()) return Fail(path, "a list of strings");
            v.push_back(item.get<std::string>());
        }
    }
    void Read(const Json& j, const std::string& path, std::map<std::string, std::string>& v) {
        if (!j.is_object() || j.size() > kMaxBackendListEntries)
            return Fail(path, "an object of at most 1000 strings");
        // Keys are unique within a parsed object and the target map starts out empty, so emplace
        // does not meet an existing key.
        for (const auto& [key, item] : j.items()) {
            if (!item.is_string()) return Fail(path + "." + key, "a string");
            v.emplace(key, item.get<std::string>());
        }
    }
    template <class T>
    void Read(const Json& j, const std::string& path, std::map<std::string, T>& v) {
        if (!j.is_object() || j.size() > kMaxBackendListEntries)
            return Fail(path, "an object of at most 1000 entries");
        for (const auto& [key, item] : j.items()) {
            T value{};
            // Overwriting error_ loses nothing, since a Read starts only while it is empty. An
            // empty result from the nested object means the loop may go on.
            error_ = DecodeObject(item, path + "." + key, value);
            if (!error_.empty()) return;
            v.emplace(key, std::move(value));
        }
    }
    template <class T>
    void Read(const Json& j, const std::string& path, std::vector<T>& v) {
        if (!j.is_array() || j.size() > kMaxBackendListEntries)
            return Fail(path, "a list of at most 1000 entries");
        for (std::size_t i = 0; i < j.size(); ++i) {
            T value{};
            // The index is part of the path, so a bad third friend in a response is reported as
            // "data.Friends[2].PlayerId must be a string".
            error_ = DecodeObject(j[i], path + "[" + std::to_string(i) + "]", value);
            if (!error_.empty()) return;
            v.push_back(std::move(value));
        }
    }

    // Held by reference: the JSON value must outlive the Decoder.
    const Json& in_;
    std::string path_;
    // Doubles as the stop flag for operator(), so a failure must always leave a non-empty text
    // here.
    std::string error_;
};

// Parses a body under the size and depth limits; the error text is empty on success.
std::string ParseBody(std::string_view body, Json& out) {
    if (body.size() > kMaxBackendBodyBytes) return "the body is larger than 64 KiB";
    // The depth is measured on the raw text, so a body nested too deeply is refused before a tree
    // is built for it. With the limit of 8, eight open brackets pass and the ninth is refused.
    if (JsonNestingDepth(body, kMaxBackendJsonDepth) > kMaxBackendJsonDepth)
        return "the body is nested too deeply";
    // The last argument turns exceptions off: bad syntax gives a discarded value, tested on the
    // next line, instead of a throw.
    out = Json::parse(body.begin(), body.end(), nullptr, false);
    if (out.is_discarded()) return "the body is not valid JSON";
    if (!out.is_object()) return "the body must be a JSON object";
    return {};
}

// Lenient on purpose of the value being only a hint to wait: absent, negative, fractional or
// non-numeric input gives 0 and does not spoil the error it came with.
std::int64_t ReadRetryAfter(const Json& error) {
    const auto it = error.find("retryAfterMs");
    if (it == error.end()) return 0;
    // Unsigned has to be tested first, because is_number_integer is true for unsigned values too
    // and reading a large one as signed could turn it negative. 9223372036854775808 is cut to
    // 9223372036854775807, one less, while -5 goes to the branch below and becomes 0.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer()) return std::max<std::int64_t>(0, it->get<std::int64_t>());
    return 0;
}

}  // namespace

// Scans characters without checking syntax: bracket kinds are not matched and a surplus closing
// bracket is ignored, which leaves such errors to the parser. For {"a":["]"]} the bracket inside
// the string is skipped and the result is 2.
int JsonNestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // A backslash covers exactly one following character. An escaped quote therefore does
            // not end the string, while after an escaped backslash the next quote does.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
            // Returning limit + 1 is enough for the caller's comparison and spares scanning the
            // rest of the text.
            if (deepest > limit) return deepest;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// Several codes share a status, five of them 409, so the exact code travels as the name in the
// body, which is what DecodeBackendResponse reads.
int BackendHttpStatus(BackendErrorCode code) {
    switch (code) {
        case BackendErrorCode::NotAuthenticated:
            return 401;
        case BackendErrorCode::PermissionDenied:
            return 403;
        case BackendErrorCode::AccountNotFound:
            return 404;
        case BackendErrorCode::TooManyRequests:
            return 429;
        case BackendErrorCode::DataTooLarge:
            return 413;
        case BackendErrorCode::EmailAddressNotAvailable:
        case BackendErrorCode::NameNotAvailable:
        case BackendErrorCode::LinkedAccountAlreadyClaimed:
        case BackendErrorCode::AccountAlreadyLinked:
        case BackendErrorCode::UsersAlreadyFriends:
            return 409;
        case BackendErrorCode::SocialLoginUnavailable:
        case BackendErrorCode::StorageFailure:
            return 503;
        case BackendErrorCode::MalformedResponse:
            return 502;
        // Codes without a case, such as InvalidParams and NotFriends, are sent as 400, and so is a
        // newly added code until it gets its own case.
        default:
            return 400;
    }
}

template <class Request>
std::string EncodeBackendRequest(const Request& request) {
    return Dump(Encoder::Encode(request));
}

template <class Request>
BackendResult<Request> DecodeBackendRequest(std::string_view body) {
    // ParseBody has the same limit, but its errors become MalformedRequest here. Testing first
    // gives DataTooLarge, hence status 413 rather than 400.
    if (body.size() > kMaxBackendBodyBytes) {
        return MakeBackendError(BackendErrorCode::DataTooLarge, "the body is larger than 64 KiB");
    }
    Json json;
    if (auto error = ParseBody(body, json); !error.empty()) {
        return MakeBackendError(BackendErrorCode::MalformedRequest, std::move(error));
    }
    Request request{};
    // The empty path makes messages start at the field name, as in "CreateAccount must be true or
    // false". A body of {} succeeds with default values, so a missing field looks the same as one
    // sent with its default.
    if (auto error = Decoder::DecodeObject(json, "", request); !error.empty()) {
        return MakeBackendError(BackendErrorCode::MalformedRequest, std::move(error));
    }
    return request;
}

// Writes exactly one of data and error. An Empty result still gives {"data":{}}, since the decoder
// refuses an answer that has neither.
template <class Result>
std::string EncodeBackendResponse(const BackendResult<Result>& response) {
    Json out = Json::object();
    if (response.ok()) {
        out["data"] = Encoder::Encode(response.value());
    } else {
        const auto& e = response.error();
        // The library reads a brace list of pairs that each start with a string as an object, not
        // as an array of arrays.
        Json error = {{"name", BackendErrorName(e.code)}, {"message", e.message}};
        // Left out when zero or negative; ReadRetryAfter turns the absence back into 0.
        if (e.retryAfterMs > 0) error["retryAfterMs"] = e.retryAfterMs;
        out["error"] = std::move(error);
    }
    return Dump(out);
}

// Returns the service's own error or, for an answer that cannot be read, MalformedResponse. An
// oversized body also ends up as MalformedResponse, through ParseBody.
template <class Result>
BackendResult<Result> DecodeBackendResponse(std::string_view body) {
    auto malformed = [](std::string why) {
        return MakeBackendError(BackendErrorCode::MalformedResponse, std::move(why));
    };
    Json json;
    if (auto error = ParseBody(body, json); !error.empty()) return malformed(std::move(error));
    // Looked up before data, so an answer holding both counts as a failure. A null error is
    // present too, and is refused as not being an object.
    if (const auto it = json.find("error"); it != json.end()) {
        if (!it->is_object()) return malformed("error must be an object");
        const auto name = it->find("name");
        if (name == it->end() || !name->is_string())
            return malformed("error.name must be a string");
        const auto code = BackendErrorFromName(name->get_ref<const std::string&>());
        // The name comes from the other side and may be long, so at most 64 bytes of it are
        // quoted.
        if (!code) return malformed("unknown error name " + name->get<std::string>().substr(0, 64));
        // A missing or non-string message is tolerated: it stays empty and MakeBackendError puts
        // in the code's default text.
        std::string message;
        if (const auto m = it->find("message"); m != it->end() && m->is_string())
            message = m->get<std::string>();
        return MakeBackendError(*code, std::move(message), ReadRetryAfter(*it));
    }
    const auto data = json.find("data");
    if (data == json.end()) return malformed("the answer has neither data nor error");
    Result result{};
    if (auto error = Decoder::DecodeObject(*data, "data", result); !error.empty())
        return malformed(std::move(error));
    return result;
}

// The header only declares these templates, so other source files link against the instantiations
// made here. A type without an entry compiles there but fails at link time.
#define TUMBORA_BACKEND_REQUEST(Request)                                \
    template std::string EncodeBackendRequest<Request>(const Request&); \
    template BackendResult<Request> DecodeBackendRequest<Request>(std::string_view);
#define TUMBORA_BACKEND_RESULT(Result)                                                \
    template std::string EncodeBackendResponse<Result>(const BackendResult<Result>&); \
    template BackendResult<Result> DecodeBackendResponse<Result>(std::string_view);

// Each result is listed once even where several operations return it, as LoginResult and Empty
// are, because a second explicit instantiation of the same template is an error. UserDataRecord
// and FriendInfo need no entry, being used only inside results.
TUMBORA_BACKEND_REQUEST(LoginWithCustomIdRequest)
TUMBORA_BACKEND_REQUEST(LoginWithEmailAddressRequest)
TUMBORA_BACKEND_REQUEST(RegisterUserRequest)
TUMBORA_BACKEND_REQUEST(LoginWithSocialRequest)
TUMBORA_BACKEND_REQUEST(LinkSocialAccountRequest)
TUMBORA_BACKEND_REQUEST(SendAccountRecoveryEmailRequest)
TUMBORA_BACKEND_REQUEST(ResetPasswordRequest)
TUMBORA_BACKEND_REQUEST(UpdateUserTitleDisplayNameRequest)
TUMBORA_BACKEND_REQUEST(GetUserDataRequest)
TUMBORA_BACKEND_REQUEST(UpdateUserDataRequest)
TUMBORA_BACKEND_REQUEST(AddFriendRequest)
TUMBORA_BACKEND_REQUEST(RemoveFriendRequest)
TUMBORA_BACKEND_REQUEST(GetFriendsListRequest)
TUMBORA_BACKEND_REQUEST(GetRealtimeTokenRequest)
TUMBORA_BACKEND_RESULT(Empty)
TUMBORA_BACKEND_RESULT(LoginResult)
TUMBORA_BACKEND_RESULT(UpdateUserTitleDisplayNameResult)
TUMBORA_BACKEND_RESULT(GetUserDataResult)
TUMBORA_BACKEND_RESULT(GetFriendsListResult)
TUMBORA_BACKEND_RESULT(GetRealtimeTokenResult)

}  // namespace tumbora::protocol
