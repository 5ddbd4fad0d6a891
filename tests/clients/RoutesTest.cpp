// The request handlers of the back-end and the database as an HTTP server or a link server
// hands them requests: what they answer to paths, methods and queries that are not theirs,
// and encoded database paths from the client.
#include "../sim/ServicesWorldFixture.hpp"

namespace tumbora::sim::testing {
namespace {

// Hands requests straight to the back-end and database handlers, with no network between, and
// checks the status and error name of each answer. The other test goes the long way, from a
// device's database client to the store and back, with a key full of characters that have a
// meaning in URLs. There the answers come later, so the world is run until each one is in.
class RoutesTest : public ServicesWorldTest {
  public:
    // The answer of `handler`, which with the world's inline store comes before Handle returns.
    static transport::Response Ask(transport::RequestHandler& handler, transport::Request request) {
        std::optional<transport::Response> out;
        handler.Handle(request, [&](transport::Response r) { out = std::move(r); });
        if (!out) ADD_FAILURE() << request.method << " " << request.path << " got no answer";
        return out.value_or(transport::Response{});
    }
    // Decoding as Empty asks only whether the body carries an error: a successful login's body
    // gives "(none)" too.
    static std::string ErrorName(const transport::Response& r) {
        const auto decoded = protocol::DecodeBackendResponse<protocol::Empty>(r.body);
        return decoded ? "(none)" : std::string(protocol::BackendErrorName(decoded.error().code));
    }
};

TEST_F(RoutesTest, EachRouterAnswersWhatIsNotItsOwnWithAStatusAndAnErrorBody) {
    server::BackendHttpRoutes backend(world.backend(), [this] { return world.NowMs(); });
    server::DatabaseRoutes database(world.database(), [this] { return world.NowMs(); });
    // A valid login, reused where the path or the method is wrong, so that the body cannot be the
    // cause of the refusal.
    const std::string login = R"({"CustomId":"install-1","CreateAccount":true})";
    struct Case {
        transport::RequestHandler* handler;
        transport::Request request;
        int status;
        const char* error;
    };
    // The database rows show the order of its checks: DELETE gets 405 with made-up credentials,
    // and the bad paths get 404 and 400 with none, so method and path are judged before the
    // caller. Only the well-formed GET gets as far as 401.
    const Case cases[] = {
        {&backend, {"POST", "/Client/LoginWithCustomID", login, "10.0.0.1"}, 200, "(none)"},
        {&backend, {"POST", "/Client/NoSuchOperation", login, ""}, 404, "MalformedRequest"},
        {&backend, {"POST", "/Other/LoginWithCustomID", login, ""}, 404, "MalformedRequest"},
        {&backend, {"GET", "/Client/LoginWithCustomID", "", ""}, 405, "MalformedRequest"},
        {&backend, {"POST", "/Client/GetUserData?auth=%zz", "{}", ""}, 400, "MalformedRequest"},
        {&backend, {"POST", "/Client/LoginWithCustomID", "[]", ""}, 400, "MalformedRequest"},
        {&backend, {"POST", "/Client/GetUserData", "{}", ""}, 401, "NotAuthenticated"},
        {&database, {"GET", "/db/Users/0123456789ABCDEF", "", ""}, 401, "NotAuthenticated"},
        {&database,
         {"DELETE", "/db/Users/0123456789ABCDEF?uid=x&auth=y", "", ""},
         405,
         "MalformedRequest"},
        {&database, {"GET", "/elsewhere/Users", "", ""}, 404, "InvalidPath"},
        {&database, {"GET", "/db/Users/%zz", "", ""}, 400, "InvalidPath"},
    };
    for (const Case& c : cases) {
        const auto r = Ask(*c.handler, c.request);
        EXPECT_EQ(r.status, c.status) << c.request.method << " " << c.request.path;
        EXPECT_EQ(ErrorName(r), c.error)
            << c.request.method << " " << c.request.path << ": " << r.body;
    }
}

TEST_F(RoutesTest, DatabasePathsWithAnyKeysSurviveTheTripAndEmptyNodesReadAsNull) {
    Device& d = world.AddDevice("phone");
    const std::string id = Guest(d, "install-1");
    d.database().SetCredentials(id, RealtimeToken(d));
    // The slashes part the path into nodes; the spaces, the ampersand, the question mark and the
    // non-ASCII letters belong to the last key and must arrive unchanged.
    const std::string node = "Users/" + id + "/Ünï code & more?";

    std::optional<services::DatabaseReadResult> before;
    d.database().GetValue(node, [&](const services::DatabaseReadResult& r) { before = r; });
    ASSERT_TRUE(world.RunUntil([&] { return before.has_value(); }, 2));
    EXPECT_FALSE(before->IsFaulted) << before->Error;
    EXPECT_EQ(before->Json, "null");
    EXPECT_EQ(before->ChildrenCount, 0u);

    std::optional<services::DatabaseWriteResult> written;
    d.database().SetRawJsonValue(node, R"({"a":1,"b":[true,"x"]})",
                                 [&](const auto& r) { written = r; });
    ASSERT_TRUE(world.RunUntil([&] { return written.has_value(); }, 2));
    ASSERT_FALSE(written->IsFaulted) << written->Error;

    std::optional<services::DatabaseReadResult> parent;
    // Read from the parent, so that the key itself comes back in the JSON. One child shows that it
    // was stored as a single node.
    d.database().GetValue("Users/" + id,
                          [&](const services::DatabaseReadResult& r) { parent = r; });
    ASSERT_TRUE(world.RunUntil([&] { return parent.has_value(); }, 2));
    ASSERT_FALSE(parent->IsFaulted) << parent->Error;
    EXPECT_EQ(parent->ChildrenCount, 1u);
    EXPECT_NE(parent->Json.find("Ünï code & more?"), std::string::npos) << parent->Json;
    // The array was written as a list and reads back as an object keyed by position: true under 0,
    // x under 1.
    EXPECT_NE(parent->Json.find(R"("b":{"0":true,"1":"x"})"), std::string::npos) << parent->Json;
}

}  // namespace
}  // namespace tumbora::sim::testing
