// The guest login, the back-off of every login's retries and the stored login type.
#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "game/StaticStrings.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::net {

using account::MyPlayerData;
using game::GameManager;

namespace {

// Changing this key would make every existing installation look fresh: Login would find no
// identifier under it, make a new one and sign in with that instead of the one its account was
// made with.
constexpr const char* kInstallationIdKey = "unique_identifier";
// The same key names the login type in two places, the player's record and the device's settings.
constexpr const char* kLoggedTypeKey = "LoggedType";

}  // namespace

std::string PlayFabManager::NewInstallationId() {
    unsigned char b[16];
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes at `got` until all 16 bytes are filled. Any other failure throws, so a partly filled
    // identifier is never returned.
    for (std::size_t got = 0; got < sizeof b;) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("getrandom failed: no installation identifier");
        got += static_cast<std::size_t>(n);
    }
    // These two lines fix the GUID's version and variant bits and leave 122 random ones. For
    // example, 0xa7 in b[6] becomes 0x47 and 0xff in b[8] becomes 0xbf, so the third group starts
    // with 4 and the fourth with 8, 9, a or b.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

double PlayFabManager::LoginRetryDelay(int failures, std::int64_t retryAfterMs) {
    return services::RetryPauseSeconds(failures, retryAfterMs);
}

bool PlayFabManager::IsTransientLoginError(const std::string& code) {
    // StoreForSignIn gives up at once on a code outside this list. RetryLogin does not consult it
    // and retries whatever its caller hands over.
    return code == "ServiceUnavailable" || code == "RequestTimeout" ||
           code == "MalformedResponse" || code == "TooManyRequests" || code == "StorageFailure";
}

void PlayFabManager::SetConnectingText(const std::string& text) {
    if (connectingText) connectingText->text = text;
}

void PlayFabManager::RetryLogin(const std::string& what, const std::string& errorCode,
                                std::int64_t retryAfterMs, std::function<void()> attempt) {
    // Counted before the delay is computed, so the first failure asks for LoginRetryDelay(1, ...)
    // and is logged as leading to attempt 2.
    ++loginFailures;
    const double wait = LoginRetryDelay(loginFailures, retryAfterMs);
    app().log().warn("{} failed ({}); trying again in {:.1f} s (attempt {})", what, errorCode, wait,
                     loginFailures + 1);
    char line[96];
    // Rounded up because a wait of 0.5 s would otherwise print as 0 s.
    std::snprintf(line, sizeof line, "Connecting... (no answer yet, trying again in %.0f s)",
                  std::ceil(wait));
    SetConnectingText(line);
    // One retry waits at a time: a new failure never adds a second one.
    CancelInvoke("RetryLogin");
    // The name must stay the same as the cancelled one, or waiting retries would pile up.
    Invoke("RetryLogin", wait, std::move(attempt));
}

// `failures` counts the failed tries before this one. `write` has to call one of its two
// callbacks, since nothing else moves the sign-in on.
void PlayFabManager::StoreForSignIn(const std::string& what, SignInWrite write,
                                    std::function<void()> then, int failures) {
    engine::Ref<PlayFabManager> self(this);
    // `then` is copied into both callbacks because either may be the one to run it. This one does
    // not check that the manager still exists, so `then` must do so itself, as
    // StoreSignInThenJoin's does.
    auto stored = [then] {
        if (then) then();
    };
    auto failed = [self, what, write, then, failures](const services::BackendError& e) {
        if (!self) return;
        // With a limit of 6, a transient error at failures = 4 is tried once more, and one at
        // failures = 5 ends the tries. `then` still runs, so a lost write does not block the
        // sign-in.
        if (!IsTransientLoginError(e.code) || failures + 1 >= kSignInWriteTries) {
            self->app().log().error("{} failed for good ({}); going on without it", what, e.code);
            if (then) then();
            return;
        }
        const double wait = LoginRetryDelay(failures + 1, e.retryAfterMs);
        self->app().log().warn("{} failed ({}); trying again in {:.1f} s", what, e.code, wait);
        // `what` in the name tells the record's pending retry from the display name's, and keeps
        // both clear of the "RetryLogin" timer that RetryLogin cancels.
        self->Invoke("StoreForSignIn " + what, wait, [self, what, write, then, failures] {
            if (self) self->StoreForSignIn(what, write, then, failures + 1);
        });
    };
    write(std::move(stored), std::move(failed));
}

