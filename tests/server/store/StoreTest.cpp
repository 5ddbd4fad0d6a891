// The store's behaviour, run against every store: SQLite on a file and PostgreSQL on a private
// server (see PostgresServer.hpp). What only one store has is tested at the end.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <algorithm>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "PostgresServer.hpp"
#include "server/store/PostgresStore.hpp"
#include "server/store/SqliteStore.hpp"

namespace tumbora::server {
namespace {

using tumbora::testing::PostgresServer;

// Each instance owns a fresh directory and deletes it with everything inside when it goes, so
// whatever files SQLite puts beside the database leave nothing behind between tests.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tumbora-store-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in the buffer itself, so it needs writable
        // characters, and path_ may be taken from pattern only after the call.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string File(const char* name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// An empty customId or email means the account has none; tests insert several such accounts side
// by side and expect no conflict. The fixed creation time keeps records the same from run to run.
AccountRecord Account(std::string id, std::string customId = {}, std::string email = {}) {
    AccountRecord a;
    a.playerId = std::move(id);
    a.customId = std::move(customId);
    a.email = std::move(email);
    a.createdAtMs = 1;
    return a;
}

// Runs a write and waits for its answer: its error, or nullptr once committed.
std::exception_ptr WriteNow(Store& store, const std::function<void(StoreWriter&)>& write) {
    // Starts as an error, so a write whose callback never ran is reported as failed and cannot
    // pass for a commit, which is a null pointer.
    std::exception_ptr result = std::make_exception_ptr(std::logic_error("not answered"));
    store.Write(write, [&](std::exception_ptr e) { result = e; });
    // The callback writes to the local result through a reference, so it has to have run before
    // this function returns.
    store.Flush();
    return result;
}

enum class Kind { Sqlite, Postgres };

// Each test has a database of its own; Open() opens another store over it, as a restarted
// process (or another node) would.
class StoreTest : public ::testing::TestWithParam<Kind> {
  protected:
    // Tests that need several writes in one batch keep the default; those that pass 1 give each
    // write a batch of its own.
    std::unique_ptr<Store> Open(std::size_t maxBatch = 64) {
        if (GetParam() == Kind::Sqlite)
            return std::make_unique<SqliteStore>(SqliteStoreOptions{file, true, maxBatch});
        // Made once per test and then reused, which is what lets a second Open() find the first
        // one's data. SQLite runs never get here, so they need no server.
        if (database.empty()) database = PostgresServer::Shared().NewDatabase();
        return std::make_unique<PostgresStore>(
            PostgresStoreOptions{PostgresServer::Shared().ConnectionString(database), maxBatch});
    }
    // The version is read from the concrete store, so the type has to be found first. The
    // reference cast throws std::bad_cast for a store that is neither of the two.
    static int SchemaVersion(Store& store) {
        if (auto* s = dynamic_cast<SqliteStore*>(&store)) return s->SchemaVersion();
        return dynamic_cast<PostgresStore&>(store).SchemaVersion();
    }
    // Writes the schema version behind the store's back.
    void SetSchemaVersion(int version) {
        // Without a WHERE clause the statement changes every row of the table, and the same text
        // works for both databases.
        const std::string sql = "UPDATE schema_version SET version = " + std::to_string(version);
        if (GetParam() == Kind::Postgres) {
            PostgresServer::Shared().Exec(database, sql);
            return;
        }
        // Uses a connection of its own. A failed ASSERT returns from this method only; the calling
        // test goes on with its next line.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    // Has to stay above file: members are initialised in the order they are declared, and file is
    // built from dir.
    TempDir dir;
    std::string file = dir.File("t.db");
    std::string database;  // PostgreSQL's, made on first use
};

// Runs each TEST_P once per kind. The lambda's word ends the test's name, so a failure shows which
// store it came from.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Kind::Sqlite, Kind::Postgres),
                         [](const auto& info) {
                             return info.param == Kind::Sqlite ? "Sqlite" : "Postgres";
                         });

TEST_P(StoreTest, MigratesNewDatabaseAndKeepsDataOnReopen) {
    {
        auto store = Open();
        EXPECT_EQ(SchemaVersion(*store), 4);
        // With no callback nobody hears how the write went; finding the account after the
        // reopening is the only proof that it was committed.
        store->Write([](StoreWriter& w) { w.InsertAccount(Account("P1", "device-1")); }, nullptr);
    }  // the destructor answers the queued write first
    auto reopened = Open();
    EXPECT_EQ(SchemaVersion(*reopened), 4);
    std::optional<AccountRecord> found;
    reopened->Read(
        [&](StoreReader& r) { found = r.FindAccount(AccountKey::CustomId, "device-1"); });
    // Stops the test here when nothing was found, since the next line dereferences the optional.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->playerId, "P1");
}

// An account's token generation is kept with it; the accounts past the first are listed, so a
// restarted server refuses their earlier tokens.
TEST_P(StoreTest, TokenEpochsAreKeptAndListed) {
    {
        auto store = Open();
        AccountRecord raised = Account("P2", "device-2");
        // P2 gets its generation on insertion and P1 further down by an update, so both ways of
        // storing it are covered.
        raised.tokenEpoch = 3;
        ASSERT_EQ(WriteNow(*store,
                           [&](StoreWriter& w) {
                               w.InsertAccount(Account("P1", "device-1"));
                               w.InsertAccount(raised);
                           }),
                  nullptr);
        // The same keys as the stored P1, so the update differs from the row only in the token
        // generation.
        auto first = Account("P1", "device-1");
        first.tokenEpoch = 1;
        ASSERT_EQ(WriteNow(*store, [&](StoreWriter& w) { w.UpdateAccount(first); }), nullptr);
    }
    auto reopened = Open();
    std::vector<std::pair<std::string, std::int64_t>> epochs;
    std::optional<AccountRecord> p2;
    reopened->Read([&](StoreReader& r) {
        epochs = r.TokenEpochs();
        p2 = r.FindAccount(AccountKey::PlayerId, "P2");
    });
    // Sorted here because the test does not depend on the order in which the store lists the
    // accounts.
    std::sort(epochs.begin(), epochs.end());
    EXPECT_EQ(epochs, (std::vector<std::pair<std::string, std::int64_t>>{{"P1", 1}, {"P2", 3}}));
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->tokenEpoch, 3);
}

TEST_P(StoreTest, RefusesDatabaseOfNewerSchema) {
    { auto store = Open(); }
    // Needs the open and close above: they create the schema_version table and leave no store
    // holding the database.
    SetSchemaVersion(99);
    // Catches by hand instead of using EXPECT_THROW because the message is checked too: it must
    // name the version found, 99. An exception of another type would escape and fail the test.
    try {
        auto store = Open();
        FAIL() << "a database of a newer schema was opened";
    } catch (const StoreFailure& e) {
        EXPECT_NE(std::string(e.what()).find("99"), std::string::npos) << e.what();
    }
}

// The first write holds the writer until the others are queued, so they share one batch: the
// failing ones are undone alone and each write gets its own answer.
TEST_P(StoreTest, GroupCommitUndoesOnlyTheFailingWrites) {
    // The default batch limit of 64 leaves ample room for the three writes queued behind the
    // first.
    auto opened = Open();
    Store& store = *opened;
    std::mutex m;
    std::condition_variable cv;
    bool queued = false;
    // Works only with a background writer. A store that ran the write inside Write() would wait
    // here for good, as queued is set further down by this same thread.
    store.Write(
        [&](StoreWriter&) {
            std::unique_lock lock(m);
            // The predicate covers both orders: if queued was set before the writer got here, it
            // does not wait at all.
            cv.wait(lock, [&] { return queued; });
        },
        nullptr);

    std::vector<std::exception_ptr> errors(3);
    // A null error alone could mean either committed or not answered yet, so the answers are
    // recorded separately.
    std::vector<bool> answered(3, false);
    auto answer = [&](int i) {
        // The index is copied because answer's parameter is gone when the callback runs. The
        // vectors are taken by reference and outlive the callbacks thanks to Flush().
        return [&, i](std::exception_ptr e) {
            errors[i] = e;
            answered[i] = true;
        };
    };
    store.Write([](StoreWriter& w) { w.InsertAccount(Account("A", "same")); }, answer(0));
    store.Write(
        [](StoreWriter& w) {
            // Inserts before throwing, so there is a row to undo; the check for B below would
            // prove nothing otherwise.
            w.InsertAccount(Account("B", "other"));
            throw std::runtime_error("refused after writing");
        },
        answer(1));
    // Clashes with the custom id of A, which was written just before in the same batch, so
    // uniqueness has to hold against rows not yet committed as well.
    store.Write([](StoreWriter& w) { w.InsertAccount(Account("C", "same")); }, answer(2));
    {
        // Changing the flag under the mutex keeps the writer from testing it and going to sleep
        // between the change and the notification.
        std::lock_guard lock(m);
        queued = true;
    }
    cv.notify_all();
    store.Flush();

    ASSERT_EQ(answered, std::vector<bool>({true, true, true}));
    EXPECT_FALSE(errors[0]);
    // The caller gets the exception its own write threw, with its type intact, while a clash of
    // keys arrives as StoreConflict.
    EXPECT_THROW(std::rethrow_exception(errors[1]), std::runtime_error);
    EXPECT_THROW(std::rethrow_exception(errors[2]), StoreConflict);
    store.Read([](StoreReader& r) {
        EXPECT_TRUE(r.FindAccount(AccountKey::PlayerId, "A"));
        EXPECT_FALSE(r.FindAccount(AccountKey::PlayerId, "B"));
        EXPECT_FALSE(r.FindAccount(AccountKey::PlayerId, "C"));
    });
}

TEST_P(StoreTest, UniqueKeysConflictButAbsentOnesDoNot) {
    auto opened = Open(1);
    Store& store = *opened;
    EXPECT_FALSE(WriteNow(store, [](StoreWriter& w) {
        w.InsertAccount(Account("A", {}, "a@x.org"));
        w.InsertAccount(Account("B"));  // no custom id, no e-mail: nothing to collide
        w.InsertAccount(Account("C"));
    }));
    auto conflict =
        WriteNow(store, [](StoreWriter& w) { w.InsertAccount(Account("D", {}, "a@x.org")); });
    EXPECT_THROW(std::rethrow_exception(conflict), StoreConflict);
    // An update can break uniqueness just as an insertion can: B takes the address A already
    // holds. B exists from the first write, so the lookup may be dereferenced.
    auto renamed = WriteNow(store, [](StoreWriter& w) {
        auto b = *w.FindAccount(AccountKey::PlayerId, "B");
        b.email = "a@x.org";
        w.UpdateAccount(b);
    });
    EXPECT_THROW(std::rethrow_exception(renamed), StoreConflict);
}

// Display names are found by their comparison key, which is unique; names kept without one
// are listed, so the back-end can give them theirs.
TEST_P(StoreTest, DisplayKeysFindNamesAreUniqueAndTheMissingOnesAreListed) {
    auto opened = Open(1);
    Store& store = *opened;
    // The key is passed next to the name and not worked out from it, so a test can pair them
    // freely or leave the key empty.
    auto named = [](std::string id, std::string name, std::string key) {
        AccountRecord a = Account(std::move(id));
        a.displayName = std::move(name);
        a.displayKey = std::move(key);
        return a;
    };
    EXPECT_FALSE(WriteNow(store, [&](StoreWriter& w) {
        w.InsertAccount(named("A", "Ana", "ana"));
        // B and C both have an empty key and still go in together, so an empty key counts as
        // absent and is not held unique.
        w.InsertAccount(named("B", "Bob", ""));
        w.InsertAccount(named("C", "Cy", ""));
    }));
    // The names Ana and ANA differ, but their key is the same, and the key decides.
    auto taken =
        WriteNow(store, [&](StoreWriter& w) { w.InsertAccount(named("D", "ANA", "ana")); });
    EXPECT_THROW(std::rethrow_exception(taken), StoreConflict);
    store.Read([](StoreReader& r) {
        EXPECT_EQ(r.FindAccount(AccountKey::DisplayName, "ana")->playerId, "A");
        EXPECT_EQ(r.FindAccount(AccountKey::DisplayName, "ana")->displayName, "Ana");
        EXPECT_FALSE(r.FindAccount(AccountKey::DisplayName, "Ana")) << "by key, not by name";
        std::vector<std::string> missing;
        for (const auto& a : r.AccountsWithoutDisplayKey(10))
            missing.push_back(a.playerId);
        std::sort(missing.begin(), missing.end());
        EXPECT_EQ(missing, (std::vector<std::string>{"B", "C"}));
        // The argument caps the result: two accounts lack a key, one is asked for, one comes back.
        EXPECT_EQ(r.AccountsWithoutDisplayKey(1).size(), 1u);
    });
}

// Outside text reaches SQL only as bound values: quotes, SQL and NUL bytes come back verbatim.
TEST_P(StoreTest, StoresHostileTextVerbatim) {
    auto opened = Open(1);
    Store& store = *opened;
    // The NUL text is given its length, 3 + 1 + 4 = 8 bytes; built from the bare literal it would
    // end at "nul".
    const std::vector<std::string> texts = {"'); DROP TABLE accounts; --",
                                            "\"quoted\"",
                                            std::string("nul\0byte", 8),
                                            "ünïcødé ✓",
                                            "%_wild%",
                                            ""};
    ASSERT_FALSE(WriteNow(store, [&](StoreWriter& w) {
        w.InsertAccount(Account("P", texts[0]));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // The flag alternates with the index, k0 public, k1 not, so a flag lost or attached to
            // the wrong key shows up.
            w.PutUserData("P", "k" + std::to_string(i), StoredValue{texts[i], i % 2 == 0});
        }
        // This text is not valid JSON, so the test also expects the tree to keep leaf values as
        // plain text without parsing them.
        w.ReplaceTree("Users/P", {TreeLeaf{"Users/P/x", texts[0]}});
    }));
    store.Read([&](StoreReader& r) {
        const auto data = r.UserData("P");
        ASSERT_EQ(data.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(data.at("k" + std::to_string(i)).value, texts[i]);
            EXPECT_EQ(data.at("k" + std::to_string(i)).isPublic, i % 2 == 0);
        }
        EXPECT_EQ(r.FindAccount(AccountKey::CustomId, texts[0])->playerId, "P");
        EXPECT_EQ(r.Tree("Users/P").at(0).json, texts[0]);
    });
}

