/*
 * Runs accounts, sign-in, friendships, graph reads, app requests and shared links on top of a
 * store, with no session state of its own. SignIn packs the user id and a permission mask into a
 * signed token, and later calls recover both through Authenticate and GrantOf. Reads answer
 * directly from the store, while changes go through WriteWith, which runs the work on a
 * StoreWriter and replies when the store reports back. Conditions that another write could change,
 * such as a taken e-mail address or an existing friendship, are tested inside that work.
 * FriendsInfo is the one definition of a visible friend, shared by the graph, app requests and the
 * back-end.
 */
#include "server/social/SocialCore.hpp"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/protocol/SocialMessages.hpp"
#include "server/backend/Validation.hpp"
#include "server/social/GraphPath.hpp"

namespace tumbora::server {

using protocol::BackendErrorCode;
using protocol::BackendResult;
using protocol::Empty;
using protocol::MakeBackendError;

namespace {

// Splits user id from permission mask in a token's subject. Generated ids hold digits only, so it
// can't occur in them.
constexpr char kGrantSeparator = '-';

// Draws digits without looking for a clash; SignUp repeats the draw until the id is free.
std::string NewSocialUserId() {
    // 15 decimal digits, the first not 0, as the network's ids look.
    std::string id(15, '0');
    id[0] = static_cast<char>('1' + randombytes_uniform(9));
    for (std::size_t i = 1; i < id.size(); ++i)
        id[i] = static_cast<char>('0' + randombytes_uniform(10));
    return id;
}

// Checks the shape only, 1 to 32 digits; whether the user exists is for the caller to look up. The
// empty test is needed because all_of holds for an empty string.
bool IsSocialUserId(std::string_view id) {
    return !id.empty() && id.size() <= 32 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The bit follows the permission's place in kSocialPermissions: index 2 gives 4. Masks travel
// inside issued tokens, so reordering that list would change what tokens still in use grant. An
// unknown name gives 0, which SignIn takes as a refusal.
int PermissionBit(std::string_view permission) {
    for (std::size_t i = 0; i < protocol::kSocialPermissions.size(); ++i)
        if (protocol::kSocialPermissions[i] == permission) return 1 << i;
    return 0;
}

// The reverse of PermissionBit: mask 5 gives the entries at index 0 and 2. Bits beyond the list
// are ignored.
std::vector<std::string> PermissionsOf(int mask) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < protocol::kSocialPermissions.size(); ++i)
        if (mask & (1 << i)) out.emplace_back(protocol::kSocialPermissions[i]);
    return out;
}

// Rethrows to get at the message, which goes to the log; the caller learns only that storage
// failed.
protocol::BackendError StorageError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        spdlog::error("social: storage failed: {}", e.what());
    } catch (...) {
        spdlog::error("social: storage failed");
    }
    return MakeBackendError(BackendErrorCode::StorageFailure);
}

// The limit is 100 bytes, not characters, so a name in a multi-byte script reaches it sooner.
bool IsProfileName(std::string_view name) {
    return !name.empty() && name.size() <= 100 && protocol::IsCleanText(name);
}

// Has no test for emptiness, so Share checks separately that a link is present.
bool IsShortText(std::string_view text) {
    return text.size() <= protocol::kMaxSocialTextBytes && protocol::IsCleanText(text);
}

// A friendship is recorded with a direction, from requester to addressee, so both orientations are
// tried. The result points into the given vector, which must outlive it; null means the two have
// no record, pending or accepted.
const SocialFriendshipRecord* Between(const std::vector<SocialFriendshipRecord>& all,
                                      std::string_view a, std::string_view b) {
    for (const auto& f : all)
        if ((f.requester == a && f.addressee == b) || (f.requester == b && f.addressee == a))
            return &f;
    return nullptr;
}

}  // namespace

bool SocialGrant::Has(std::string_view permission) const {
    return std::find(permissions.begin(), permissions.end(), permission) != permissions.end();
}

// The signer and the hasher read settings_, not the moved-from parameter, so settings_ must stay
// declared before them in the class.
SocialCore::SocialCore(SocialSettings settings, Store& store)
    : settings_(std::move(settings)),
      store_(store),
      tokens_(settings_.secret, "social-access"),
      passwords_(settings_.passwordCost),
      perAddress_(settings_.perAddress),
      credentials_(settings_.credentialsPerAddress) {
    // With a lifetime of zero or less, a session would expire no later than it began.
    if (settings_.accessTokenLifetimeMs <= 0)
        throw std::invalid_argument("access token lifetime must be positive");
    // Filled in once here, so VerifyAccessToken can call it without a null test.
    if (!settings_.now) settings_.now = SystemTimeMs;
}