void PlayFabManager::StoreSignInRecord(services::UserDataChanges changes,
                                       std::function<void()> then) {
    // The changes are passed on without being moved out of the closure, because a retry calls the
    // same closure again and needs them intact.
    StoreForSignIn(
        "Storing the account's record",
        [changes = std::move(changes)](std::function<void()> stored,
                                       std::function<void(const services::BackendError&)> failed) {
            GameManager::Instance().myPlayerData.UpdateUserData(changes, std::move(stored),
                                                                std::move(failed));
        },
        std::move(then));
}

void PlayFabManager::StoreDisplayName() {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    // The id is captured now, so PlayFabId must already be set, and retries keep using this
    // account's id. The empty `then` means that nothing waits for the name.
    StoreForSignIn(
        "Setting the display name",
        [backend, id = PlayFabId](std::function<void()> stored,
                                  std::function<void(const services::BackendError&)> failed) {
            backend->UpdateUserTitleDisplayName(
                id, [stored = std::move(stored)](const std::string&) { stored(); },
                [failed = std::move(failed)](const services::BackendError& e) { failed(e); });
        },
        {});
}

// For a new account the initial keys go first and `changes` second, so the name and coins chosen
// by the login are written last. GetPhotonToken follows even when the record's write was given up.
void PlayFabManager::StoreSignInThenJoin(services::UserDataChanges changes, bool newAccount,
                                         bool fb) {
    engine::Ref<PlayFabManager> self(this);
    auto storeRecord = [self, changes = std::move(changes)] {
        if (!self) return;
        self->StoreSignInRecord(changes, [self] {
            if (self) self->GetPhotonToken();
        });
    };
    if (newAccount)
        setInitNewAccountData(fb, std::move(storeRecord));
    else
        storeRecord();
}

void PlayFabManager::Login() {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) {
        app().log().error("Guest login impossible: this device has no back-end service");
        return;
    }
    auto& prefs = app().prefs();
    std::string id = prefs.GetString(kInstallationIdKey);
    if (id.empty()) {
        id = NewInstallationId();
        // Saved before the request goes out, so that a retry or a restart after a lost answer
        // presents the same identifier.
        prefs.SetString(kInstallationIdKey, id);
        prefs.Save();
    }
    SetConnectingText("Connecting...");
    engine::Ref<PlayFabManager> self(this);
    backend->LoginWithCustomID(
        id, true,
        [self, backend](const services::LoginResult& result) {
            if (!self) return;
            PlayFabManager& m = *self;
            m.loginFailures = 0;
            m.showLoadingCanvas();
            m.SetConnectingText("Signed in. Loading your table...");
            // Must come before CheckIfFirstTitleLogin and StoreDisplayName, which use it.
            m.PlayFabId = result.PlayFabId;
            m.app().log().info("Signed in as guest {}{}", result.PlayFabId,
                               result.NewlyCreated ? " (new account)" : "");
            services::UserDataChanges changes;
            if (result.NewlyCreated) {
                std::string name = "Player";
                // Six digits from 0 to 8, for example Player407318. That gives 531441 names, so
                // two guests can share one.
                for (int i = 0; i < 6; ++i)
                    name += char('0' + m.app().random().RangeInclusive(0, 8));
                changes = {{MyPlayerData::PlayerName, name},
                           {MyPlayerData::CoinsKey,
                            std::to_string(game::StaticStrings::initCoinsCountGuest)}};
            } else {
                m.CheckIfFirstTitleLogin(m.PlayFabId, false);
            }
            // Appended after the branch because the new-account case assigns the whole list; for a
            // returning guest this is the only change.
            changes.emplace_back(kLoggedTypeKey, "Guest");
            m.StoreDisplayName();
            m.app().prefs().SetString(kLoggedTypeKey, "Guest");
            m.app().prefs().Save();
            m.StoreSignInThenJoin(std::move(changes), result.NewlyCreated, false);
        },
        [self](const services::BackendError& error) {
            if (!self) return;
            // Each retry runs Login from the top and reads the saved identifier again; there is no
            // limit on the attempts.
            self->RetryLogin("Guest login", error.code, error.retryAfterMs, [self] {
                if (self) self->Login();
            });
        });
}

// The missing TitleFirstLoginKey is what marks a first visit. A failed read writes nothing, so the
// next sign-in of a returning guest checks again.
void PlayFabManager::CheckIfFirstTitleLogin(const std::string& id, bool fb) {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    engine::Ref<PlayFabManager> self(this);
    backend->GetUserData(
        id,
        [self, fb](const services::UserData& data) {
            if (self && !data.count(MyPlayerData::TitleFirstLoginKey))
                self->setInitNewAccountData(fb);
        },
        [log = &app().log()](const services::BackendError& e) {
            log->error("Reading the record for the first title login failed: {}: {}", e.code,
                       e.message);
        });
}

}  // namespace tumbora::net
