// The Redis connection and subscriber against a private redis-server.
#include "server/cluster/Redis.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "RedisServer.hpp"

namespace tumbora::server::cluster {
namespace {

using namespace std::chrono_literals;

TEST(RedisAddress, ParsesWhatOperatorsWrite) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* socket;
        const char* user;
        const char* password;
        int database;
    };
    // Parts that are left out fall back to port 6379, database 0 and empty strings. Percent
    // escapes in the password are decoded, so s%40cret becomes s@cret, and the brackets around an
    // IPv6 host are dropped. A unix URL fills socketPath and leaves host and port at their
    // defaults.
    const Case cases[] = {
        {"redis://cache.local", "cache.local", 6379, "", "", "", 0},
        {"redis://10.0.0.2:7000/3", "10.0.0.2", 7000, "", "", "", 3},
        {"redis://:s%40cret@h:1", "h", 1, "", "", "s@cret", 0},
        {"redis://game:pw@h", "h", 6379, "", "game", "pw", 0},
        {"redis://[::1]:6380", "::1", 6380, "", "", "", 0},
        {"unix://:pw@/run/redis.sock?db=2", "127.0.0.1", 6379, "/run/redis.sock", "", "pw", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto a = RedisAddress::Parse(c.url);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.socketPath, c.socket);
        EXPECT_EQ(a.user, c.user);
        EXPECT_EQ(a.password, c.password);
        EXPECT_EQ(a.database, c.database);
    }
    // Bad input throws instead of falling back to a default. Ports 0 and 99999 lie outside the
    // valid range, a database must be a number, a socket path must be absolute, and %4@ is an
    // escape with only one hex digit.
    for (const char* bad : {"", "http://h", "redis://", "redis://h:0", "redis://h:99999",
                            "redis://h:x", "redis://h/db", "redis://[::1", "unix://relative.sock",
                            "unix:///s?x=1", "redis://:%4@h"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(RedisAddress::Parse(bad), std::invalid_argument);
    }
}

TEST(RedisAddress, RedactedHidesThePassword) {
    // The user, port and database stay readable while the password becomes three stars. Without a
    // password no stars appear, and the default port is written out.
    EXPECT_EQ(RedisAddress::Parse("redis://u:topsecret@h:1/2").Redacted(), "redis://u:***@h:1/2");
    EXPECT_EQ(RedisAddress::Parse("unix://:topsecret@/s").Redacted(), "unix://:***@/s");
    EXPECT_EQ(RedisAddress::Parse("redis://h").Redacted(), "redis://h:6379");
}

class RedisTest : public ::testing::Test {
  protected:
    // Must stay above address_: members are initialised in declaration order, and address_ is
    // parsed from this server's URL. GoogleTest builds a new fixture for each test.
    testing::RedisServer server_;
    RedisAddress address_ = RedisAddress::Parse(server_.Url());
};

TEST_F(RedisTest, ValuesTravelAsTheyAre) {
    RedisConnection redis(address_);
    // Spaces, line ends and NUL bytes would split or end a formatted command.
    const std::string value = std::string("a b\r\n*1\r\n$3\r\nDEL\0z", 19);
    EXPECT_EQ(redis.Command({"SET", "k 1", value}).Text(), "OK");
    EXPECT_EQ(redis.Command({"GET", "k 1"}).Text(), value);
    EXPECT_TRUE(redis.Command({"GET", "missing"}).nil());
    EXPECT_EQ(redis.Command({"INCRBY", "n", "5"}).Integer(), 5);
    // INCRBY answers with an integer reply but GET with a string reply, so Integer() has to read a
    // number out of text as well.
    EXPECT_EQ(redis.Command({"GET", "n"}).Integer(), 5);
    // An error answered by the server comes back as a reply and does not throw from Command().
    // Only asking that reply for its Text() throws.
    const auto wrongType = redis.Command({"LPUSH", "n", "x"});
    EXPECT_TRUE(wrongType.error());
    EXPECT_THROW(wrongType.Text(), RedisError);
}

TEST_F(RedisTest, PipelineRepliesKeepTheirOrder) {
    RedisConnection redis(address_);
    std::vector<std::vector<std::string>> commands;
    for (int i = 0; i < 200; ++i)
        commands.push_back({"INCR", "counter"});
    commands.push_back({"HSET", "h", "f", "v"});
    commands.push_back({"HGETALL", "h"});
    const auto replies = redis.Pipeline(commands);
    ASSERT_EQ(replies.size(), commands.size());
    // INCR on a missing key starts from 0, so reply i must hold i + 1. A lost or swapped reply
    // would show up as a wrong number.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(replies[static_cast<std::size_t>(i)].integer, i + 1);
    // HGETALL answers as a flat list of field, then value, so one pair gives two elements and the
    // value is at index 1.
    ASSERT_EQ(replies.back().elements.size(), 2u);
    EXPECT_EQ(replies.back().elements[1].text, "v");
}

TEST_F(RedisTest, AWrongPasswordIsRefusedWithoutShowingIt) {
    RedisAddress wrong = address_;
    wrong.password = "not-the-password";
    // Built outside the try block, so the refusal is expected from Connect() and not from the
    // constructor.
    RedisConnection redis(wrong);
    try {
        redis.Connect();
        FAIL() << "connected with a wrong password";
    } catch (const RedisError& e) {
        EXPECT_EQ(std::string(e.what()).find("not-the-password"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(redis.Connected());
}

TEST_F(RedisTest, AConnectionClosedByARestartIsMadeAgainAndADeadRedisThrows) {
    RedisConnection redis(address_);
    EXPECT_EQ(redis.Command({"SET", "k", "1"}).Text(), "OK");
    // The restarted server comes back without k. That makes the next INCR answer 1; a surviving
    // key or a command run twice would give at least 2. The pipeline then counts on to 2 and 3.
    server_.Restart();
    // The kept connection is found closed before any reply: the command goes again, once.
    EXPECT_EQ(redis.Command({"INCR", "k"}).Integer(), 1);
    EXPECT_EQ(redis.Pipeline({{"INCR", "k"}, {"INCR", "k"}}).back().Integer(), 3);
    server_.Kill();
    EXPECT_THROW(redis.Command({"PING"}), RedisError);
    EXPECT_FALSE(redis.Connected());
    // The same connection object is used on purpose: after a failure the next Command() connects
    // again by itself.
    server_.Start();
    EXPECT_EQ(redis.Command({"PING"}).Text(), "PONG");
}

TEST_F(RedisTest, SubscriberHearsChannelsAndPatternsAndComesBackAfterARestart) {
    // These three are declared before the subscriber, so they are destroyed after it and its
    // handler cannot touch dead objects.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::string>> heard;
    RedisSubscriber subscriber(address_, {"node:1"}, {"user:*"},
                               [&](std::string_view channel, std::string_view message) {
                                   std::lock_guard lock(mutex);
                                   heard.emplace_back(channel, message);
                                   changed.notify_all();
                               });
    // Redis does not keep published messages for later, so publishing before the subscription
    // stands would lose them.
    ASSERT_TRUE(subscriber.WaitSubscribed(10s));
    RedisConnection redis(address_);
    // The predicate looks at the count before sleeping, so messages that arrived before the call
    // are not missed. It returns false after ten seconds.
    auto waitFor = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return heard.size() >= count; });
    };
    redis.Command({"PUBLISH", "node:1", std::string("x\0y", 3)});
    // Matches neither the channel nor the pattern. It is published between the other two, so a
    // wrong delivery would show up as heard[1].
    redis.Command({"PUBLISH", "node:2", "not for us"});
    redis.Command({"PUBLISH", "user:ada", "hello"});
    ASSERT_TRUE(waitFor(2));
    {
        // The inner scope releases the mutex before the later waitFor() locks it again on this
        // thread.
        std::lock_guard lock(mutex);
        EXPECT_EQ(heard[0], std::make_pair(std::string("node:1"), std::string("x\0y", 3)));
        EXPECT_EQ(heard[1], std::make_pair(std::string("user:ada"), std::string("hello")));
    }

    server_.Restart();
    // Until the subscriber is back, what is published is lost; once back it hears again.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool back = false;
    while (!back && std::chrono::steady_clock::now() < deadline) {
        try {
            // PUBLISH answers how many subscribers received the message. 0 means it was lost and
            // is tried again; 1 means the subscriber is back. The loop stops there, so the
            // delivered message is heard[2].
            back = redis.Command({"PUBLISH", "node:1", "again"}).Integer() == 1;
        } catch (const RedisError&) {
        }
        if (!back) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(back) << "the subscriber did not subscribe again after the restart";
    ASSERT_TRUE(waitFor(3));
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard[2].second, "again");
}

}  // namespace
}  // namespace tumbora::server::cluster