// Work queued by SignUp and RequestFriend captures this, so the store is flushed while the members
// still exist.
SocialCore::~SocialCore() {
    store_.Flush();
}

// The work and the completion callback share one optional that carries the result between them. It
// stays empty if the work throws, and the reply is then a storage error. An error returned by the
// work is passed on as an ordinary result and the store isn't told to undo anything, so work must
// make its refusals before its first change.
template <class T>
void SocialCore::WriteWith(std::function<BackendResult<T>(StoreWriter&)> work,
                           SocialReply<T> reply) {
    auto out = std::make_shared<std::optional<BackendResult<T>>>();
    store_.Write([out, work = std::move(work)](StoreWriter& w) { out->emplace(work(w)); },
                 [out, reply = std::move(reply)](std::exception_ptr error) {
                     if (error || !*out) return reply(StorageError(error));
                     reply(std::move(**out));
                 });
}

// Returns nothing when the call may go on. A non-zero wait from the limiter is passed to the
// caller inside the error.
std::optional<protocol::BackendError> SocialCore::Limit(RateLimiter& limiter,
                                                        const SocialCall& call) {
    if (call.address.empty()) return std::nullopt;
    const auto wait = limiter.Take(call.address, call.nowMs);
    if (wait == 0) return std::nullopt;
    return MakeBackendError(BackendErrorCode::TooManyRequests, {}, wait);
}

// The record is a snapshot taken before any later write, so code that goes on to change the user
// must look it up again on the StoreWriter, as SignIn does.
std::optional<SocialUserRecord> SocialCore::FindUser(SocialUserKey by,
                                                     std::string_view value) const {
    std::optional<SocialUserRecord> user;
    store_.Read([&](StoreReader& r) { user = r.FindSocialUser(by, value); });
    return user;
}

// The rate limits come first because hashing a password is deliberately expensive; a call refused
// for bad input has still used up its allowance. The hash is computed before WriteWith, which
// keeps that cost out of the store's write work.
void SocialCore::SignUp(const SocialCall& call, const std::string& email,
                        const std::string& password, const std::string& name,
                        SocialReply<std::string> reply) {
    if (auto e = Limit(perAddress_, call)) return reply(*e);
    if (auto e = Limit(credentials_, call)) return reply(*e);
    const auto normalized = NormalizeEmail(email);
    if (!normalized) return reply(BackendErrorCode::InvalidEmailAddress);
    if (!IsValidPassword(password)) return reply(BackendErrorCode::InvalidPassword);
    if (!IsProfileName(name)) return reply(BackendErrorCode::InvalidDisplayName);
    std::string hash;
    try {
        hash = passwords_.Hash(password);
    } catch (const std::exception& e) {
        spdlog::error("social: {}", e.what());
        return reply(BackendErrorCode::StorageFailure);
    }
    WriteWith<std::string>(
        [this, email = *normalized, hash = std::move(hash), name,
         nowMs = call.nowMs](StoreWriter& w) -> BackendResult<std::string> {
            // Tested in the same work that inserts, so a sign-up for this address that completed
            // during the hashing is noticed.
            if (w.FindSocialUser(SocialUserKey::Email, email))
                return BackendErrorCode::EmailAddressNotAvailable;
            SocialUserRecord user;
            // Draws again while the id is taken. A newUserId supplied in the settings must
            // therefore come up with an unused id sooner or later, or the loop doesn't end.
            do {
                user.userId = settings_.newUserId ? settings_.newUserId() : NewSocialUserId();
            } while (w.FindSocialUser(SocialUserKey::UserId, user.userId));
            user.email = email;
            user.passwordHash = hash;
            user.name = name;
            user.createdAtMs = nowMs;
            w.InsertSocialUser(user);
            return user.userId;
        },
        [reply = std::move(reply)](BackendResult<std::string> result) {
            if (result) spdlog::info("social: new user {}", result.value());
            reply(std::move(result));
        });
}