TEST_P(StoreTest, ReplaceTreeKeepsNodesEitherLeafOrParent) {
    auto opened = Open(1);
    Store& store = *opened;
    // Replaces everything at or below path with the given leaves. The ASSERT leaves only the
    // lambda, so later steps still run after a failure.
    auto replace = [&](std::string path, std::vector<TreeLeaf> leaves) {
        ASSERT_FALSE(WriteNow(store, [&](StoreWriter& w) { w.ReplaceTree(path, leaves); }));
    };
    // Gives "path=json" in the order the store returns the leaves. Nothing is sorted here, so the
    // comparisons below check that order as well.
    auto paths = [&](std::string under) {
        std::vector<std::string> out;
        store.Read([&](StoreReader& r) {
            for (const auto& leaf : r.Tree(under))
                out.push_back(leaf.path + "=" + leaf.json);
        });
        return out;
    };
    using V = std::vector<std::string>;
    replace("a/b", {{"a/b/c", "1"}, {"a/b/d", "2"}});
    // '!' is 0x21 and '/' is 0x2F, so this path falls between "a/b" and "a/b/c". A plain range
    // over the sorted paths would wrongly count it as part of the subtree.
    replace("a/b!", {{"a/b!", "3"}});    // sorts before "a/b/"
    replace("a/bc", {{"a/bc/x", "4"}});  // shares the prefix "a/b" without being below it
    EXPECT_EQ(paths("a/b"), (V{"a/b/c=1", "a/b/d=2"}));
    replace("a/b", {{"a/b", "\"leaf\""}});  // a scalar replaces the whole subtree
    EXPECT_EQ(paths("a"), (V{"a/b=\"leaf\"", "a/b!=3", "a/bc/x=4"}));
    replace("a/b/e", {{"a/b/e", "5"}});  // writing below a scalar removes the scalar
    EXPECT_EQ(paths("a/b"), (V{"a/b/e=5"}));
    // An empty list of leaves deletes the subtree; the two neighbours must survive it.
    replace("a/b", {});
    // The empty path stands for the whole tree.
    EXPECT_EQ(paths(""), (V{"a/b!=3", "a/bc/x=4"}));
    store.Read([](StoreReader& r) {
        EXPECT_EQ(r.TreeLeafCount("a"), 2u);
        EXPECT_EQ(r.TreeLeafCount("a/b"), 0u);
        EXPECT_EQ(r.TreeLeafCount(""), 2u);
    });
}

