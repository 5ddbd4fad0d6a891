// The login scene on whole devices in the simulation world: what a fresh device shows and sends,
// the guest, e-mail and recovery flows against the real back-end, the retries against a server
// that does not answer, and the way back to the login scene after a lost connection.
#include <gtest/gtest.h>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <algorithm>

#include "../sim/ServicesWorldFixture.hpp"
#include "account/LoginCanvasController.hpp"
#include "account/SocialSignInSheet.hpp"
#include "game/GameManager.hpp"
#include "net/ConnectionLostController.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/services/CredentialStore.hpp"
#include "scenes/GameScene.hpp"
#include "scenes/LoginSplashScene.hpp"

namespace tumbora::sim::testing {
namespace {

// The code after "Recovery code: " in a mail's body, up to the line's end.
std::string CodeIn(const std::string& body) {
    // The code ends at the first space, carriage return or newline. A body holding "Recovery code:
    // AB12\r\nBye" gives "AB12". When the code is the last thing in the body, the search yields
    // npos and the oversized length makes substr run to the end. A body without the mark gives an
    // empty string, which RecoveryCode uses to skip that mail.
    const std::string mark = "Recovery code: ";
    const auto at = body.find(mark);
    if (at == std::string::npos) return {};
    const auto start = at + mark.size();
    return body.substr(start, body.find_first_of(" \r\n", start) - start);
}

using account::LoginCanvasController;
using game::GameManager;
using net::PlayFabManager;

// One simulated device as a test handles it. The device belongs to the world and is only pointed
// to here; the log sink is shared with the app's logger, so a test can read afterwards what the
// app wrote.
struct Phone {
    Device* device = nullptr;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log;
    engine::Application& app() { return device->app(); }

    // Runs f with this phone's app as the current one and hands back its result. Code that goes
    // through GameManager::Instance() belongs in here, because several phones can live in one test
    // and each has its own app.
    template <class F>
    auto In(F f) {
        // The scope lives until f has returned, so the result is computed while the app is still
        // current.
        engine::Application::Scope scope(app());
        return f();
    }
    // Looked up afresh on each call. A lost connection replaces the login scene together with its
    // manager, so a pointer taken before the loss must not be used after it; the tests ask again
    // instead.
    PlayFabManager* manager() {
        return In([] { return GameManager::Instance().playfabManager.get(); });
    }
    LoginCanvasController* login() {
        return In([this] { return app().FindObjectOfType<LoginCanvasController>(); });
    }
    // False both for an object that does not exist and for one that is hidden, itself or through a
    // parent.
    bool Shown(const std::string& path) {
        auto* o = app().FindIncludingInactive(path);
        return o && o->activeInHierarchy();
    }
    // The path must name an existing object with an InputField, since both lookups are
    // dereferenced directly. Inactive objects are found too, so a field can be filled while its
    // dialog is hidden.
    engine::InputField& Field(const std::string& path) {
        return *app().FindIncludingInactive(path)->GetComponent<engine::InputField>();
    }
    // Gives what the player could read: a missing object, one without a Text, or a hidden one all
    // yield an empty string. Waiting for a non-empty result therefore waits for the message to be
    // visible as well.
    std::string TextOf(const std::string& path) {
        auto* o = app().FindIncludingInactive(path);
        auto* t = o ? o->GetComponent<engine::Text>() : nullptr;
        return t && o->activeInHierarchy() ? t->text : std::string();
    }
    // A missing object ends only this helper, not the calling test, because a fatal assertion
    // returns from the function it stands in. The failure is still recorded with the path.
    void Click(const std::string& path) {
        auto* o = app().FindIncludingInactive(path);
        ASSERT_NE(o, nullptr) << path;
        In([o] { return o->GetComponent<engine::Button>()->Click(); });
    }
    // Needs all three: the master connection, the lobby and the loaded player record. A null
    // manager counts as not signed in, so this can be polled while scenes change.
    bool SignedIn() {
        PlayFabManager* m = manager();
        return m && m->isInMaster && m->isInLobby &&
               In([] { return GameManager::Instance().myPlayerData.data.has_value(); });
    }
    // Returns the lines still in the ring buffer; once its 4096 places are full, the oldest lines
    // have been dropped.
    std::vector<std::string> LogLines() { return log->last_formatted(); }
};

class LoginScenarioTest : public ServicesWorldTest {
  public:
    // The tap counts requests of the whole world, not of one phone, so a test that expects zero
    // must hold for all its devices.
    LoginScenarioTest() {
        world.TapBackend([this](const transport::Request&) { ++backendRequests; });
    }