// Checks limits and permissions, then the password, and issues the token before deciding whether a
// write is needed. A returning player is answered before this function returns; a first sign-in is
// answered after the write that marks the user as a player.
void SocialCore::SignIn(const SocialCall& call, const std::string& email,
                        const std::string& password, const std::vector<std::string>& permissions,
                        SocialReply<SocialSession> reply) {
    if (auto e = Limit(perAddress_, call)) return reply(*e);
    if (auto e = Limit(credentials_, call)) return reply(*e);
    // Permissions gather as bits, so asking twice for the same one changes nothing. One unknown
    // name refuses the whole sign-in.
    int mask = PermissionBit("public_profile");
    for (const auto& p : permissions) {
        const int bit = PermissionBit(p);
        if (!bit)
            return reply(MakeBackendError(BackendErrorCode::InvalidParams,
                                          "unknown permission '" + p.substr(0, 64) + "'"));
        mask |= bit;
    }
    // An address that can't be normalized is treated as one with no account, so it ends in the
    // same answer as a wrong password.
    const auto normalized = NormalizeEmail(email);
    const auto user = normalized ? FindUser(SocialUserKey::Email, *normalized)
                                 : std::optional<SocialUserRecord>{};
    // An unknown address costs the same time and gets the same answer as a wrong password.
    const bool accepted = user ? passwords_.Verify(user->passwordHash, password)
                               : (passwords_.VerifyNothing(password), false);
    if (!accepted) return reply(BackendErrorCode::InvalidEmailOrPassword);

    SocialSession session;
    session.grant = SocialGrant{user->userId, PermissionsOf(mask)};
    session.expiresAtMs = call.nowMs + settings_.accessTokenLifetimeMs;
    // The subject reads like "123456789012345-5": user id, separator, decimal mask. GrantOf takes
    // it apart again, so the two must change together.
    session.accessToken =
        tokens_.Issue(user->userId + kGrantSeparator + std::to_string(mask), session.expiresAtMs);
    if (user->playsSinceMs != 0) return reply(std::move(session));
    // The first sign-in through the game makes the user one of its players, whom friends see.
    WriteWith<SocialSession>(
        [userId = user->userId, nowMs = call.nowMs,
         session](StoreWriter& w) -> BackendResult<SocialSession> {
            // Fetched again because the record may have changed since FindUser. If another sign-in
            // has set the time meanwhile, the earlier value stays.
            auto found = w.FindSocialUser(SocialUserKey::UserId, userId);
            if (!found) return BackendErrorCode::AccountNotFound;
            if (found->playsSinceMs == 0) {
                // Zero means the user doesn't play yet, so a call time of 0 is raised to 1;
                // otherwise the user would remain invisible to friends.
                found->playsSinceMs = std::max<std::int64_t>(nowMs, 1);
                w.UpdateSocialUser(*found);
            }
            return session;
        },
        std::move(reply));
}

