// What only the PostgreSQL store has: connection strings kept secret, lost connections and
// server restarts, and several nodes sharing one database.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "PostgresServer.hpp"
#include "server/store/OpenStore.hpp"
#include "server/store/PostgresStore.hpp"

namespace tumbora::server {
namespace {

using tumbora::testing::PostgresServer;

PostgresServer& Server() {
    return PostgresServer::Shared();
}

std::exception_ptr WriteNow(Store& store, const std::function<void(StoreWriter&)>& write) {
    std::exception_ptr result = std::make_exception_ptr(std::logic_error("not answered"));
    store.Write(write, [&](std::exception_ptr e) { result = e; });
    store.Flush();
    return result;
}

AccountRecord Account(std::string id, std::string customId) {
    AccountRecord a;
    a.playerId = std::move(id);
    a.customId = std::move(customId);
    a.createdAtMs = 7;
    return a;
}

std::unique_ptr<PostgresStore> OpenOn(const std::string& database) {
    return std::make_unique<PostgresStore>(
        PostgresStoreOptions{Server().ConnectionString(database), 64});
}

TEST(PostgresStore, FailuresNameTheHostAndDatabaseButNeverThePassword) {
    const std::string socketDir =
        Server().ConnectionString("x").substr(Server().ConnectionString("x").find("?host=") + 6);
    struct Case {
        std::string conninfo, secret, mentions;
    };
    const std::vector<Case> cases = {
        {"postgresql://tumbora:wrong-secret-41@/postgres?host=" + socketDir, "wrong-secret-41",
         socketDir + "/postgres"},
        {"postgresql://tumbora:" + Server().password() + "@/no_such_db?host=" + socketDir,
         Server().password(), "no_such_db"},
        {"postgresql://tumbora:unused-secret-42@127.0.0.1:1/tumbora", "unused-secret-42",
         "127.0.0.1:1/tumbora"},
        {"postgresql://tumbora:bad-secret-43@/db?host=" + socketDir + "&no_such_option=1",
         "bad-secret-43", "malformed"},
    };
    for (const auto& c : cases) {
        try {
            PostgresStore store({c.conninfo, 1});
            ADD_FAILURE() << "opened " << c.mentions;
        } catch (const StoreFailure& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find(c.secret), std::string::npos) << message;
            EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
        }
    }
    EXPECT_EQ(DescribeStoreLocation("postgresql://me:pa%40ss@db.example.org:5433/tumbora"),
              "PostgreSQL db.example.org:5433/tumbora");
    EXPECT_EQ(DescribeStoreLocation("/srv/t.sqlite3"), "SQLite /srv/t.sqlite3");
}

// The writer's connection is cut by the server while a batch is open: that batch is answered
// as failed and left no trace, and the next write connects again and commits.
TEST(PostgresStore, AWriteWhoseConnectionDiesIsAnsweredFailedAndTheNextOneReconnects) {
    const std::string db = Server().NewDatabase();
    auto store = OpenOn(db);
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, cut = false;
    std::exception_ptr error;
    bool answered = false;
    store->Write(
        [&](StoreWriter& w) {
            w.InsertAccount(Account("LOST", "lost-device"));
            std::unique_lock lock(m);
            inside = true;
            cv.notify_all();
            cv.wait(lock, [&] { return cut; });
        },
        [&](std::exception_ptr e) {
            error = e;
            answered = true;
        });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return inside; });
    }
    Server().Exec(db, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                          db + "' AND state = 'idle in transaction'");
    {
        std::lock_guard lock(m);
        cut = true;
    }
    cv.notify_all();
    store->Flush();
    ASSERT_TRUE(answered);
    ASSERT_TRUE(error) << "a write on a cut connection was reported committed";
    EXPECT_THROW(std::rethrow_exception(error), StoreFailure);

    EXPECT_FALSE(
        WriteNow(*store, [](StoreWriter& w) { w.InsertAccount(Account("NEXT", "next-device")); }));
    store->Read([](StoreReader& r) {
        EXPECT_FALSE(r.FindAccount(AccountKey::CustomId, "lost-device"));
        EXPECT_TRUE(r.FindAccount(AccountKey::CustomId, "next-device"));
    });
}