    // Builds a device that stands at the login scene. The sink and the trace level are set before
    // the scene loads, so that the log covers the loading too, and the scene is registered before
    // LoadScene asks for it by name.
    Phone& AddPhone(const std::string& name) {
        auto phone = std::make_unique<Phone>();
        phone->device = &world.AddDevice(name);
        phone->log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096);
        phone->app().log().sinks().push_back(phone->log);
        phone->app().log().set_level(spdlog::level::trace);
        phone->In([&] {
            scenes::RegisterGameSceneResources(phone->app().resources());
            scenes::RegisterLoginSplashScene(phone->app());
            phone->app().LoadScene(scenes::kLoginSceneName);
            return 0;
        });
        // The world advances before the phone is handed out, so a test can click on the login
        // screen straight away.
        world.Step();
        world.Step();
        // The vector holds pointers, so the returned reference stays valid when a second phone is
        // added and the vector grows.
        phones_.push_back(std::move(phone));
        return *phones_.back();
    }

    // Signed in, in the lobby, the record loaded: where the menu takes over.
    bool AwaitSignedIn(Phone& p, double seconds = 20) {
        // This is already true while an earlier session is still up. After a cut, wait for the
        // lost-connection dialog first, or the old session passes for the new one.
        return world.RunUntil([&] { return p.SignedIn(); }, seconds);
    }

    void Type(Phone& p, const std::string& path, const std::string& text) {
        p.In([&] {
            p.Field(path).SetText(text);
            return 0;
        });
    }

    // The recovery code of the newest mail to `address` in the back-end's outbox.
    std::string RecoveryCode(const std::string& address) {
        // The last match wins, which gives the newest mail as long as the outbox lists older ones
        // first. Mails to others or without a code are passed over; no match gives an empty
        // string, so callers check for that.
        std::string code;
        for (const auto& mail : world.backend().Outbox(0, 100)) {
            if (mail.recipient == address && !CodeIn(mail.body).empty()) code = CodeIn(mail.body);
        }
        return code;
    }

    int backendRequests = 0;