TEST_P(StoreTest, FriendsKeepOrderAndReportChanges) {
    auto opened = Open(1);
    Store& store = *opened;
    std::vector<bool> changed;
    ASSERT_FALSE(WriteNow(store, [&](StoreWriter& w) {
        // Braces evaluate their elements from left to right, so the calls run as written: Z and A
        // are new, the second Z changes nothing, Q was never a friend, M is new, A goes.
        changed = {w.AddFriend("P", "Z"),    w.AddFriend("P", "A"), w.AddFriend("P", "Z"),
                   w.RemoveFriend("P", "Q"), w.AddFriend("P", "M"), w.RemoveFriend("P", "A")};
    }));
    EXPECT_EQ(changed, std::vector<bool>({true, true, false, false, true, true}));
    store.Read([](StoreReader& r) {
        // The order is that of adding; sorted by name it would be M, Z.
        EXPECT_EQ(r.Friends("P"), std::vector<std::string>({"Z", "M"}));
    });
}

// Without a background writer the answer comes before Write returns, and the answer may use the
// store again.
TEST(SqliteStore, InlineWritesAnswerAtOnceAndMayNest) {
    // The second option turns the background writer off. The database lives in memory, so it
    // vanishes with the store.
    SqliteStore store({":memory:", false, 1});
    bool inner = false;
    store.Write(
        [](StoreWriter& w) {
            w.AddMail(MailRecord{0, "a@x.org", "s", "b", 5});
        },
        [&](std::exception_ptr e) {
            ASSERT_FALSE(e);
            // Starts while the outer Write() is still running. Both callbacks are done when that
            // call returns, which is why no Flush() is needed before inner is checked.
            store.Write(
                [](StoreWriter& w) {
                    w.AddMail(MailRecord{0, "b@x.org", "s", "b", 6});
                },
                [&](std::exception_ptr e2) { inner = !e2; });
        });
    EXPECT_TRUE(inner);
    std::vector<MailRecord> mails;
    store.Read([&](StoreReader& r) { mails = r.Mails(0, 10); });
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1].recipient, "b@x.org");
    // The first argument is an id to start after: 0 lists both mails, the first mail's id leaves
    // only the second.
    store.Read([&](StoreReader& r) { EXPECT_EQ(r.Mails(mails[0].id, 10).size(), 1u); });
}

