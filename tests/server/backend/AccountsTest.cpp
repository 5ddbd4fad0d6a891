/*
 * Checks the back-end's account rules: guest, e-mail and social sign-in, linking, password
 * recovery, display names, rate limits and signed tokens. A test signs a player in, passes the
 * session ticket it got to later calls, and compares the error code of each refusal. Time is the
 * fixture's `now` in milliseconds, moved by hand, so expiry and retry delays need no waiting.
 * Settings take effect through Rebuild, which therefore comes before the calls that depend on
 * them. Some tests build a second core on the same store, to stand for a foreign or a restarted
 * server.
 */
#include "BackendFixture.hpp"
#include "platform/protocol/BackendMessages.hpp"

namespace tumbora::server::testing {
namespace {

using protocol::BackendErrorCode;
using Code = std::optional<BackendErrorCode>;

TEST_F(BackendTest, CustomIdLoginCreatesTheAccountOnceOnlyWhenAsked) {
    // The last field allows creation. This call has to come before the first Guest, while the id
    // is still unknown, to show that a plain login makes no account.
    EXPECT_EQ(CodeOf(Call(protocol::LoginWithCustomIdRequest{{}, "device-1", false})),
              BackendErrorCode::AccountNotFound);
    const auto first = Guest("device-1");
    EXPECT_TRUE(first.newlyCreated);
    EXPECT_TRUE(protocol::IsPlayerId(first.playerId)) << first.playerId;
    const auto again = Guest("device-1");
    EXPECT_FALSE(again.newlyCreated);
    EXPECT_EQ(again.playerId, first.playerId);
    EXPECT_NE(Guest("device-2").playerId, first.playerId);
    // Creation is allowed here, so only the id's form can be the reason: empty, 101 characters
    // long, or holding a control character.
    for (const std::string& bad :
         std::vector<std::string>{"", std::string(101, 'x'), "tab\there"}) {
        EXPECT_EQ(CodeOf(Call(protocol::LoginWithCustomIdRequest{{}, bad, true})),
                  BackendErrorCode::InvalidParams);
    }
}

TEST_F(BackendTest, CallsWithoutAValidTicketAreRefused) {
    const auto login = Guest("device-1");
    const auto other = Guest("device-2");
    const std::string ticket = login.sessionTicket;
    std::string tampered = ticket;
    // Picks a digit that differs from the present one, so the ticket changes whatever its last
    // character was.
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    // Another player's id under this ticket's signature.
    const std::string swapped = other.playerId + ticket.substr(ticket.find('.'));
    BackendSettings otherSecret = TestSettings();
    otherSecret.secret = "a different secret, also long enough";
    // Shares the store and the realtime tokens with the fixture's core and differs in its secret.
    // Its login for device-1 reaches the same account, so the foreign ticket names a real player
    // and fails by its signature.
    BackendCore foreign(otherSecret, store, realtime, nullptr);
    std::string foreignTicket;
    foreign.Handle(BackendCall{{}, {}, now},
                   protocol::LoginWithCustomIdRequest{{}, "device-1", true},
                   [&](auto r) { foreignTicket = r.value().sessionTicket; });

    // Each row breaks one thing: no ticket, no ticket format, a changed signature, an id the
    // signature was not made for, a token of another kind, and another secret.
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"no ticket", ""},
        {"garbage", "not a ticket"},
        {"tampered signature", tampered},
        {"another player's id", swapped},
        {"room token", realtime.Issue(login.playerId)},
        {"other secret", foreignTicket},
    };
    for (const auto& [what, t] : bad) {
        EXPECT_EQ(CodeOf(Call(protocol::GetUserDataRequest{}, t)),
                  BackendErrorCode::NotAuthenticated)
            << what;
    }
    // The untouched ticket still works after the refusals, so they came from the tickets and not
    // from the player or the call.
    EXPECT_TRUE(Call(protocol::GetUserDataRequest{}, ticket));
    // 24 * 3600 * 1000 is 86,400,000 ms. The test moves the clock nowhere else, so the ticket is
    // judged at the very end of its lifetime, where it is already refused.
    now += 24LL * 3600 * 1000;  // the session's lifetime
    EXPECT_EQ(CodeOf(Call(protocol::GetUserDataRequest{}, ticket)),
              BackendErrorCode::NotAuthenticated)
        << "expired";
}

