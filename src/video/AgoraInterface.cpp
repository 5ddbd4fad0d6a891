/*
 * Runs the voice or video call of a table: it joins the channel, puts partners' pictures on seats
 * and tells the room which uid belongs to the local player. loadEngine comes first, since
 * joinChannel and startLocalVideo do nothing while mRtcEngine is null. The engine's callbacks keep
 * AgoraPlayers, the uids in the channel, and setvideo keeps videoPlaceholders, one record per
 * surface it makes. GameManager's startVideoCall decides between pictures (1) and voice alone (0).
 * Surfaces are found again by object name, the uid in decimal, so removal needs no stored pointer.
 */
#include "video/AgoraInterface.hpp"

#include <algorithm>

#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/protocol/RoomEvents.hpp"
#include "platform/services/RoomClient.hpp"
#include "video/IVideoTable.hpp"

namespace tumbora::video {

using game::GameManager;

namespace {
// Looked up afresh on each call and null when the controller is absent or is no IVideoTable, so
// callers test the result.
IVideoTable* Table() {
    return GameManager::Instance().gameGUIController.As<IVideoTable>();
}
}  // namespace

// The picture is square, like the aspect ratio of 1 that setvideo gives each surface.
services::VideoEncoderConfiguration VideoEncoderSettings() {
    services::VideoEncoderConfiguration c;
    c.width = 120;
    c.height = 120;
    c.frameRate = 10;
    c.minFrameRate = 0;
    c.bitrate = 400;
    c.minBitrate = 0;
    c.orientationMode = services::OrientationMode::Adaptive;
    c.degradationPreference = services::DegradationPreference::MaintainBalanced;
    return c;
}

AgoraInterface::AgoraInterface(engine::Application& app) : app_(app) {}

// The engine may already be gone when a device ends with a session running (its services go
// before its session state), so the session does not touch it here; unloadEngine detaches it.
AgoraInterface::~AgoraInterface() = default;

std::string AgoraInterface::OwnId() const {
    if (auto* room = app_.Service<services::RoomClient>()) return room->NickName();
    return {};
}

// Outside a room the event is dropped with a warning; it is not kept for later.
void AgoraInterface::RaiseNow(std::uint8_t code, const std::string& text) {
    auto* room = app_.Service<services::RoomClient>();
    if (!room || !room->InRoom()) {
        app_.log().warn("video: event {} not sent: not in a room", int(code));
        return;
    }
    room->RaiseEvent(code, text, raiseEventOptions, services::SendOptions{true});
    // Pushes the queued event out at once instead of leaving it to the next regular send.
    room->SendOutgoingCommands();
}

// Surfaces carry a VideoSurface, whose delayed call outlives nothing but the surface itself.
void AgoraInterface::DestroyLater(const std::string& objectName, double seconds) {
    // The search includes inactive objects, so a surface on a hidden panel is removed too.
    engine::GameObject* object = app_.FindIncludingInactive(objectName);
    if (!object) return;
    // Only an object with a VideoSurface can wait, because the delay runs on that component;
    // others go at once, whatever `seconds` says.
    if (auto* surface = object->GetComponent<services::VideoSurface>()) {
        surface->Invoke("DestroySurface", seconds,
                        [&app = app_, ref = engine::Ref<engine::GameObject>(object)] {
                            // The object may have been destroyed by another path during the delay;
                            // the reference is then empty.
                            if (ref) app.Destroy(*ref);
                        });
        return;
    }
    app_.Destroy(*object);
}

void AgoraInterface::loadEngine() {
    if (mRtcEngine) return;
    auto* engine = app_.Service<services::VideoEngine>();
    if (!engine) {
        app_.log().error("video: this device has no video engine");
        return;
    }
    // mRtcEngine is assigned only after this succeeds, so a non-null pointer means an initialized
    // engine in the other methods, and a failed attempt can be repeated.
    if (!engine->Initialize(game::StaticStrings::agoraVideoStreamingAppID())) return;
    mRtcEngine = engine;
    mRtcEngine->SetLogFilter(kVideoLogFilter);
    AgoraPlayers.clear();
    mRtcEngine->SetVideoEncoderConfiguration(VideoEncoderSettings());
}

// The handler is set before the join, so that the confirmation and the first partners reach this
// object. Video is switched on beforehand only when startVideoCall is 1; otherwise the channel is
// joined for voice.
void AgoraInterface::joinChannel(const std::string& channelName, std::uint32_t uid) {
    if (!mRtcEngine) return;
    mRtcEngine->SetEventHandler(this);
    if (GameManager::Instance().startVideoCall == 1) {
        mRtcEngine->EnableVideo();
        mRtcEngine->EnableVideoObserver();
    }
    // The back-end's signed realtime token, the one the room service took from this player.
    services::VideoCredentials credentials;
    // Two fallbacks: the nickname serves when the user id is empty, and the "Token" parameter when
    // the token field is.
    if (auto* room = app_.Service<services::RoomClient>()) {
        credentials.userId =
            room->AuthValues().UserId.empty() ? room->NickName() : room->AuthValues().UserId;
        credentials.token = room->AuthValues().Token;
        if (credentials.token.empty())
            if (auto it = room->AuthValues().Parameters.find("Token");
                it != room->AuthValues().Parameters.end())
                credentials.token = it->second;
    }
    mRtcEngine->JoinChannel(credentials, channelName, uid);
}

// The uids are forgotten even without an engine, because they hold only for the channel being
// left. Surfaces and their records are not touched here; DeleteAllPlaceholders removes those.
void AgoraInterface::leaveChannel() {
    AgoraPlayers.clear();
    if (!mRtcEngine) return;
    mRtcEngine->LeaveChannel();
    if (GameManager::Instance().startVideoCall == 1) mRtcEngine->DisableVideoObserver();
}

void AgoraInterface::unloadEngine() {
    AgoraPlayers.clear();
    if (!mRtcEngine) return;
    // Detached first, so that nothing the engine reports while shutting down reaches this object.
    // With the pointer null again, loadEngine can start over.
    mRtcEngine->SetEventHandler(nullptr);
    mRtcEngine->Destroy();
    mRtcEngine = nullptr;
}

void AgoraInterface::onJoinChannelSuccess(const std::string& /*channelName*/, std::uint32_t uid,
                                          int /*elapsed*/) {
    // A repeated confirmation stops here, so the uid is listed and announced once. The own uid
    // sits in the same list as the partners', which is how startLocalVideo recognizes a confirmed
    // join.
    if (std::find(AgoraPlayers.begin(), AgoraPlayers.end(), uid) != AgoraPlayers.end()) return;
    AgoraPlayers.push_back(uid);
    if (GameManager::Instance().startVideoCall == 1) AnnounceVideo(uid);
}

// Hands the uid to the player record and then to the room. Other seats need the event to match a
// channel uid with a player id.
void AgoraInterface::AnnounceVideo(std::uint32_t uid) {
    if (auto* manager = GameManager::Instance().playfabManager.As<IVideoRecord>())
        manager->UpdateBoughtEmojis(uid);
    RaiseNow(protocol::Code(protocol::EnumPhoton::SendAgoraUids),
             protocol::Format(protocol::SendAgoraUids{OwnId(), uid}));
}

void AgoraInterface::startLocalVideo() {
    if (!mRtcEngine) return;
    // Set before the join is checked below: if the confirmation is still to come,
    // onJoinChannelSuccess finds 1 here and makes the announcement.
    GameManager::Instance().startVideoCall = 1;
    switchedToVideo = true;
    mRtcEngine->EnableVideo();
    mRtcEngine->EnableVideoObserver();
    // Before the join is confirmed the confirmation announces it.
    const std::uint32_t own = mRtcEngine->LocalUid();
    if (own != 0 && std::find(AgoraPlayers.begin(), AgoraPlayers.end(), own) != AgoraPlayers.end())
        AnnounceVideo(own);
}

// Ends the pictures but not the call: the channel is not left and AgoraPlayers stays, so a later
// startLocalVideo can announce the own uid at once.
void AgoraInterface::stopLocalVideo() {
    GameManager& gm = GameManager::Instance();
    gm.startVideoCall = 0;
    switchedToVideo = false;
    if (mRtcEngine) {
        mRtcEngine->DisableVideo();
        mRtcEngine->DisableVideoObserver();
    }
    const std::string own = OwnId();
    // The two keys are built in opposite order: for the id p7 the object is named "0;p7", while
    // the click entry reads "p7;0".
    DestroyLater("0;" + own, 0);
    std::erase(gm.videoPlaceholdersClicked, own + ";0");
    // The records supply the surface names, so they are cleared only after this loop.
    for (const auto& record : videoPlaceholders)
        DestroyLater(std::to_string(record.uid), 0);
    videoPlaceholders.clear();
    // Entries that do not parse are kept; only those naming the own id go.
    if (auto* table = Table())
        std::erase_if(table->VideoUidEntries(), [&](const std::string& e) {
            const auto parsed = protocol::ParseSendAgoraUids(std::string_view(e));
            return parsed && parsed->playerId == own;
        });
    RaiseNow(protocol::Code(protocol::EnumPhoton::SendAgoraUidsClose),
             protocol::Format(protocol::SendAgoraUidsClose{own}));
}

// Takes away the picture alone. The uid remains in AgoraPlayers, since the user is still in the
// channel.
void AgoraInterface::removeVideo(std::uint32_t uid) {
    DestroyLater(std::to_string(uid), 0);
    std::erase_if(videoPlaceholders, [&](const auto& r) { return r.uid == uid; });
}

void AgoraInterface::onUserJoined(std::uint32_t uid, int /*elapsed*/) {
    // The uid is recorded in voice calls as well, before the test for video, so the list stays
    // complete whichever mode is on.
    if (std::find(AgoraPlayers.begin(), AgoraPlayers.end(), uid) != AgoraPlayers.end()) return;
    AgoraPlayers.push_back(uid);
    GameManager& gm = GameManager::Instance();
    if (gm.startVideoCall != 1) return;
    // With two players there is one possible partner, and the remembered place is used directly.
    // With any other number the table has to find the seat for this uid.
    if (gm.ActivePlayersInGameForVideo.size() == 2)
        setvideo(uid, gm.lastVideoCallPlaceholder);
    else if (auto* table = Table())
        table->BindVideoPlaceholder(uid);
}

// The surface is found by its name and not through its record, so the record can go first.
void AgoraInterface::onUserOffline(std::uint32_t uid, services::UserOfflineReason /*reason*/) {
    std::erase(AgoraPlayers, uid);
    std::erase_if(videoPlaceholders, [&](const auto& r) { return r.uid == uid; });
    DestroyLater(std::to_string(uid), 0.01);
}

// Builds the surface for one partner on the panel of seat `place`. A missing table, panel or main
// object ends in a warning, and a uid that already has a record is left as it is.
void AgoraInterface::setvideo(std::uint32_t uid, int place) {
    auto* table = Table();
    auto* panel = table ? table->SeatPanel(place) : nullptr;
    engine::GameObject* parent = panel ? panel->VideoParts().MainObject.get() : nullptr;
    if (!parent) {
        app_.log().warn("video: no seat {} to show video {} on", place, uid);
        return;
    }
    // One surface per user: the call control may bind the same partner twice.
    if (std::any_of(videoPlaceholders.begin(), videoPlaceholders.end(),
                    [&](const auto& r) { return r.uid == uid; }))
        return;
    // The name is the link to the record: uid 42 becomes "42", which DestroyLater and
    // onVideoPlaceholderClick both look for.
    engine::GameObject& surface = app_.CreateObject(std::to_string(uid));
    surface.AddComponent<engine::RawImage>();
    auto& button = surface.AddComponent<engine::Button>();
    // The handler holds a bare `this`, so this object has to outlive the taps on its surfaces.
    button.onClick.AddListener([this, ref = engine::Ref<engine::GameObject>(&surface)] {
        if (ref) onVideoPlaceholderClick(*ref);
    });
    // The parent comes first because the anchored position and the size below are relative to it.
    surface.SetParent(parent);
    auto& t = surface.transform();
    t.rotation = kSurfaceRotation;
    t.anchoredPosition = {0, 0};
    t.localScale = kSurfaceScale;
    t.sizeDelta = SurfaceSizeFor(parent->transform().sizeDelta);
    video::videoPlaceholders record;
    // Read after the surface is attached and placed; earlier it would not be the spot to which
    // zooming out has to return.
    const engine::Vec2 at = surface.WorldPosition();
    record.startPosition = {at.x, at.y, 0};
    record.startScale = t.localScale;
    record.uid = uid;
    videoPlaceholders.push_back(record);
    auto& view = surface.AddComponent<services::VideoSurface>();
    view.SetForUser(uid);
    view.SetEnable(true);
    surface.AddComponent<services::AspectRatioFitter>().aspectRatio = 1;
}

// Each tap flips between the zoomed and the starting place and size of the record whose uid
// matches the surface's name. A surface without a record ignores the tap.
void AgoraInterface::onVideoPlaceholderClick(engine::GameObject& surface) {
    for (auto& record : videoPlaceholders) {
        if (std::to_string(record.uid) != surface.name()) continue;
        record.isZoomed = !record.isZoomed;
        if (record.isZoomed) {
            surface.SetWorldPosition({record.newPosition.x, record.newPosition.y});
            surface.transform().localScale = record.newScale;
        } else {
            surface.SetWorldPosition({record.startPosition.x, record.startPosition.y});
            surface.transform().localScale = record.startScale;
        }
        return;
    }
}

// Removes one player from the call. In a voice call that means leaving the partner list and
// pausing the game's audio; in a video call the id is first translated to a uid through the
// table's entries, and then surface, record and list entry go.
void AgoraInterface::deleteSpecificVideoData(const std::string& id) {
    GameManager& gm = GameManager::Instance();
    if (gm.startVideoCall != 0 && gm.startVideoCall != 1) return;
    auto* table = Table();
    if (table) std::erase(table->CallPartners(), id);
    if (gm.startVideoCall == 0) {
        // The game's own sounds stop under the call; the call's voice is the service's.
        app_.device().SetAudioPaused(true);
        return;
    }
    if (!table) return;
    for (const auto& entry : table->VideoUidEntries()) {
        const auto parsed = protocol::ParseSendAgoraUids(std::string_view(entry));
        if (!parsed || parsed->playerId != id) continue;
        const std::uint32_t uid = parsed->uid;
        const auto it = std::find(AgoraPlayers.begin(), AgoraPlayers.end(), uid);
        // The first entry for this id decides: with uid 0, or one no longer in the channel,
        // nothing is removed and later entries are not tried.
        if (uid == 0 || it == AgoraPlayers.end()) return;
        DestroyLater(std::to_string(uid), 0.1);
        std::erase_if(videoPlaceholders, [&](const auto& r) { return r.uid == uid; });
        // The iterator is still valid, since only videoPlaceholders has changed since the search.
        AgoraPlayers.erase(it);
        return;
    }
}

// Clears the whole call from the table: click entries, partners, surfaces on the seats, records
// and the dialog. The engine is left alone; leaving the channel is leaveChannel's task.
void AgoraInterface::DeleteAllPlaceholders() {
    GameManager& gm = GameManager::Instance();
    const std::string own = OwnId();
    if (!AgoraPlayers.empty()) DestroyLater("0;" + own, 0.1);
    gm.videoPlaceholdersClicked.clear();
    auto* table = Table();
    if (table) {
        auto& entries = table->VideoUidEntries();
        const auto before = entries.size();
        std::erase_if(entries, [&](const std::string& e) {
            const auto parsed = protocol::ParseSendAgoraUids(std::string_view(e));
            return parsed && parsed->playerId == own;
        });
        // The closing event goes out only if an own entry was really removed, so the room hears
        // nothing when no own video was listed.
        if (entries.size() != before)
            RaiseNow(protocol::Code(protocol::EnumPhoton::SendAgoraUidsClose),
                     protocol::Format(protocol::SendAgoraUidsClose{own}));
        table->CallPartners().clear();
    }
    // Walks the seats instead of the records, which also catches surfaces that have no record
    // here.
    for (auto& seat : gm.ActivePlayersInGameForVideo) {
        auto* panel = seat ? seat->GetComponent<IVideoPanel>() : nullptr;
        engine::GameObject* main = panel ? panel->VideoParts().MainObject.get() : nullptr;
        if (!main) continue;
        // Whole surfaces go, not only their pictures: a surface left without one would still
        // take taps.
        for (size_t i = 0; i < main->childCount(); ++i)
            if (main->child(i).GetComponent<services::VideoSurface>()) app_.Destroy(main->child(i));
    }
    videoPlaceholders.clear();
    if (auto* after = Table()) after->ResetVideoDialog();
    // Undoes the pause that deleteSpecificVideoData sets during a voice call.
    app_.device().SetAudioPaused(false);
}

}  // namespace tumbora::video