TEST_P(StoreTest, SocialNetworkRowsAndTheMailQueue) {
    auto store = Open();
    auto write = [&](std::function<void(StoreWriter&)> w) {
        std::exception_ptr error;
        store->Write(std::move(w), [&](std::exception_ptr e) { error = e; });
        store->Flush();
        return error;
    };
    ASSERT_FALSE(write([](StoreWriter& w) {
        w.InsertSocialUser({"100000000000001", "ann@example.org", "h1", "Ann", 5, 0});
        w.InsertSocialUser({"100000000000002", "bob@example.org", "h2", "Bob", 6, 0});
        w.PutSocialFriendship({"100000000000001", "100000000000002", false, 7});
        w.PutSocialFriendship({"100000000000001", "100000000000002", true, 8});  // replaces
        w.AddSocialAppRequest({0, "100000000000001", "100000000000002", "play", 9});
        w.AddSocialPost({0, "100000000000001", "https://x", "t", "d", "p", 10});
        // Reads a row inserted earlier in the same write, so the writer has to see its own
        // uncommitted changes.
        auto user = *w.FindSocialUser(SocialUserKey::UserId, "100000000000002");
        user.playsSinceMs = 11;
        w.UpdateSocialUser(user);
        // The record goes in with id 0 and the store returns the real one, which the deletion
        // needs.
        const auto id = w.AddMail({0, "ann@example.org", "s", "sealed:00", 12});
        w.DeleteMail(id);
    }));
    // The user id is new and only the e-mail is taken, so the conflict can come from nothing else.
    const auto taken = write([](StoreWriter& w) {
        w.InsertSocialUser({"100000000000003", "ann@example.org", "h3", "Other Ann", 13, 0});
    });
    ASSERT_TRUE(taken);
    EXPECT_THROW(std::rethrow_exception(taken), StoreConflict);

    store->Read([](StoreReader& r) {
        const auto bob = r.FindSocialUser(SocialUserKey::Email, "bob@example.org");
        ASSERT_TRUE(bob);
        EXPECT_EQ(bob->userId, "100000000000002");
        EXPECT_EQ(bob->playsSinceMs, 11);
        EXPECT_FALSE(r.FindSocialUser(SocialUserKey::UserId, "100000000000003"));
        // The friendship is stored once, from the first user to the second, yet must be found from
        // either side, and with the values of the second put: accepted, since 8.
        for (const char* side : {"100000000000001", "100000000000002"}) {
            const auto f = r.SocialFriendships(side);
            ASSERT_EQ(f.size(), 1u) << side;
            EXPECT_TRUE(f[0].accepted);
            EXPECT_EQ(f[0].sinceMs, 8);
        }
        const auto requests = r.SocialAppRequests("100000000000002");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].fromId, "100000000000001");
        // Requests are listed for their receiver; the sender sees none of its own.
        EXPECT_TRUE(r.SocialAppRequests("100000000000001").empty());
        ASSERT_EQ(r.SocialPosts("100000000000001").size(), 1u);
        EXPECT_TRUE(r.Mails(0, 10).empty());
    });
}

}  // namespace
}  // namespace tumbora::server