// A caller must not learn from the answer whether an address has an account, so both the code and
// the message have to match. The address is registered and used in three different spellings,
// which also shows that its case does not matter.
TEST_F(BackendTest, WrongPasswordAndUnknownAddressGiveTheSameError) {
    const auto registered =
        Call(protocol::RegisterUserRequest{{}, "Ana@Example.org", "secret1", {}});
    ASSERT_TRUE(registered);
    EXPECT_TRUE(registered.value().newlyCreated);

    const auto wrong =
        Call(protocol::LoginWithEmailAddressRequest{{}, "ana@example.org", "secret2"});
    const auto unknown =
        Call(protocol::LoginWithEmailAddressRequest{{}, "bob@example.org", "secret1"});
    // Asserted rather than expected, because the error() calls below need results that failed.
    ASSERT_FALSE(wrong);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(wrong.error().code, BackendErrorCode::InvalidEmailOrPassword);
    EXPECT_EQ(unknown.error().code, wrong.error().code);
    EXPECT_EQ(unknown.error().message, wrong.error().message);

    const auto right =
        Call(protocol::LoginWithEmailAddressRequest{{}, "ANA@example.org", "secret1"});
    ASSERT_TRUE(right);
    EXPECT_EQ(right.value().playerId, registered.value().playerId);
    EXPECT_FALSE(right.value().newlyCreated);
}

TEST_F(BackendTest, RegistrationRefusesBadOrTakenDetails) {
    // The taken-address and taken-name rows below depend on this account.
    ASSERT_TRUE(Call(protocol::RegisterUserRequest{{}, "ana@example.org", "secret1", "Ana"}));
    struct Case {
        const char* email;
        const char* password;
        const char* name;
        BackendErrorCode code;
    };
    const Case cases[] = {
        {"not-an-address", "secret1", "", BackendErrorCode::InvalidEmailAddress},
        {"two@@example.org", "secret1", "", BackendErrorCode::InvalidEmailAddress},
        {"bob@example", "secret1", "", BackendErrorCode::InvalidEmailAddress},
        {"bob@example.org", "five5", "", BackendErrorCode::InvalidPassword},
        {"ANA@EXAMPLE.ORG", "secret1", "", BackendErrorCode::EmailAddressNotAvailable},
        {"bob@example.org", "secret1", "Ana", BackendErrorCode::NameNotAvailable},
        {"bob@example.org", "secret1", "0123456789ABCDEF", BackendErrorCode::NameNotAvailable},
        {"bob@example.org", "secret1", "a name longer than 25 chars",
         BackendErrorCode::InvalidDisplayName},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CodeOf(Call(protocol::RegisterUserRequest{{}, c.email, c.password, c.name})),
                  c.code)
            << c.email << " / " << c.password << " / " << c.name;
    }
}

// The two ids are checked at different calls: the title at login, the application when a realtime
// token is asked for. That is why the second half needs a login that passed the first check.
TEST_F(BackendTest, TitleAndApplicationIdsAreCheckedWhenConfigured) {
    BackendSettings s = TestSettings();
    s.titleId = "T1234";
    s.applicationId = "rooms-app";
    Rebuild(s);
    EXPECT_EQ(CodeOf(Call(protocol::LoginWithCustomIdRequest{"OTHER", "d", true})),
              BackendErrorCode::InvalidTitleId);
    const auto login = Call(protocol::LoginWithCustomIdRequest{"T1234", "d", true});
    ASSERT_TRUE(login);
    const auto& ticket = login.value().sessionTicket;
    EXPECT_EQ(CodeOf(Call(protocol::GetRealtimeTokenRequest{"other-app"}, ticket)),
              BackendErrorCode::InvalidApplicationId);
    EXPECT_TRUE(Call(protocol::GetRealtimeTokenRequest{"rooms-app"}, ticket));
}

