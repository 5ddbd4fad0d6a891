/*
 * Runs DatabaseCore over an in-memory SQLite store and checks who may use which path, how a write
 * reshapes the JSON tree, and which values or quotas are refused. Calls carry a user, a signed
 * token and the fixture's clock value. A write reports only success or an error code, so its
 * effect is checked by reading the node afterwards. Tests within the fixture share no data, since
 * each one gets its own store.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

#include "server/auth/SignedTokens.hpp"
#include "server/database/DatabaseCore.hpp"
#include "server/store/SqliteStore.hpp"

namespace tumbora::server {
namespace {

using protocol::BackendErrorCode;
using Json = nlohmann::json;

class DatabaseTest : public ::testing::Test {
  protected:
    // Issues a token that matches the user on each call. A test that needs a mismatch has to
    // change the result or build a DatabaseCall by hand.
    DatabaseCall As(const std::string& user) { return DatabaseCall{user, tokens.Issue(user), now}; }

    // Returns nullopt on success and the error code otherwise. The callback must run before
    // Write() returns: it fills a local by reference, and a missing answer throws. Passing a core
    // in on sends the write there instead of to the fixture's core.
    std::optional<BackendErrorCode> Write(const std::string& user, const std::string& path,
                                          const std::string& json, DatabaseCore* on = nullptr) {
        std::optional<protocol::BackendResult<protocol::Empty>> out;
        (on ? *on : core).Write(As(user), path, json, [&](auto r) { out.emplace(std::move(r)); });
        if (!out) throw std::logic_error("no answer");
        if (*out) return std::nullopt;
        return out->error().code;
    }
    // Throws when the read is refused, so expected refusals go through ReadError() instead.
    Json Read(const std::string& user, const std::string& path) {
        const auto r = core.Read(As(user), path);
        if (!r) throw std::runtime_error(r.error().message);
        return Json::parse(r.value());
    }
    std::optional<BackendErrorCode> ReadError(const DatabaseCall& call, const std::string& path) {
        const auto r = core.Read(call, path);
        if (r) return std::nullopt;
        return r.error().code;
    }

    // The order of these members matters: core is built from settings, store and tokens, and the
    // token clock reads now through this.
    std::int64_t now = 0;
    SqliteStore store{SqliteStoreOptions{":memory:", false, 1}};
    RealtimeTokens tokens{"database test secret, long enough", 60'000, [this] { return now; }};
    DatabaseSettings settings;
    DatabaseCore core{settings, store, tokens};
};

TEST_F(DatabaseTest, APlayerUsesOnlyItsOwnUserNode) {
    const std::string record =
        R"({"UserID":"ANA","FacebookAuthToken":"","Name":"Ana","Email":"ana@example.org"})";
    EXPECT_EQ(Read("ANA", "Users/ANA"), Json()) << "absent before the first write";
    // Slashes at both ends of a path are ignored, so this writes the node that is read back below.
    ASSERT_EQ(Write("ANA", "/Users/ANA/", record), std::nullopt);
    const Json node = Read("ANA", "Users/ANA");
    // The empty FacebookAuthToken is kept as an entry; only null and empty containers vanish.
    EXPECT_EQ(node.size(), 4u);
    EXPECT_EQ(node, Json::parse(record));
    EXPECT_EQ(Read("ANA", "Users/ANA/Name"), "Ana");

    struct Case {
        const char* path;
        BackendErrorCode code;
    };
    // Users/ANAX shows that the owner check compares the whole segment and not a prefix. Forbidden
    // characters inside the player's own node give InvalidPath, since permission is not the
    // problem there.
    const Case cases[] = {
        {"Users/BOB", BackendErrorCode::PermissionDenied},
        {"Users/BOB/Name", BackendErrorCode::PermissionDenied},
        {"Users", BackendErrorCode::PermissionDenied},
        {"", BackendErrorCode::PermissionDenied},
        {"Other/ANA", BackendErrorCode::PermissionDenied},
        {"Users/ANAX", BackendErrorCode::PermissionDenied},
        {"Users/ANA/a.b", BackendErrorCode::InvalidPath},
        {"Users/ANA/$x", BackendErrorCode::InvalidPath},
        {"Users/ANA/[0]", BackendErrorCode::InvalidPath},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Write("ANA", c.path, "{\"x\":1}"), c.code) << c.path;
        EXPECT_EQ(ReadError(As("ANA"), c.path), c.code) << c.path;
    }
    DatabaseCall forged = As("ANA");
    // A validly signed token of another user does not fit the user named in the call.
    forged.token = tokens.Issue("BOB");
    EXPECT_EQ(ReadError(forged, "Users/ANA"), BackendErrorCode::NotAuthenticated);
    EXPECT_EQ(ReadError(DatabaseCall{"ANA", "", now}, "Users/ANA"),
              BackendErrorCode::NotAuthenticated);
    EXPECT_EQ(Read("ANA", "Users/ANA"), Json::parse(record)) << "refused writes changed nothing";
}

TEST_F(DatabaseTest, AWriteReplacesTheWholeNode) {
    const std::string node = "Users/ANA/profile";
    struct Step {
        const char* path;
        const char* json;
        const char* expect;  // the profile node afterwards
    };
    // Each step starts from the tree the one before left. Writing stats/wins creates the missing
    // stats, and writing name/first turns the scalar true into an object. The array becomes an
    // object keyed by index, without its null at 1. Writing null deletes a node, and {} leaves
    // nothing, so the node reads as null.
    const Step steps[] = {
        {"Users/ANA/profile", R"({"name":"Ana","stats":{"wins":3,"rate":0.5}})",
         R"({"name":"Ana","stats":{"rate":0.5,"wins":3}})"},
        {"Users/ANA/profile", R"({"name":"Ana B"})", R"({"name":"Ana B"})"},
        {"Users/ANA/profile/stats/wins", "4", R"({"name":"Ana B","stats":{"wins":4}})"},
        {"Users/ANA/profile/name", "true", R"({"name":true,"stats":{"wins":4}})"},
        {"Users/ANA/profile/name/first", R"("Ana")",
         R"({"name":{"first":"Ana"},"stats":{"wins":4}})"},
        {"Users/ANA/profile/list", R"(["a",null,"c"])",
         R"({"list":{"0":"a","2":"c"},"name":{"first":"Ana"},"stats":{"wins":4}})"},
        {"Users/ANA/profile/stats", "null", R"({"list":{"0":"a","2":"c"},"name":{"first":"Ana"}})"},
        {"Users/ANA/profile", "{}", "null"},
    };
    for (const auto& s : steps) {
        ASSERT_EQ(Write("ANA", s.path, s.json), std::nullopt) << s.path << " := " << s.json;
        EXPECT_EQ(Read("ANA", node), Json::parse(s.expect)) << s.path << " := " << s.json;
    }
}

TEST_F(DatabaseTest, MalformedOrOversizedValuesAreRefused) {
    // This value must be all that is left at the end, which shows that no refused write was stored
    // even in part.
    ASSERT_EQ(Write("ANA", "Users/ANA/keep", "1"), std::nullopt);
    std::string deep;
    for (int i = 0; i < 17; ++i)
        deep += "{\"a\":";
    deep += "1" + std::string(17, '}');
    std::string many = "{";
    // Builds keys k0 to k1000, with a comma before each except the first.
    for (int i = 0; i < 1001; ++i)
        many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    many += "}";
    struct Case {
        const char* what;
        std::string json;
        BackendErrorCode code;
    };
    // Forbidden characters in a key within the value count as InvalidJson, not InvalidPath. The
    // last string is 65,536 characters plus two quotes, so it passes 64 KiB by its quotes alone.
    const std::vector<Case> cases = {
        {"truncated", "{\"a\":", BackendErrorCode::InvalidJson},
        {"not JSON", "hello", BackendErrorCode::InvalidJson},
        {"empty", "", BackendErrorCode::InvalidJson},
        {"bad UTF-8", "\"\xff\"", BackendErrorCode::InvalidJson},
        {"key with a dot", "{\"a.b\":1}", BackendErrorCode::InvalidJson},
        {"key with a slash", "{\"a/b\":1}", BackendErrorCode::InvalidJson},
        {"nested 17 deep", deep, BackendErrorCode::DataTooLarge},
        {"1001 entries", many, BackendErrorCode::DataTooLarge},
        {"over 64 KiB", "\"" + std::string(64 * 1024, 'x') + "\"", BackendErrorCode::DataTooLarge},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Write("ANA", "Users/ANA/v", c.json), c.code) << c.what;
    EXPECT_EQ(Read("ANA", "Users/ANA"), Json::parse(R"({"keep":1})"));
}

TEST_F(DatabaseTest, APlayerNodeHoldsABoundedNumberOfEntries) {
    // Lowered before small is built from it. Both cores use the same store and token issuer.
    settings.maxLeavesPerUser = 3;
    DatabaseCore small(settings, store, tokens);
    ASSERT_EQ(Write("ANA", "Users/ANA/a", R"({"x":1,"y":2})", &small), std::nullopt);
    // Node a already holds two entries, so two more would make 4 against a limit of 3. Replacing a
    // with three entries fits, because its old two are not counted: 0 + 3, not 2 + 3.
    EXPECT_EQ(Write("ANA", "Users/ANA/b", R"({"x":1,"y":2})", &small),
              BackendErrorCode::DataTooLarge);
    EXPECT_EQ(Write("ANA", "Users/ANA/a", R"({"x":1,"y":2,"z":3})", &small), std::nullopt)
        << "a replaced node frees its entries";
    EXPECT_EQ(Write("BOB", "Users/BOB/a", R"({"x":1,"y":2})", &small), std::nullopt)
        << "each player has its own quota";
}

}  // namespace
}  // namespace tumbora::server