  private:
    std::vector<std::unique_ptr<Phone>> phones_;
};

constexpr const char* kLoginScreen = "LoginSplash/LoginCanvas";
constexpr const char* kSplash = "LoginSplash/SplashCanvas";
constexpr const char* kEmailDialog = "LoginSplash/IDLoginDialog";
constexpr const char* kLostDialog = "ConnectionLostDialog/Canvas";

TEST_F(LoginScenarioTest, AFreshDeviceShowsTheLoginScreenAndSendsNothingUntilAButtonIsPressed) {
    Phone& p = AddPhone("fresh");
    // Ten seconds without input, so that a login started by itself would have shown up in the
    // counts below.
    world.RunFor(10);
    EXPECT_TRUE(p.Shown(kLoginScreen));
    EXPECT_FALSE(p.Shown(kSplash));
    EXPECT_TRUE(p.Shown("LoginSplash/PermissionDialog"));
    EXPECT_EQ(p.TextOf("LoginSplash/LoginCanvas/GuestReward/Amount"), "5000");
    EXPECT_EQ(p.TextOf("LoginSplash/LoginCanvas/SocialReward/Amount"), "20000");
    EXPECT_EQ(backendRequests, 0);
    EXPECT_EQ(world.rooms().core().SessionCount(), 0u);

    // The question is answered once; the answer is kept.
    p.Click("LoginSplash/PermissionDialog/Panel/Deny");
    EXPECT_FALSE(p.Shown("LoginSplash/PermissionDialog"));
    // The default of -1 tells a stored refusal, 0, from an answer that was never stored.
    EXPECT_EQ(p.app().prefs().GetInt("CameraMicrophonePermission", -1), 0);
    EXPECT_FALSE(p.app().device().HasPermission("Camera"));
    EXPECT_EQ(backendRequests, 0);
}

TEST_F(LoginScenarioTest, AGuestReachesTheMenuHandOverAndALostLinkSignsInAgainToTheSameAccount) {
    Phone& p = AddPhone("guest");
    p.Click("LoginSplash/LoginCanvas/GuestLoginButton");
    // Checked without advancing the world: the splash replaces the login screen within the click
    // itself.
    EXPECT_TRUE(p.Shown(kSplash));
    ASSERT_TRUE(AwaitSignedIn(p));
    // The player id and install id are copied now, because the manager they are compared with
    // later is a different one.
    const std::string id = p.manager()->PlayFabId;
    const std::string install = p.app().prefs().GetString("unique_identifier");
    // A version 4 GUID in lower-case hexadecimal.
    ASSERT_EQ(install.size(), 36u);
    // The hyphens stand after groups of 8, 4, 4 and 4 digits, at 8, 13, 18 and 23; the last group
    // has 12. That makes 32 digits and 4 hyphens, the 36 characters asserted above.
    for (std::size_t i = 0; i < install.size(); ++i)
        EXPECT_TRUE(i == 8 || i == 13 || i == 18 || i == 23
                        ? install[i] == '-'
                        : std::string("0123456789abcdef").find(install[i]) != std::string::npos)
            << install;
    // Position 14 opens the third group and holds the version. Position 19 opens the fourth and
    // holds the variant, whose top two bits are 1 and 0, leaving 8, 9, a or b.
    EXPECT_EQ(install[14], '4');
    EXPECT_NE(std::string("89ab").find(install[19]), std::string::npos);
    EXPECT_EQ(p.app().prefs().GetString("LoggedType"), "Guest");

    world.CutOff(*p.device);
    // The dialog proves that the loss was noticed. Only then does a later AwaitSignedIn speak of a
    // new session.
    ASSERT_TRUE(world.RunUntil([&] { return p.Shown(kLostDialog); }, 30));
    EXPECT_TRUE(p.Shown(kSplash)) << "the stored login signs in by itself";
    EXPECT_NE(p.TextOf(kSplash + std::string("/Status")).find("Connecting"), std::string::npos);
    world.Restore(*p.device);
    ASSERT_TRUE(AwaitSignedIn(p, 30));
    // The same account together with an unchanged install id shows that the guest login reused the
    // stored identity and did not create a second guest.
    EXPECT_EQ(p.manager()->PlayFabId, id);
    EXPECT_EQ(p.app().prefs().GetString("unique_identifier"), install);
    EXPECT_FALSE(p.Shown(kLostDialog));
}

// The login screen's social button: the network's sheet, its token taken by the back-end, the
// stored social login again after a lost link.
TEST_F(LoginScenarioTest, TheSocialButtonSignsInThroughTheNetworksSheetAndAgainAfterALostLink) {
    std::string member;
    world.social().SignUp({}, "net.friend@example.com", "network pass", "Net Friend",
                          [&](protocol::BackendResult<std::string> r) {
                              ASSERT_TRUE(r) << r.error().message;
                              member = r.value();
                          });
    // A failed assertion inside the callback leaves only the callback, so the test checks here
    // that the sign-up really delivered an id. The callback has run by now, as the world is not
    // advanced in between.
    ASSERT_FALSE(member.empty());
    Phone& p = AddPhone("social");
    p.Click("LoginSplash/LoginCanvas/FbLoginButton");
    // The sheet is not part of the login scene's fixed paths; it appears after the click, so the
    // test waits for it by name before filling it in.
    ASSERT_TRUE(
        world.RunUntil([&] { return p.app().Find(account::kSocialSignInSheetName) != nullptr; }, 2))
        << "the network's sheet";
    p.In([&] {
        auto* sheet = p.app().Find(account::kSocialSignInSheetName);
        sheet->Find("Panel/EmailFrame/Email")
            ->GetComponent<engine::InputField>()
            ->SetText("net.friend@example.com");
        sheet->Find("Panel/PasswordFrame/Password")
            ->GetComponent<engine::InputField>()
            ->SetText("network pass");
        return sheet->Find("Panel/ContinueButton")->GetComponent<engine::Button>()->Click();
    });
    ASSERT_TRUE(AwaitSignedIn(p));
    EXPECT_EQ(p.app().prefs().GetString("LoggedType"), "Facebook");
    const std::string id = p.manager()->PlayFabId;
    // The id the network gave at sign-up must be the one the game holds, which ties the game
    // account to the right member.
    EXPECT_EQ(p.In([] { return GameManager::Instance().facebookIDMy; }), member);

    world.CutOff(*p.device);
    ASSERT_TRUE(world.RunUntil([&] { return p.Shown(kLostDialog); }, 30));
    world.Restore(*p.device);
    ASSERT_TRUE(AwaitSignedIn(p, 30));
    EXPECT_EQ(p.manager()->PlayFabId, id) << "the same account, by the kept social login";
    EXPECT_EQ(world.faultCount(), 0u);
}

TEST_F(LoginScenarioTest, ADownServerIsAskedAgainWithGrowingPausesWhileThePlayerSeesConnecting) {
    Phone& p = AddPhone("offline");
    // Cut before the click, so the very first attempt already goes unanswered.
    world.CutOff(*p.device);
    p.Click("LoginSplash/LoginCanvas/GuestLoginButton");
    world.RunFor(60);
    PlayFabManager* m = p.manager();
    // A request times out after 3 s, then waits 0.5, 1, 2, 4, 5, 5... s: about nine attempts
    // in a minute, never a busy loop.
    EXPECT_GE(m->loginFailures, 5);
    // Attempts start at 0, 3.5, 7.5, 12.5, 19.5, 27.5, 35.5, 43.5, 51.5 and 59.5 s, so nine have
    // timed out by 60 s. The bounds leave room around that for timing, yet a loop without pauses
    // would need about twenty timeouts and break the upper one.
    EXPECT_LE(m->loginFailures, 12);
    EXPECT_NE(p.TextOf(kSplash + std::string("/Status")).find("Connecting"), std::string::npos);
    world.Restore(*p.device);
    ASSERT_TRUE(AwaitSignedIn(p, 30));
    // A success clears the count, so a later outage starts again from the shortest pause.
    EXPECT_EQ(p.manager()->loginFailures, 0);
}

// The social login waits through the same retries when the back-end does not answer; a token the
// back-end refuses is not sent again.
TEST_F(LoginScenarioTest, ASocialLoginWithoutAnswerIsRetriedAsEveryLoginAndARefusedTokenIsNot) {
    std::string token;
    world.social().SignUp({}, "late.friend@example.com", "network pass", "Late Friend",
                          [](protocol::BackendResult<std::string> r) { ASSERT_TRUE(r); });
    // The token is fetched straight from the network, without a phone, so the test can hand the
    // manager a good or a spoiled one at will.
    world.social().SignIn({}, "late.friend@example.com", "network pass", {"public_profile"},
                          [&](protocol::BackendResult<server::SocialSession> r) {
                              ASSERT_TRUE(r) << r.error().message;
                              token = r.value().accessToken;
                          });
    ASSERT_FALSE(token.empty());
    Phone& p = AddPhone("social-retry");
    PlayFabManager* m = p.manager();
    p.In([&] {
        // One extra character spoils a good token. The device is online here, so the back-end does
        // answer, and the answer is a refusal.
        m->LoginWithFacebook(token + "x");
        return 0;
    });
    // Long enough for several retries, had there been any: the first four pauses add up to 7.5 s.
    world.RunFor(10);
    EXPECT_EQ(m->loginFailures, 0) << "a refused token is not sent again";
    EXPECT_TRUE(m->PlayFabId.empty());

    world.CutOff(*p.device);
    p.In([&] {
        // The same call with the good token, now without a link: the difference lies in the
        // missing answer, not in the token.
        m->LoginWithFacebook(token);
        return 0;
    });
    world.RunFor(60);
    EXPECT_GE(m->loginFailures, 5);
    EXPECT_LE(m->loginFailures, 12);
    // Fatal, because the next line reads through this pointer.
    ASSERT_TRUE(m->connectingText);
    EXPECT_NE(m->connectingText->text.find("trying again"), std::string::npos)
        << m->connectingText->text;
    world.Restore(*p.device);
    // The id was empty after the refused token, so a non-empty one can only come from the retried
    // login. The lobby is not waited for here.
    ASSERT_TRUE(world.RunUntil([&] { return !m->PlayFabId.empty(); }, 30));
    EXPECT_EQ(m->loginFailures, 0);
}

// A burst of sign-ins can find the server's workers all taken: a new guest's first writes are
// turned away, asked again after the logins' pauses, and the table is only joined once the
// record says who this is (the other seats read it). A refused write is not asked again.
TEST_F(LoginScenarioTest, ANewGuestsRecordTurnedAwayByABusyServerIsStoredBeforeTheTableIsJoined) {
    // Filled by the back-end hook below with the calls that were let through; refused ones are
    // counted in turnedAway instead.
    std::vector<std::string> order;
    int turnedAway = 0;
    const auto busy = transport::Response{
        503,
        protocol::EncodeBackendResponse(protocol::BackendResult<protocol::Empty>(
            protocol::MakeBackendError(protocol::BackendErrorCode::TooManyRequests,
                                       "busy: the server's workers are all taken", 200))),
        {}};
    // A returned response answers the phone in the back-end's place; nullopt lets the request go
    // on to the real one.
    world.AnswerBackend([&](const transport::Request& r) -> std::optional<transport::Response> {
        const bool write = r.path.find("/Client/UpdateUserData") != std::string::npos ||
                           r.path.find("/Client/UpdateUserTitleDisplayName") != std::string::npos;
        // The first five writes are refused, whichever of the two calls they are. They return
        // before the order is recorded, so the order shows only writes that got through.
        if (write && turnedAway < 5) {
            ++turnedAway;
            return busy;
        }
        // What goes on to the back-end, in order.
        for (const char* call : {"/Client/UpdateUserData", "/Client/GetRealtimeToken"})
            if (r.path.find(call) != std::string::npos) order.push_back(call);
        return std::nullopt;
    });
    Phone& p = AddPhone("burst");
    p.Click("LoginSplash/LoginCanvas/GuestLoginButton");
    ASSERT_TRUE(AwaitSignedIn(p, 30));
    EXPECT_EQ(turnedAway, 5);

    // Copied out of the reader, so the values can be checked after the read has ended.
    server::StoredUserData stored;
    std::optional<server::AccountRecord> account;
    world.store().Read([&](server::StoreReader& r) {
        stored = r.UserData(p.manager()->PlayFabId);
        account = r.FindAccount(server::AccountKey::PlayerId, p.manager()->PlayFabId);
    });
    // Fatal, because at() throws on a missing key.
    ASSERT_TRUE(stored.count("LoggedType"));
    EXPECT_EQ(stored.at("LoggedType").value, "Guest");
    // Searching backwards from position 0 can only match at the start, so 0 means the name begins
    // with "Player".
    EXPECT_EQ(stored.at("PlayerName").value.rfind("Player", 0), 0u);
    // The same amount as the guest reward shown on the login screen.
    EXPECT_EQ(stored.at("Coins").value, "5000");
    EXPECT_TRUE(stored.count("TitleFirstLogin")) << "the new account's first keys";
    // The display name is not waited for, but it comes too.
    EXPECT_TRUE(world.RunUntil(
        [&] {
            // Read again on each poll, since the display name may be stored after the sign-in has
            // completed. A new guest's display name is its player id.
            world.store().Read([&](server::StoreReader& r) {
                account = r.FindAccount(server::AccountKey::PlayerId, p.manager()->PlayFabId);
            });
            return account && account->displayName == p.manager()->PlayFabId;
        },
        20));
    // Both record writes landed before the first token for the rooms was asked for.
    const auto token = std::find(order.begin(), order.end(), "/Client/GetRealtimeToken");
    // Without a token request the count below would cover the whole list and say nothing about the
    // order.
    ASSERT_NE(token, order.end());
    EXPECT_EQ(std::count(order.begin(), token, std::string("/Client/UpdateUserData")), 2)
        << "the new account's keys, then its name and login type";
}

TEST(LoginRetryDelayTest, DoublesFromHalfASecondUpToFiveAndHonoursTheServicesBackOff) {
    struct Case {
        int failures;
        std::int64_t retryAfterMs;
        double seconds;
    };
    // The pause is 0.5 s doubled for each further failure and capped at 5: the fourth failure
    // gives 4, the fifth would give 8 and gives 5. Forty failures check that the doubling stays
    // capped at large counts. A back-off of 7000 ms outweighs both the 0.5 s and the cap.
    for (const Case& c : {Case{1, 0, 0.5}, Case{2, 0, 1}, Case{3, 0, 2}, Case{4, 0, 4},
                          Case{5, 0, 5}, Case{40, 0, 5}, Case{1, 7000, 7}})
        EXPECT_DOUBLE_EQ(PlayFabManager::LoginRetryDelay(c.failures, c.retryAfterMs), c.seconds)
            << c.failures << " " << c.retryAfterMs;
}

TEST(EmailExpressionTest, TheRegistrationsExpressionWithoutRegardToCase) {
    struct Case {
        const char* address;
        bool valid;
    };
    // A space is accepted inside a quoted local part but not in a bare one, and a bracketed IP
    // address can stand for the domain. Refused are doubled or trailing dots, a domain without a
    // dot, a missing local part and an empty string.
    for (const Case& c :
         {Case{"ann@example.com", true}, Case{"Ann@Example.com", true},
          Case{"ann.lee+ludo@mail.example.org", true}, Case{"\"ann lee\"@example.com", true},
          Case{"ann@[10.0.0.1]", true}, Case{"ann..lee@example.com", false},
          Case{"ann.@example.com", false}, Case{"ann@example", false}, Case{"@example.com", false},
          Case{"ann example.com", false}, Case{"", false}})
        EXPECT_EQ(PlayFabManager::IsValidEmail(c.address), c.valid) << c.address;
}

TEST_F(LoginScenarioTest, RegistrationEmailLoginAndRecoveryAgainstTheBackEnd) {
    Phone& p = AddPhone("mail");
    const std::string reg = "LoginSplash/IDRegisterDialog/Panel/";
    p.Click("LoginSplash/LoginCanvas/IDLoginButton");
    p.Click(std::string(kEmailDialog) + "/Panel/Register");
    ASSERT_TRUE(p.Shown("LoginSplash/IDRegisterDialog"));
    // Refused before anything is sent.
    struct Bad {
        const char *email, *password, *nickname;
    };
    // Each row spoils one field and keeps the other two good: a domain without a dot, a password
    // of five characters, an empty nickname. The refusal is thus due to that field.
    for (const Bad& b :
         {Bad{"ann@example", "secret1", "Ann"}, Bad{"ann@example.com", "12345", "Ann"},
          Bad{"ann@example.com", "secret1", ""}}) {
        // All three fields are typed anew in each round, so no bad value is left over from the
        // round before.
        Type(p, reg + "Email", b.email);
        Type(p, reg + "Password", b.password);
        Type(p, reg + "Nickname", b.nickname);
        p.Click(reg + "Register");
        EXPECT_EQ(p.TextOf(reg + "Message"), "Invalid input specified") << b.email;
    }
    // The refusals were decided on the device alone.
    EXPECT_EQ(backendRequests, 0);

    Type(p, reg + "Email", "Ann@example.com");
    Type(p, reg + "Password", "first-pass");
    Type(p, reg + "Nickname", "Ann");
    p.Click(reg + "Register");
    ASSERT_TRUE(AwaitSignedIn(p));
    const std::string id = p.manager()->PlayFabId;
    EXPECT_EQ(p.app().prefs().GetString("LoggedType"), "EmailAccount");

    // Switching account forgets everything: the login screen again.
    p.In([&] {
        p.manager()->SignOutAndForget();
        return 0;
    });
    world.RunFor(0.5);
    ASSERT_TRUE(p.Shown(kLoginScreen));
    // With the login type gone there is no stored login to run by itself, which is why the login
    // screen shows and not the splash.
    EXPECT_FALSE(p.app().prefs().HasKey("LoggedType"));

    // Recovery: the mail's code sets a new password; the old one no longer signs in.
    p.Click("LoginSplash/LoginCanvas/IDLoginButton");
    p.Click(std::string(kEmailDialog) + "/Panel/Forgot");
    const std::string rec = "LoginSplash/ForgetPasswordDialog/Panel/";
    Type(p, rec + "Email", "nobody@example.com");
    p.Click(rec + "Send");
    ASSERT_TRUE(world.RunUntil([&] { return !p.TextOf(rec + "Information").empty(); }, 5));
    EXPECT_EQ(p.TextOf(rec + "Information"), "Account with specified email doesn't exist");
    Type(p, rec + "Email", "ann@example.com");
    p.Click(rec + "Send");
    // Waits for the exact text, because a non-empty field could still hold the message about the
    // unknown address.
    ASSERT_TRUE(world.RunUntil(
        [&] {
            return p.TextOf(rec + "Information") == "Email sent to your address. Check your inbox";
        },
        5));
    const std::string code = RecoveryCode("ann@example.com");
    ASSERT_FALSE(code.empty());
    Type(p, rec + "Code", code);
    Type(p, rec + "NewPassword", "second-pass");
    p.Click(rec + "Reset");
    ASSERT_TRUE(world.RunUntil(
        [&] { return p.TextOf(rec + "Information").rfind("Password changed", 0) == 0; }, 5));
    // The code works once.
    p.Click(rec + "Reset");
    ASSERT_TRUE(world.RunUntil(
        [&] { return p.TextOf(rec + "Information") == "The code is wrong or has expired"; }, 5));
    p.Click(rec + "Close");

    p.Click("LoginSplash/LoginCanvas/IDLoginButton");
    const std::string dlg = std::string(kEmailDialog) + "/Panel/";
    // The old password goes first, to prove that the reset replaced it. After the refusal only the
    // password is typed again; the address stays in its field.
    Type(p, dlg + "Email", "ann@example.com");
    Type(p, dlg + "Password", "first-pass");
    p.Click(dlg + "SignIn");
    ASSERT_TRUE(world.RunUntil([&] { return p.Shown(dlg + "InvalidEmailOrPassword"); }, 5));
    Type(p, dlg + "Password", "second-pass");
    p.Click(dlg + "SignIn");
    ASSERT_TRUE(AwaitSignedIn(p));
    // The same id shows that recovery changed the password of the existing account and did not
    // make another.
    EXPECT_EQ(p.manager()->PlayFabId, id);

    // Nothing secret in the device's log or in its stored settings.
    for (const std::string& line : p.LogLines())
        for (const char* secret : {"first-pass", "second-pass", "ann@example.com", code.c_str()})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    // Settings hold values of several types. Those that are not strings are read as empty text and
    // so cannot match.
    for (const auto& [key, value] : p.app().prefs().All()) {
        const std::string text = std::holds_alternative<std::string>(value)
                                     ? std::get<std::string>(value)
                                     : std::string();
        for (const char* secret : {"first-pass", "second-pass", "ann@example.com"})
            EXPECT_EQ(text.find(secret), std::string::npos) << key;
    }
    // The password does stay on the device, but in the credential store, and it is the new one
    // that is kept there.
    auto* store = p.app().Service<services::CredentialStore>();
    EXPECT_EQ(store->Get(services::kPasswordCredential), "second-pass");
}

TEST_F(LoginScenarioTest, AHundredDroppedLinksEachReturnToTheLoginSceneAndSignInAgain) {
    Phone& p = AddPhone("drops");
    p.Click("LoginSplash/LoginCanvas/GuestLoginButton");
    ASSERT_TRUE(AwaitSignedIn(p));
    const std::string id = p.manager()->PlayFabId;
    // The baseline is taken signed in and in the lobby, the same state each round ends in, so the
    // counts can be compared.
    const std::size_t objects = p.app().componentCount();
    for (int round = 0; round < 100; ++round) {
        world.CutOff(*p.device);
        // Waiting for the dialog before restoring the link makes each round a real loss; otherwise
        // the session still counts as signed in and the round would prove nothing.
        ASSERT_TRUE(world.RunUntil([&] { return p.Shown(kLostDialog); }, 30)) << round;
        world.Restore(*p.device);
        ASSERT_TRUE(AwaitSignedIn(p, 30)) << round;
        ASSERT_EQ(p.manager()->PlayFabId, id) << round;
    }
    // The notice is held by the app, not by the scene, so its count lasts through the reloads.
    // Exactly 100 means one ended session for each cut.
    EXPECT_EQ(p.app().Singleton<net::SessionEndNotice>().sessionsEnded, 100);
    // Every round's scene and manager went: nothing piles up.
    EXPECT_LE(p.app().componentCount(), objects + 2);
}

}  // namespace
}  // namespace tumbora::sim::testing