TEST_F(BackendTest, RealtimeTokensVerifyForTheirPlayerUntilTheyExpire) {
    const auto login = Guest("device-1");
    const auto token = Call(protocol::GetRealtimeTokenRequest{}, login.sessionTicket);
    ASSERT_TRUE(token);
    const std::string& t = token.value().token;
    // Looks at the tokens through the verifier interface alone, which takes the player id
    // separately: a token is good only together with the player it was issued to.
    const TokenVerifier& verifier = realtime;
    EXPECT_TRUE(verifier.Verify(login.playerId, t));
    EXPECT_FALSE(verifier.Verify(Guest("device-2").playerId, t));
    EXPECT_FALSE(verifier.Verify(login.playerId, login.sessionTicket))
        << "a session ticket is no room token";
    // One hour in milliseconds. As with the session ticket, the token is refused from the moment
    // its lifetime is reached.
    now += 3'600'000;
    EXPECT_FALSE(verifier.Verify(login.playerId, t));
}

TEST_F(BackendTest, SocialLoginAndLinking) {
    // Each token leads to a social id and a name. One that is not in this map, such as "forged",
    // counts as invalid.
    social.tokens = {{"tok-ana", {"fb-ana", "Ana"}}, {"tok-bob", {"fb-bob", "Bob"}}};
    EXPECT_EQ(CodeOf(Call(protocol::LoginWithSocialRequest{{}, "forged", true})),
              BackendErrorCode::InvalidSocialToken);
    // The token is good but no account has this social id yet, so without leave to create one the
    // answer is AccountNotFound and not a token error.
    EXPECT_EQ(CodeOf(Call(protocol::LoginWithSocialRequest{{}, "tok-ana", false})),
              BackendErrorCode::AccountNotFound);
    const auto ana = Call(protocol::LoginWithSocialRequest{{}, "tok-ana", true});
    ASSERT_TRUE(ana);
    EXPECT_TRUE(ana.value().newlyCreated);
    // Leave to create does not mean a second account: the known social id leads back to the first.
    EXPECT_EQ(Call(protocol::LoginWithSocialRequest{{}, "tok-ana", true}).value().playerId,
              ana.value().playerId);

    // A guest links Ana's social account: refused while Ana's account holds it, moved by a forced
    // link.
    const auto guest = Guest("device-1");
    EXPECT_EQ(
        CodeOf(Call(protocol::LinkSocialAccountRequest{"tok-ana", false}, guest.sessionTicket)),
        BackendErrorCode::LinkedAccountAlreadyClaimed);
    EXPECT_TRUE(Call(protocol::LinkSocialAccountRequest{"tok-ana", true}, guest.sessionTicket));
    // Creation is off, so the login can only succeed by finding the account that now holds the
    // social id: the guest's.
    EXPECT_EQ(Call(protocol::LoginWithSocialRequest{{}, "tok-ana", false}).value().playerId,
              guest.playerId);
    EXPECT_TRUE(Call(protocol::LinkSocialAccountRequest{"tok-ana", false}, guest.sessionTicket))
        << "linking again is fine";
    // The forced flag takes a social account away from another player; it does not replace the
    // link the caller's own account already has.
    EXPECT_EQ(
        CodeOf(Call(protocol::LinkSocialAccountRequest{"tok-bob", true}, guest.sessionTicket)),
        BackendErrorCode::AccountAlreadyLinked);

    // Rebuilt with false, the core has no social login to offer, and says so even for a token that
    // worked before.
    Rebuild(TestSettings(), false);
    EXPECT_EQ(CodeOf(Call(protocol::LoginWithSocialRequest{{}, "tok-ana", true})),
              BackendErrorCode::SocialLoginUnavailable);
}