// While the server is down, operations fail (never a false success); once it is back, the next
// ones reconnect on their own and find everything committed before the crash.
TEST(PostgresStore, RidesOutAServerCrashAndRestart) {
    const std::string db = Server().NewDatabase();
    auto store = OpenOn(db);
    ASSERT_FALSE(WriteNow(*store, [](StoreWriter& w) {
        w.PutUserData("P", "k", StoredValue{"before", true});
    }));
    store->Read(
        [](StoreReader& r) { EXPECT_EQ(r.UserDataCount("P"), 1u); });  // a reader in the pool

    Server().Shutdown(PostgresServer::Stop::Crash);
    const auto down = WriteNow(*store, [](StoreWriter& w) {
        w.PutUserData("P", "k", StoredValue{"down", true});
    });
    ASSERT_TRUE(down);
    EXPECT_THROW(std::rethrow_exception(down), StoreFailure);
    EXPECT_THROW(store->Read([](StoreReader& r) { r.UserData("P"); }), StoreFailure);

    Server().Start();
    EXPECT_FALSE(WriteNow(*store, [](StoreWriter& w) {
        w.PutUserData("P", "k2", StoredValue{"after", false});
    }));
    store->Read([](StoreReader& r) {
        const auto data = r.UserData("P");
        ASSERT_EQ(data.size(), 2u);
        EXPECT_EQ(data.at("k").value, "before");
        EXPECT_EQ(data.at("k2").value, "after");
    });
}

// Two server processes on one database: what one commits the other reads at once, and a unique
// key taken through one is taken for the other.
TEST(PostgresStore, NodesSharingADatabaseSeeEachOthersWritesAndKeys) {
    const std::string db = Server().NewDatabase();
    auto a = OpenOn(db);
    auto b = OpenOn(db);
    b->Read(
        [](StoreReader& r) { EXPECT_FALSE(r.FindAccount(AccountKey::CustomId, "shared-device")); });
    ASSERT_FALSE(
        WriteNow(*a, [](StoreWriter& w) { w.InsertAccount(Account("A1", "shared-device")); }));
    b->Read(
        [](StoreReader& r) { EXPECT_TRUE(r.FindAccount(AccountKey::CustomId, "shared-device")); });
    const auto taken =
        WriteNow(*b, [](StoreWriter& w) { w.InsertAccount(Account("B1", "shared-device")); });
    EXPECT_THROW(std::rethrow_exception(taken), StoreConflict);
    for (int i = 0; i < 3; ++i) {
        Store& writer = i % 2 == 0 ? *a : *b;
        Store& reader = i % 2 == 0 ? *b : *a;
        ASSERT_FALSE(WriteNow(writer, [&](StoreWriter& w) {
            w.ReplaceTree("Users/A1", {{"Users/A1/n", std::to_string(i)}});
        }));
        reader.Read(
            [&](StoreReader& r) { EXPECT_EQ(r.Tree("Users/A1").at(0).json, std::to_string(i)); });
    }
}

// Two nodes change the same account at once, each from the row it read: the second waits for
// the first and builds on its change rather than undoing it.
TEST(PostgresStore, ConcurrentAccountChangesOnTwoNodesAreNotLost) {
    const std::string db = Server().NewDatabase();
    auto a = OpenOn(db);
    auto b = OpenOn(db);
    ASSERT_FALSE(WriteNow(*a, [](StoreWriter& w) { w.InsertAccount(Account("P", "device")); }));
    std::mutex m;
    std::condition_variable cv;
    bool changedOnA = false, release = false;
    a->Write(
        [&](StoreWriter& w) {
            auto account = *w.FindAccount(AccountKey::PlayerId, "P");
            account.email = "p@example.org";
            w.UpdateAccount(account);
            std::unique_lock lock(m);
            changedOnA = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        },
        nullptr);
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return changedOnA; });
    }
    b->Write(
        [](StoreWriter& w) {
            auto account = *w.FindAccount(AccountKey::PlayerId, "P");
            account.displayName = "Pia";
            w.UpdateAccount(account);
        },
        nullptr);
    // Give b time to read (and wait) before a commits; the outcome must not depend on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    a->Flush();
    b->Flush();
    b->Read([](StoreReader& r) {
        const auto account = r.FindAccount(AccountKey::PlayerId, "P");
        ASSERT_TRUE(account);
        EXPECT_EQ(account->email, "p@example.org");
        EXPECT_EQ(account->displayName, "Pia");
    });
}

// Nodes started together on a new database migrate it one after the other.
TEST(PostgresStore, NodesStartingTogetherOnANewDatabaseAllOpenIt) {
    const std::string db = Server().NewDatabase();
    constexpr int kNodes = 6;
    std::vector<int> versions(kNodes, -1);
    std::vector<std::string> errors(kNodes);
    std::vector<std::thread> nodes;
    for (int i = 0; i < kNodes; ++i) {
        nodes.emplace_back([&, i] {
            try {
                versions[static_cast<std::size_t>(i)] = OpenOn(db)->SchemaVersion();
            } catch (const std::exception& e) {
                errors[static_cast<std::size_t>(i)] = e.what();
            }
        });
    }
    for (auto& t : nodes)
        t.join();
    EXPECT_EQ(versions, std::vector<int>(kNodes, 4));
    EXPECT_EQ(errors, std::vector<std::string>(kNodes));
}

}  // namespace
}  // namespace tumbora::server