// Turns a token back into user id and permissions, with no rate limit and no look at the store. It
// cuts at the last separator, so "123-5" gives user "123" and mask 5. A failed check, a missing
// separator or an unreadable mask gives nothing.
std::optional<SocialGrant> SocialCore::GrantOf(std::string_view token, std::int64_t nowMs) const {
    const auto subject = tokens_.Check(token, nowMs);
    if (!subject) return std::nullopt;
    const auto cut = subject->rfind(kGrantSeparator);
    if (cut == std::string::npos) return std::nullopt;
    int mask = 0;
    try {
        // stoi throws when there are no digits or the number doesn't fit an int.
        mask = std::stoi(subject->substr(cut + 1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return SocialGrant{subject->substr(0, cut), PermissionsOf(mask)};
}

// The address limit is charged before the token is checked, so calls with bad tokens count against
// it too.
BackendResult<SocialGrant> SocialCore::Authenticate(const SocialCall& call) {
    if (auto e = Limit(perAddress_, call)) return *e;
    auto grant = GrantOf(call.accessToken, call.nowMs);
    if (!grant) return MakeBackendError(BackendErrorCode::InvalidSocialToken);
    return std::move(*grant);
}

// A friend is listed when the request was accepted and the friend has signed in at least once,
// which is what sets playsSinceMs. Pending requests and friends who don't play are left out, and
// that carries over to the callers.
std::vector<SocialFriendInfo> SocialCore::FriendsInfo(std::string_view userId) const {
    std::vector<SocialFriendInfo> out;
    store_.Read([&](StoreReader& r) {
        for (const auto& f : r.SocialFriendships(userId)) {
            if (!f.accepted) continue;
            // The user may stand on either side of the record, so the friend is whichever end
            // isn't the user.
            const std::string& other = f.requester == userId ? f.addressee : f.requester;
            auto user = r.FindSocialUser(SocialUserKey::UserId, other);
            if (user && user->playsSinceMs != 0) out.push_back({user->userId, user->name});
        }
    });
    return out;
}

// Authenticates, parses the path, resolves the node to a user, then answers by edge: none,
// "friends" or "picture". The node must exist whichever edge is asked for, and each edge applies
// its own visibility rule.
BackendResult<std::string> SocialCore::Graph(
    const SocialCall& call, std::string_view path,
    const std::vector<std::pair<std::string, std::string>>& query, std::string_view pictureBase) {
    auto grant = Authenticate(call);
    if (!grant) return grant.error();
    if (path.size() > protocol::kMaxSocialPathBytes) return BackendErrorCode::InvalidPath;
    auto parsed = ParseGraphPath(path, query);
    if (!parsed) return MakeBackendError(BackendErrorCode::InvalidPath, parsed.error().message);
    const GraphPath& g = parsed.value();
    // "me" becomes the caller's own id, so "me" and that id typed out give the same answer.
    const std::string node = g.node == "me" ? grant.value().userId : g.node;
    const auto user = FindUser(SocialUserKey::UserId, node);
    if (!user) return MakeBackendError(BackendErrorCode::AccountNotFound);

    auto pictureOf = [&](const std::string& id, const GraphField& field) {
        // "picture.width(200).height(200)" gives 200 and a url ending in "?size=200"; with neither
        // modifier the size is 50.
        const int size = field.Size(50);
        return nlohmann::json{
            {"data",
             {{"url", std::string(pictureBase) + id + "?size=" + std::to_string(size)},
              {"width", size},
              {"height", size},
              {"is_silhouette", false}}}};
    };
    // Builds the JSON object for one user. The first unknown or forbidden field fails the whole
    // answer, so a caller doesn't get a partly filled node. The e-mail address needs both self and
    // the email permission in the token.
    auto fieldsOf = [&](const SocialUserRecord& u, const std::vector<GraphField>& fields,
                        bool self) -> BackendResult<nlohmann::json> {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& f : fields) {
            if (f.name == "id") {
                out["id"] = u.userId;
            } else if (f.name == "name") {
                out["name"] = u.name;
            } else if (f.name == "picture") {
                out["picture"] = pictureOf(u.userId, f);
            } else if (f.name == "email") {
                if (!self || !grant.value().Has("email"))
                    return MakeBackendError(BackendErrorCode::PermissionDenied,
                                            "the e-mail address needs the email permission");
                out["email"] = u.email;
            } else {
                return MakeBackendError(BackendErrorCode::InvalidPath,
                                        "no field '" + f.name.substr(0, 64) + "'");
            }
        }
        // The id is present even when the query didn't ask for it.
        if (!out.contains("id")) out["id"] = u.userId;
        return out;
    };
    const bool self = node == grant.value().userId;

    if (g.edge.empty()) {
        // Other users are visible to friends only.
        if (!self) {
            // Goes by FriendsInfo, so a friend who hasn't yet signed in to the game is refused
            // like a stranger.
            bool friends = false;
            for (const auto& f : FriendsInfo(grant.value().userId))
                friends = friends || f.userId == node;
            if (!friends) return MakeBackendError(BackendErrorCode::PermissionDenied);
        }
        auto fields =
            g.fields.empty() ? std::vector<GraphField>{{"id", {}}, {"name", {}}} : g.fields;
        auto out = fieldsOf(*user, fields, self);
        if (!out) return out.error();
        return out.value().dump();
    }
    if (g.edge == "friends") {
        // Nobody can list another user's friends, not even a friend's.
        if (!self) return MakeBackendError(BackendErrorCode::PermissionDenied);
        if (!grant.value().Has("user_friends"))
            return MakeBackendError(BackendErrorCode::PermissionDenied,
                                    "the friends list needs the user_friends permission");
        const auto friends = FriendsInfo(node);
        auto fields =
            g.fields.empty() ? std::vector<GraphField>{{"id", {}}, {"name", {}}} : g.fields;
        nlohmann::json data = nlohmann::json::array();
        for (const auto& f : friends) {
            // The limit cuts the rows but not the summary: with 30 friends and the default limit
            // of 25, data has 25 rows and total_count is 30.
            if (data.size() >= g.limit) break;
            // FriendsInfo carries only id and name, while fieldsOf needs the full record. A user
            // no longer found is skipped without using up the limit.
            auto friendUser = FindUser(SocialUserKey::UserId, f.userId);
            if (!friendUser) continue;
            // Passing false for self means that asking for email here fails the request, even if
            // the caller holds the email permission.
            auto row = fieldsOf(*friendUser, fields, false);
            if (!row) return row.error();
            data.push_back(std::move(row.value()));
        }
        return nlohmann::json{{"data", std::move(data)},
                              {"summary", {{"total_count", friends.size()}}}}
            .dump();
    }
    if (g.edge == "picture") {
        // The edge's modifiers are wrapped as a picture field so that both ways of asking share
        // pictureOf. No friendship is required on this edge.
        GraphField field{"picture", g.edgeModifiers};
        return nlohmann::json(pictureOf(node, field)).dump();
    }
    return MakeBackendError(BackendErrorCode::InvalidPath,
                            "no edge '" + g.edge.substr(0, 64) + "'");
}

// Takes no token, only the address limit. The id's shape is tested first, so malformed ids don't
// reach the store. Sizes are pulled into range rather than refused: 5 becomes 16 and 1000 becomes
// 512, which also bounds the memory ProfilePicturePng needs.
BackendResult<std::string> SocialCore::Picture(const SocialCall& call, std::string_view userId,
                                               int size) {
    if (auto e = Limit(perAddress_, call)) return *e;
    if (!IsSocialUserId(userId) || !FindUser(SocialUserKey::UserId, userId))
        return MakeBackendError(BackendErrorCode::AccountNotFound);
    return ProfilePicturePng(userId, std::clamp(size, 16, 512));
}

// Ends in one of three ways: a new pending request, an accepted friendship if the other side had
// asked, or no change if the caller had already asked. Repeating a pending request is thus a
// success.
void SocialCore::RequestFriend(const SocialCall& call, const std::string& toUserId,
                               SocialReply<Empty> reply) {
    auto grant = Authenticate(call);
    if (!grant) return reply(grant.error());
    const std::string self = grant.value().userId;
    if (toUserId == self || !IsSocialUserId(toUserId))
        return reply(MakeBackendError(BackendErrorCode::InvalidParams, "no such friend"));
    WriteWith<Empty>(
        [this, self, toUserId, nowMs = call.nowMs](StoreWriter& w) -> BackendResult<Empty> {
            if (!w.FindSocialUser(SocialUserKey::UserId, toUserId))
                return BackendErrorCode::AccountNotFound;
            // This list holds pending records as well as accepted ones, so unanswered requests
            // count towards maxFriends. The limit is tested after the search for an existing
            // record, so it doesn't stop a user from answering a request.
            const auto all = w.SocialFriendships(self);
            if (const auto* f = Between(all, self, toUserId)) {
                if (f->accepted) return BackendErrorCode::UsersAlreadyFriends;
                if (f->requester == self) return Empty{};  // asked already
                // The other asked first: asking back is accepting.
                w.PutSocialFriendship({f->requester, f->addressee, true, nowMs});
                return Empty{};
            }
            if (all.size() >= settings_.maxFriends) return BackendErrorCode::TooManyFriends;
            w.PutSocialFriendship({self, toUserId, false, nowMs});
            return Empty{};
        },
        std::move(reply));
}

// The sender's id isn't checked for shape: one that matches no record simply ends in NotFriends.
void SocialCore::AcceptFriend(const SocialCall& call, const std::string& fromUserId,
                              SocialReply<Empty> reply) {
    auto grant = Authenticate(call);
    if (!grant) return reply(grant.error());
    WriteWith<Empty>(
        [self = grant.value().userId, fromUserId,
         nowMs = call.nowMs](StoreWriter& w) -> BackendResult<Empty> {
            const auto all = w.SocialFriendships(self);
            const auto* f = Between(all, self, fromUserId);
            // Only the addressee accepts, so nobody makes a friendship alone.
            if (!f || f->requester != fromUserId) return BackendErrorCode::NotFriends;
            // Comes after the test of who asked, so the addressee who accepts twice gets this
            // error, while the original requester gets NotFriends even once the friendship holds.
            if (f->accepted) return BackendErrorCode::UsersAlreadyFriends;
            // Requester and addressee keep their places, so the record still shows who asked.
            w.PutSocialFriendship({f->requester, f->addressee, true, nowMs});
            return Empty{};
        },
        std::move(reply));
}

// Recipients are checked against one list of friends before anything is written.
void SocialCore::SendAppRequest(const SocialCall& call, const std::vector<std::string>& to,
                                const std::string& message,
                                SocialReply<SocialAppRequestSent> reply) {
    auto grant = Authenticate(call);
    if (!grant) return reply(grant.error());
    if (to.empty() || to.size() > settings_.maxRecipients || !IsShortText(message))
        return reply(BackendErrorCode::InvalidParams);
    const std::string self = grant.value().userId;
    std::vector<std::string> friends;
    for (const auto& f : FriendsInfo(self))
        friends.push_back(f.userId);
    // A single recipient outside the list refuses the whole request, so nobody is invited by a
    // request that fails. Friends who haven't signed in to the game count as outside it.
    for (const auto& id : to)
        if (std::find(friends.begin(), friends.end(), id) == friends.end())
            return reply(MakeBackendError(BackendErrorCode::NotFriends,
                                          "an app request goes to friends only"));
    WriteWith<SocialAppRequestSent>(
        [self, to, message,
         nowMs = call.nowMs](StoreWriter& w) -> BackendResult<SocialAppRequestSent> {
            SocialAppRequestSent sent;
            std::int64_t first = 0;
            // Each recipient gets a record of their own, and a repeated id gets one for each
            // mention. The request is known by the number of its first record: numbers 7, 8 and 9
            // give requestId "7".
            for (const auto& id : to) {
                const auto n = w.AddSocialAppRequest({0, self, id, message, nowMs});
                if (!first) first = n;
                sent.to.push_back(id);
            }
            sent.requestId = std::to_string(first);
            return sent;
        },
        std::move(reply));
}

// Reads the requests for the token's user and leaves them in place, so a later call can return the
// same ones again.
BackendResult<std::vector<SocialAppRequestRecord>> SocialCore::AppRequests(const SocialCall& call) {
    auto grant = Authenticate(call);
    if (!grant) return grant.error();
    std::vector<SocialAppRequestRecord> out;
    store_.Read([&](StoreReader& r) { out = r.SocialAppRequests(grant.value().userId); });
    return out;
}

void SocialCore::Share(const SocialCall& call, const SocialPostRecord& post,
                       SocialReply<std::string> reply) {
    auto grant = Authenticate(call);
    if (!grant) return reply(grant.error());
    // The link is required; the other texts have no such test for being empty.
    if (post.link.empty() || !IsShortText(post.link) || !IsShortText(post.title) ||
        !IsShortText(post.description) || !IsShortText(post.picture))
        return reply(BackendErrorCode::InvalidParams);
    // The author and the time come from the token and the call, overwriting whatever the given
    // post held, so a caller can't post under another user's id.
    SocialPostRecord p = post;
    p.userId = grant.value().userId;
    p.createdAtMs = call.nowMs;
    const bool tellId = grant.value().Has("publish_actions");
    WriteWith<std::string>(
        [p, tellId](StoreWriter& w) -> BackendResult<std::string> {
            const auto id = w.AddSocialPost(p);
            // User "123" and post 7 give "123_7". Without the permission the post is still stored,
            // and the reply is a success with an empty string.
            return tellId ? p.userId + "_" + std::to_string(id) : std::string();
        },
        std::move(reply));
}

// Uses the clock from the settings because this interface passes no time, and applies no rate
// limit. The user is looked up as well, so a valid token for an id the store doesn't have is
// refused, and the name is the stored one rather than something from the token.
std::optional<SocialIdentity> SocialCore::VerifyAccessToken(std::string_view accessToken) const {
    const auto grant = GrantOf(accessToken, settings_.now());
    if (!grant) return std::nullopt;
    const auto user = FindUser(SocialUserKey::UserId, grant->userId);
    if (!user) return std::nullopt;
    return SocialIdentity{user->userId, user->name};
}

// Reduces FriendsInfo to ids in the same order, so the back-end too sees only accepted friends who
// play.
std::vector<std::string> SocialCore::FriendsOf(std::string_view socialUserId) const {
    std::vector<std::string> out;
    for (const auto& f : FriendsInfo(socialUserId))
        out.push_back(f.userId);
    return out;
}

}  // namespace tumbora::server