TEST_F(BackendTest, RecoveryMailGoesToTheOutboxAndItsCodeResetsThePasswordOnce) {
    ASSERT_TRUE(Call(protocol::RegisterUserRequest{{}, "ana@example.org", "secret1", {}}));
    EXPECT_EQ(CodeOf(Call(protocol::SendAccountRecoveryEmailRequest{{}, "nobody@example.org"})),
              BackendErrorCode::AccountNotFound);
    // Asked for with a capital letter; the mail below still goes to the address in lower case.
    ASSERT_TRUE(Call(protocol::SendAccountRecoveryEmailRequest{{}, "Ana@example.org"}));
    const auto mails = core->Outbox(0, 10);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipient, "ana@example.org");
    const auto at = mails[0].body.find("Recovery code: ");
    ASSERT_NE(at, std::string::npos);
    // The label "Recovery code: " is 15 characters long and the code after it 12.
    const std::string code = mails[0].body.substr(at + 15, 12);
    // Whoever reads the database finds neither the code nor its mail in clear.
    const std::string ana =
        Call(protocol::LoginWithEmailAddressRequest{{}, "ana@example.org", "secret1"})
            .value()
            .playerId;
    // Outbox returned the readable text above, while the stored row must not contain it, so this
    // reads the store directly, past the core. The recovery record keeps a hash, which must not
    // contain the code either.
    store.Read([&](StoreReader& r) {
        const auto rows = r.Mails(0, 10);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].body.find(code), std::string::npos);
        EXPECT_EQ(rows[0].body.find("Recovery code"), std::string::npos);
        const auto recovery = r.Recovery(ana);
        ASSERT_TRUE(recovery);
        EXPECT_EQ(recovery->codeHash.find(code), std::string::npos);
    });

    // A wrong code and a right code sent with another address give the same error. Neither attempt
    // uses the code up, as the reset after them still succeeds.
    EXPECT_EQ(
        CodeOf(Call(protocol::ResetPasswordRequest{"ana@example.org", "WRONGCODE234", "newpass1"})),
        BackendErrorCode::InvalidRecoveryCode);
    EXPECT_EQ(CodeOf(Call(protocol::ResetPasswordRequest{"bob@example.org", code, "newpass1"})),
              BackendErrorCode::InvalidRecoveryCode);
    ASSERT_TRUE(Call(protocol::ResetPasswordRequest{"ana@example.org", code, "newpass1"}));
    EXPECT_EQ(CodeOf(Call(protocol::ResetPasswordRequest{"ana@example.org", code, "again123"})),
              BackendErrorCode::InvalidRecoveryCode)
        << "a code works once";
    EXPECT_FALSE(Call(protocol::LoginWithEmailAddressRequest{{}, "ana@example.org", "secret1"}));
    EXPECT_TRUE(Call(protocol::LoginWithEmailAddressRequest{{}, "ana@example.org", "newpass1"}));

    // A code past its lifetime is refused.
    ASSERT_TRUE(Call(protocol::SendAccountRecoveryEmailRequest{{}, "ana@example.org"}));
    // The first mail's id is the starting point, so that the newer mail is read and not the one
    // whose code was already used.
    const auto second = core->Outbox(mails[0].id, 10).at(0).body;
    const std::string late = second.substr(second.find("Recovery code: ") + 15, 12);
    // Moves the clock by one hour, the code's lifetime; a code is refused at the limit itself.
    now += 3'600'000;
    EXPECT_EQ(CodeOf(Call(protocol::ResetPasswordRequest{"ana@example.org", late, "newpass2"})),
              BackendErrorCode::InvalidRecoveryCode);
}

TEST_F(BackendTest, DisplayNamesAreUniqueAndIdShapedNamesBelongToTheirPlayer) {
    const auto ana = Guest("device-1");
    const auto bob = Guest("device-2");
    using R = protocol::UpdateUserTitleDisplayNameRequest;
    // A player may carry the own id as a name. The next two calls show that nobody else may, and
    // that an id-shaped name is refused even when it belongs to no player of this test.
    EXPECT_EQ(Call(R{ana.playerId}, ana.sessionTicket).value().displayName, ana.playerId);
    EXPECT_EQ(CodeOf(Call(R{ana.playerId}, bob.sessionTicket)), BackendErrorCode::NameNotAvailable);
    EXPECT_EQ(CodeOf(Call(R{"0123456789ABCDEF"}, bob.sessionTicket)),
              BackendErrorCode::NameNotAvailable);
    EXPECT_EQ(CodeOf(Call(R{""}, bob.sessionTicket)), BackendErrorCode::InvalidDisplayName);
    EXPECT_TRUE(Call(R{"Bob"}, bob.sessionTicket));
    EXPECT_TRUE(Call(R{"Bob"}, bob.sessionTicket)) << "keeping one's own name";
    // Tried only after Bob has set the name twice, so keeping a name must not have released it.
    EXPECT_EQ(CodeOf(Call(R{"Bob"}, ana.sessionTicket)), BackendErrorCode::NameNotAvailable);
}