namespace tumbora::sim::testing {
namespace {

// The pause notice: a member whose app goes to the background tells the room; each member only
// notes it, and a notice naming another player than its sender is not taken.
TEST_F(LoginScenarioTest, APausedMembersNoticeReachesTheOthersUnderItsOwnNameOnly) {
    Phone& a = AddPhone("pa");
    Phone& b = AddPhone("pb");
    for (Phone* p : {&a, &b}) {
        p->Click("LoginSplash/LoginCanvas/GuestLoginButton");
        ASSERT_TRUE(AwaitSignedIn(*p));
    }
    // Joined one after the other, so A is already in a room when B looks for one. The rest of the
    // test needs both in the same room, hence the check on the names.
    for (Phone* p : {&a, &b}) {
        p->In([p] {
            p->manager()->JoinRoomAndStartGame();
            return 0;
        });
        ASSERT_TRUE(world.RunUntil([p] { return p->device->rooms().InRoom(); }, 10));
    }
    ASSERT_EQ(a.device->rooms().CurrentRoom()->Name, b.device->rooms().CurrentRoom()->Name);
    const std::string idA = a.manager()->PlayFabId, idB = b.manager()->PlayFabId;
    // Looks through the whole kept log, so a notice once noted stays noted. The false claim must
    // therefore be checked before A really pauses.
    auto noted = [](Phone& p, const std::string& id) {
        for (const auto& line : p.LogLines())
            if (line.find("Player " + id + " paused the game") != std::string::npos) return true;
        return false;
    };
    // B claims that A paused: nobody takes it.
    ASSERT_TRUE(
        b.device->rooms().RaiseEvent(protocol::kProcessPauseGamePlayCode,
                                     protocol::Format(protocol::ProcessPauseGamePlay{true, idA}),
                                     {services::ReceiverGroup::All}, {true}));
    // Gives the event time to arrive at both; without it the two checks below would pass simply
    // for being early.
    world.RunFor(1);
    EXPECT_FALSE(noted(a, idA));
    EXPECT_FALSE(noted(b, idA));

    a.app().SetPaused(true);
    ASSERT_TRUE(world.RunUntil([&] { return noted(b, idA); }, 2));
    // A is resumed and given a second before its own log is read.
    a.app().SetPaused(false);
    world.RunFor(1);
    EXPECT_TRUE(noted(a, idA)) << "the sender runs the call too";
    // B never paused, so A must not have noted its name.
    EXPECT_FALSE(noted(a, idB));
}

}  // namespace
}  // namespace tumbora::sim::testing