TEST_F(BackendTest, RateLimitsPerAddressAndPerPlayerTellWhenToRetry) {
    BackendSettings s = TestSettings();
    // Each pair is a refill rate per second and a burst. With {10, 3} three calls pass at once,
    // and the fourth has to wait for one refill: 1000 / 10 = 100 ms, the retryAfterMs expected
    // below.
    s.perAddress = {10, 3};
    s.perPlayer = {1, 2};
    s.credentialsPerAddress = {1, 1};
    Rebuild(s);
    const std::string a = "10.0.0.1";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Call(protocol::LoginWithCustomIdRequest{{}, "d", true}, {}, a));
    const auto limited = Call(protocol::LoginWithCustomIdRequest{{}, "d", true}, {}, a);
    ASSERT_EQ(CodeOf(limited), BackendErrorCode::TooManyRequests);
    EXPECT_EQ(limited.error().retryAfterMs, 100);
    EXPECT_TRUE(Call(protocol::LoginWithCustomIdRequest{{}, "d", true}, {}, "10.0.0.2"))
        << "other addresses go on";
    // Waits exactly as long as the error said, which must be enough for one more call.
    now += limited.error().retryAfterMs;
    const auto login = Call(protocol::LoginWithCustomIdRequest{{}, "d", true}, {}, a);
    ASSERT_TRUE(login);

    // The player's own limit holds across addresses.
    const auto& ticket = login.value().sessionTicket;
    // Each call comes from a new address, so the limit per address stays out of play. The player's
    // burst of 2 lets two calls through and stops the third.
    EXPECT_TRUE(Call(protocol::GetUserDataRequest{}, ticket, "10.0.1.1"));
    EXPECT_TRUE(Call(protocol::GetUserDataRequest{}, ticket, "10.0.1.2"));
    EXPECT_EQ(CodeOf(Call(protocol::GetUserDataRequest{}, ticket, "10.0.1.3")),
              BackendErrorCode::TooManyRequests);

    // Password checks have their own, tighter limit.
    EXPECT_EQ(CodeOf(Call(protocol::LoginWithEmailAddressRequest{{}, "x@example.org", "secret1"},
                          {}, "10.0.2.1")),
              BackendErrorCode::InvalidEmailOrPassword);
    // This is only the second call from its address, within the general burst of 3, so the refusal
    // comes from the credentials limit with its burst of 1. The failed check before it has
    // counted.
    EXPECT_EQ(CodeOf(Call(protocol::LoginWithEmailAddressRequest{{}, "x@example.org", "secret1"},
                          {}, "10.0.2.1")),
              BackendErrorCode::TooManyRequests);
}

// A token is the id, the expiry time and the signature, joined by dots. The id therefore may be
// neither empty nor contain a dot, or the parts could not be told apart again.
TEST(SignedTokens, RefuseShortSecretsAndIdsTheFormatCannotCarry) {
    EXPECT_THROW(TokenSigner("short", "p"), std::invalid_argument);
    TokenSigner signer(kSecret, "p");
    EXPECT_THROW(signer.Issue("a.b", 10), std::invalid_argument);
    EXPECT_THROW(signer.Issue("", 10), std::invalid_argument);
    const auto token = signer.Issue("ABC", 10);
    // The expiry is exclusive: a token issued until 10 gives back its id at 9 and nothing at 10.
    EXPECT_EQ(signer.Check(token, 9), "ABC");
    EXPECT_EQ(signer.Check(token, 10), std::nullopt);
    EXPECT_EQ(TokenSigner(kSecret, "q").Check(token, 9), std::nullopt) << "purposes do not mix";
    // Missing parts, an expiry that is no number, an expiry raised from 10 to 11 under the old
    // signature, and one character too many. They are checked at time 0, so none of them can fail
    // for being late.
    for (const std::string& bad : std::vector<std::string>{
             "", "ABC", "ABC.10", "ABC.x." + token.substr(token.rfind('.') + 1),
             "ABC.11" + token.substr(token.rfind('.')), token + "0"}) {
        EXPECT_EQ(signer.Check(bad, 0), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace tumbora::server::testing

namespace tumbora::server::testing {
namespace {

// A look-alike of a name made with characters that show nothing is refused outright.
TEST_F(BackendTest, DisplayNamesWithInvisibleCharactersAreRefused) {
    const auto bob = Guest("device-2");
    using R = protocol::UpdateUserTitleDisplayNameRequest;
    // "Bob" is really taken, which makes the expected code telling: the names below must be
    // refused for their characters, not for clashing with this one.
    ASSERT_TRUE(Call(R{"Bob"}, bob.sessionTicket));
    const auto eve = Guest("device-3");
    // The hidden character stands at the start, in the middle or at the end, so trimming the ends
    // would not be enough. With the right-to-left override, the stored "boB" is displayed as
    // "Bob".
    const std::vector<std::pair<const char*, std::string>> invisible = {
        {"zero-width space", "Bo\u200Bb"},
        {"zero-width joiner", "B\u200Dob"},
        {"zero-width non-joiner", "Bob\u200C"},
        {"word joiner", "\u2060Bob"},
        {"right-to-left override", "\u202EboB"},
        {"byte order mark", "Bob\uFEFF"},
        {"soft hyphen", "Bo\u00ADb"},
        {"variation selector", "Bob\uFE0F"},
        {"Hangul filler", "Bob\u3164"},
        {"private use", "Bob\uE000"},
        {"line separator", "Bob\u2028"},
    };
    for (const auto& [what, name] : invisible) {
        SCOPED_TRACE(what);
        EXPECT_EQ(CodeOf(Call(R{name}, eve.sessionTicket)), BackendErrorCode::InvalidDisplayName);
        // Registration is a second way to set a name and has to apply the same rule. The address
        // is the same in each round, so no refused attempt may have created the account.
        EXPECT_EQ(
            CodeOf(Call(protocol::RegisterUserRequest{{}, "eve@example.org", "secret1", name})),
            BackendErrorCode::InvalidDisplayName);
    }
    // The rule must not catch ordinary names: accented letters, Chinese characters and an inner
    // space stay allowed. The same player is renamed each time.
    for (const std::string name : {"Zo\u00EB", "\u674E\u96F7", "Ana Lu", "\u00C5sa"}) {
        EXPECT_TRUE(Call(R{name}, eve.sessionTicket)) << name;
    }
}

// A thief who read a victim's ticket and realtime token keeps neither once the victim resets the
// password; nor does a restarted server accept them again.
TEST_F(BackendTest, APasswordResetRevokesEveryEarlierTicketAndToken) {
    ASSERT_TRUE(Call(protocol::RegisterUserRequest{{}, "ana@example.org", "secret1", {}}));
    const auto stolen =
        Call(protocol::LoginWithEmailAddressRequest{{}, "ana@example.org", "secret1"}).value();
    // A bystander's account, to show that the reset revokes the tickets of one player and not of
    // all.
    const auto other = Guest("device-9");
    const auto token =
        Call(protocol::GetRealtimeTokenRequest{}, stolen.sessionTicket).value().token;
    // The token has to be good before the reset, or the refusal after it would prove nothing.
    ASSERT_TRUE(realtime.Verify(stolen.playerId, token));

    ASSERT_TRUE(Call(protocol::SendAccountRecoveryEmailRequest{{}, "ana@example.org"}));
    const std::string body = core->Outbox(0, 10).at(0).body;
    const std::string code = body.substr(body.find("Recovery code: ") + 15, 12);
    ASSERT_TRUE(Call(protocol::ResetPasswordRequest{"ana@example.org", code, "newpass1"}));

    // The clock has not moved since the login, so the ticket is refused because of the reset and
    // not because of its age.
    EXPECT_EQ(CodeOf(Call(protocol::GetUserDataRequest{}, stolen.sessionTicket)),
              BackendErrorCode::NotAuthenticated);
    EXPECT_EQ(CodeOf(Call(protocol::GetRealtimeTokenRequest{}, stolen.sessionTicket)),
              BackendErrorCode::NotAuthenticated);
    EXPECT_FALSE(realtime.Verify(stolen.playerId, token)) << "the rooms and chat refuse it too";
    EXPECT_TRUE(Call(protocol::GetUserDataRequest{}, other.sessionTicket))
        << "other accounts keep theirs";

    // What the reset's owner gets from now on holds.
    const auto fresh =
        Call(protocol::LoginWithEmailAddressRequest{{}, "ana@example.org", "newpass1"}).value();
    EXPECT_TRUE(Call(protocol::GetUserDataRequest{}, fresh.sessionTicket));
    const auto freshToken =
        Call(protocol::GetRealtimeTokenRequest{}, fresh.sessionTicket).value().token;
    EXPECT_TRUE(realtime.Verify(fresh.playerId, freshToken));

    // A restart reads the generations back from the store.
    RealtimeTokens restarted{kSecret, 3'600'000, [this] { return now; }};
    BackendCore again(TestSettings(), store, restarted, nullptr);
    // Sends the request to the second core instead of the fixture's. The result is empty until the
    // callback has run, so Handle must answer before it returns.
    auto call = [&](const std::string& ticket) {
        std::optional<protocol::BackendResult<protocol::GetRealtimeTokenResult>> out;
        again.Handle(BackendCall{ticket, {}, now}, protocol::GetRealtimeTokenRequest{},
                     [&](auto r) { out.emplace(std::move(r)); });
        return std::move(*out);
    };
    EXPECT_EQ(CodeOf(call(stolen.sessionTicket)), BackendErrorCode::NotAuthenticated);
    // Both directions count: a restart that forgot the reset would accept the old token, and one
    // that miscounted would refuse the fresh one.
    EXPECT_FALSE(restarted.Verify(stolen.playerId, token));
    EXPECT_TRUE(call(fresh.sessionTicket));
    EXPECT_TRUE(restarted.Verify(fresh.playerId, freshToken));
}

// Moving the social login takes away the old account's way in, so sessions opened through it must
// end as well. The guest who took it over keeps the ticket that made the link.
TEST_F(BackendTest, ASocialLoginMovedToAnotherAccountLogsItsOldAccountOut) {
    social.tokens["tok-ana"] = {"fb-ana", "Ana"};
    const auto viaSocial = Call(protocol::LoginWithSocialRequest{{}, "tok-ana", true}).value();
    const auto guest = Guest("device-1");
    ASSERT_TRUE(Call(protocol::LinkSocialAccountRequest{"tok-ana", true}, guest.sessionTicket));
    EXPECT_EQ(CodeOf(Call(protocol::GetUserDataRequest{}, viaSocial.sessionTicket)),
              BackendErrorCode::NotAuthenticated);
    EXPECT_TRUE(Call(protocol::GetUserDataRequest{}, guest.sessionTicket));
    // Creation is off, so this login cannot hide a lost link behind a new account.
    const auto relogin = Call(protocol::LoginWithSocialRequest{{}, "tok-ana", false}).value();
    EXPECT_EQ(relogin.playerId, guest.playerId);
}

// Look-alikes are one name: case variants and compatibility forms (full-width letters, the
// ligature, a composed accent against its decomposed form) of a name that is taken are taken;
// its holder may change it to another form of itself.
TEST_F(BackendTest, LookAlikeDisplayNamesAreTheSameName) {
    const auto ana = Guest("device-1");
    const auto eve = Guest("device-3");
    using R = protocol::UpdateUserTitleDisplayNameRequest;
    ASSERT_TRUE(Call(R{"Zoë Fine"}, ana.sessionTicket));
    // The full-width Z is U+FF3A, the decomposed form is a plain e followed by U+0308, and U+FB01
    // is the single character for "fi". All of them must come down to the same key as "Zoë Fine".
    const std::vector<std::pair<const char*, std::string>> alike = {
        {"lower case", "zoë fine"},
        {"upper case", "ZOË FINE"},
        {"full-width letters", "\uFF3Aoë Fine"},
        {"decomposed accent", "Zoe\u0308 Fine"},
        {"ligature", "Zoë \uFB01ne"},
    };
    for (const auto& [what, name] : alike) {
        SCOPED_TRACE(what);
        // The code is NameNotAvailable, not InvalidDisplayName: these spellings are allowed in
        // themselves and fail only because another player has the name.
        EXPECT_EQ(CodeOf(Call(R{name}, eve.sessionTicket)), BackendErrorCode::NameNotAvailable);
        EXPECT_EQ(
            CodeOf(Call(protocol::RegisterUserRequest{{}, "eve@example.org", "secret1", name})),
            BackendErrorCode::NameNotAvailable);
    }
    EXPECT_TRUE(Call(R{"Zoe Fine"}, eve.sessionTicket)) << "no accent: another name";
    // Names are compared in a common form but kept as typed: the holder gets the capitals back
    // unchanged.
    EXPECT_EQ(Call(R{"ZOË FINE"}, ana.sessionTicket).value().displayName, "ZOË FINE");
    // An id-shaped name in another case is still only its player's.
    std::string lower = ana.playerId;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(CodeOf(Call(R{lower}, eve.sessionTicket)), BackendErrorCode::NameNotAvailable);
    EXPECT_TRUE(Call(R{lower}, ana.sessionTicket));
}

// Names kept from before names had keys get theirs when the back-end starts; of two kept
// look-alikes the first reserves the name and the other keeps its own.
TEST_F(BackendTest, KeptNamesGetTheirKeysAtTheStart) {
    // The write reports its outcome through the callback, and a null exception_ptr means success.
    // Without this flag a failed write would show up only as puzzling results further down.
    bool written = false;
    store.Write(
        [](StoreWriter& w) {
            // Mia and MIA differ only in case and so compete for one key, with Mia first by
            // insertion and by id. Leo has no rival.
            for (const auto& [id, name] :
                 {std::pair{"AAAA000000000001", "Mia"}, std::pair{"AAAA000000000002", "MIA"},
                  std::pair{"AAAA000000000003", "Leo"}}) {
                AccountRecord a;
                a.playerId = id;
                a.customId = std::string("kept-") + id;
                a.displayName = name;  // no key: as kept before
                w.InsertAccount(a);
            }
        },
        [&](std::exception_ptr e) { written = !e; });
    ASSERT_TRUE(written);
    // Starts a new core on the store just filled; giving out the missing keys is part of that
    // start.
    Rebuild(TestSettings());
    std::vector<AccountRecord> left;
    store.Read([&](StoreReader& r) { left = r.AccountsWithoutDisplayKey(10); });
    // The second look-alike must be off this list too, although the name it wanted was taken.
    EXPECT_TRUE(left.empty());
    std::optional<AccountRecord> mia, leo;
    store.Read([&](StoreReader& r) {
        // Looked up by the lower-case key, while the accounts keep their names as written; Leo's
        // is checked below.
        mia = r.FindAccount(AccountKey::DisplayName, "mia");
        leo = r.FindAccount(AccountKey::DisplayName, "leo");
    });
    ASSERT_TRUE(mia && leo);
    EXPECT_EQ(mia->playerId, "AAAA000000000001");
    EXPECT_EQ(leo->displayName, "Leo");
    const auto eve = Guest("device-3");
    using R = protocol::UpdateUserTitleDisplayNameRequest;
    // The keys given at the start have to block new players just like those of names set through a
    // call, in whatever case they are typed.
    EXPECT_EQ(CodeOf(Call(R{"mia"}, eve.sessionTicket)), BackendErrorCode::NameNotAvailable);
    EXPECT_EQ(CodeOf(Call(R{"LEO"}, eve.sessionTicket)), BackendErrorCode::NameNotAvailable);
}

}  // namespace
}  // namespace tumbora::server::testing