namespace tumbora::sim::testing {
namespace {

// The video session's scene-loaded handler: other scenes leave it subscribed, "GameScene" tells
// the session and ends the subscription.
TEST_F(LoginScenarioTest, TheSceneLoadedHandlerWaitsForTheGameSceneOnce) {
    Phone& p = AddPhone("scenes");
    p.In([&] {
        // AddPhone registers only the login scene; the game scene must be known before it is
        // loaded below.
        scenes::RegisterGameScene(p.app());
        p.manager()->SubscribeLevelFinishedLoading();
        p.manager()->SubscribeLevelFinishedLoading();  // once only
        return 0;
    });
    // Two subscriptions leave one listener, so the handler cannot run twice for one scene.
    EXPECT_EQ(p.app().sceneLoaded.ListenerCount(), 1u);
    p.In([&] {
        p.app().LoadScene(scenes::kLoginSceneName);
        return 0;
    });
    // The login scene loads while the handler is subscribed, and the count stays at one: a scene
    // with another name does not use it up.
    world.Step();
    EXPECT_EQ(p.app().sceneLoaded.ListenerCount(), 1u);
    p.In([&] {
        p.app().LoadScene(scenes::kGameSceneName);
        return 0;
    });
    world.Step();
    // The listener has removed itself, so a later scene load no longer reaches it unless the
    // manager subscribes again.
    EXPECT_EQ(p.app().sceneLoaded.ListenerCount(), 0u);
}

}  // namespace
}  // namespace tumbora::sim::testing
