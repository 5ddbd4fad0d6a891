// Audio and video calls between whole devices at a private table: ringing, the invitation on the
// called device, accepting, the channel and the pictures, hanging up, declining, forged call
// events, and a partner who leaves mid-call.
#include <algorithm>

#include "../table/TableFixture.hpp"
#include "account/PhotonChatListener2.hpp"
#include "game/StaticStrings.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/UI.hpp"
#include "platform/services/VideoEngine.hpp"
#include "video/AgoraInterface.hpp"
#include "video/VideoSeatControls.hpp"

namespace tumbora::table::testing {
namespace {

using game::GameManager;
using game::MyGameType;

// Every table exists and holds the master's seat video ids (event 186).
bool SeatIdsArrived(std::vector<sim::TableDevice>& devices) {
    // The table pointer is tested first because a device has none until its table exists. One
    // device without seat ids makes the whole answer false, and an empty device list gives true.
    for (auto& d : devices)
        if (!d.table() || d.table()->AllPlayerFinalUIDs.empty()) return false;
    return true;
}
// The position is looked up on `on`'s own table, so use it only with that same device's panels and
// playerObjects.
int SeatOf(sim::TableDevice& on, const sim::TableDevice& of) {
    return on.table()->GetPlayerPosition(of.id);
}
// Panel's result is dereferenced without a check, so the table must exist and `of` must have a
// seat on it. The reference points into `on`'s scene: a change made through it, such as clearing
// Active, affects that device's panel.
PlayerAvatarController& PanelFor(sim::TableDevice& on, const sim::TableDevice& of) {
    return *on.table()->Panel(SeatOf(on, of));
}
// Neither the table nor the component is checked for null, so callers first wait until the table
// exists, mostly through SeatIdsArrived.
account::PhotonChatListener2& Dialog(sim::TableDevice& d) {
    return *d.table()->invitiationDialogVideo->GetComponent<account::PhotonChatListener2>();
}
// Several devices share this process, so the click runs inside a scope on the application that
// owns the object. False means no object, no Button component or a click the button did not take.
// True does not mean that a call started: the handler may still ignore the click, as it does for a
// seat that no longer plays.
bool Tap(const engine::Ref<engine::GameObject>& object) {
    auto* button = object ? object->GetComponent<engine::Button>() : nullptr;
    if (!button) return false;
    engine::Application::Scope scope(object->app());
    return button->Click();
}
// The sprite name is how the tests read a button's state: "Sprites/call_end_ico" while its call
// runs, "Sprites/video" or "Sprites/volume" when idle. A missing image or sprite gives an empty
// string, so a comparison fails rather than crashes.
std::string Picture(const engine::Ref<engine::GameObject>& button) {
    const auto* image = button->GetComponent<engine::Image>();
    return image && image->sprite ? image->sprite->name : "";
}
// Unlike Picture, this has no null check: the object must carry a Button.
bool Interactable(const engine::Ref<engine::GameObject>& button) {
    return button->GetComponent<engine::Button>()->interactable;
}
// A hidden label reads as empty whatever text it still holds, so one comparison covers both the
// wording and the visibility.
std::string CallingText(PlayerAvatarController& panel) {
    return panel.callingText->activeSelf() ? panel.callingText->GetComponent<engine::Text>()->text
                                           : "";
}
// The seat video user id the master handed out (event 186).
std::uint32_t SeatUid(sim::TableDevice& on, const sim::TableDevice& of) {
    // The answer comes from `on`'s copy of the ids. Asking two devices about the same player
    // therefore compares their copies, as the first test does with uidA.
    return on.table()->getUidFromId(of.id);
}
// The surface object of `uid` on a device, when there is one.
engine::GameObject* Surface(sim::TableDevice& d, const std::string& name) {
    // Remote pictures are named by the partner's uid in decimal, the local preview by "0;" and the
    // player's id. Inactive objects count as present, but one already destroyed counts as absent
    // even if the search still finds it.
    engine::GameObject* o = d.device->app().FindIncludingInactive(name);
    return o && !o->destroyed() ? o : nullptr;
}

// Seats two devices at a private table before each test; A is the first device and B the second.
// Tests that need three seats or a public table use TableTest directly, because this SetUp would
// already have seated its own table.
class VideoCallTest : public TableTest {
  protected:
    void SetUp() override { SeatAndLoad(Table(2, 2, MyGameType::Private, 500)); }

    sim::TableDevice& A() { return tables.devices()[0]; }
    sim::TableDevice& B() { return tables.devices()[1]; }
    // The namespace must be spelled out: inside the class the plain name finds this member, which
    // takes no argument and hides the free function.
    bool SeatIdsArrived() { return testing::SeatIdsArrived(tables.devices()); }
    // GameManager::Instance() is read under As so that it is this device's manager. The result is
    // null when no session runs, which is how tests wait for a call's end. A test that keeps the
    // returned pointer also keeps the session object alive.
    std::shared_ptr<video::AgoraInterface> Session(sim::TableDevice& d) {
        return As(d, [] { return GameManager::Instance().agoraappInstance; });
    }
    std::string RoomName(sim::TableDevice& d) { return d.device->rooms().CurrentRoom()->Name; }
    // Asks the world's video service rather than either device, so it shows who has really joined.
    // The channel is looked up by the name of A's room, so A must still be in a room when this is
    // called.
    std::vector<std::uint32_t> ChannelMembers() {
        return world.video().Members(game::StaticStrings::agoraVideoStreamingAppID(),
                                     RoomName(A()));
    }
    // Any medium other than "video" rings with the audio button. The ASSERT macros return from
    // this helper alone, so after a failure here the calling test still runs on to its own checks.
    void Ring(sim::TableDevice& from, sim::TableDevice& to, const std::string& medium) {
        auto& panel = PanelFor(from, to);
        ASSERT_TRUE(Tap(medium == "video" ? panel.VideoButton : panel.AudioButton));
    }
    // A rings B, B accepts, and both are in the channel.
    void Connect(const std::string& medium) {
        // The order follows the call itself: seat ids first, then the ring, the dialog on B, the
        // acceptance and the joins. Each number is the longest wait in seconds; RunUntil stops as
        // soon as its condition holds.
        ASSERT_TRUE(RunUntil([&] { return SeatIdsArrived(); }, 5));
        Ring(A(), B(), medium);
        ASSERT_TRUE(RunUntil([&] { return Dialog(B()).DialogShown(); }, 2));
        ASSERT_TRUE(Tap(Dialog(B()).acceptButton));
        // Waiting on the service's member list covers both joins at once and works for audio calls
        // too, which have no picture to wait for.
        ASSERT_TRUE(RunUntil([&] { return ChannelMembers().size() == 2; }, 3));
        RunUntil([] { return false; }, 1);  // the callbacks and announcements settle
    }
};

// Follows one call through ringing, acceptance, the connected state on both devices, the zoom and
// the hang-up. With two players each is the other's only partner, so a single hang-up must end
// both sessions.
TEST_F(VideoCallTest, AVideoCallShowsEachOtherAndEndsWhenTheLastPartnerHangsUp) {
    ASSERT_TRUE(RunUntil([&] { return SeatIdsArrived(); }, 5));
    Ring(A(), B(), "video");
    auto& ringing = PanelFor(A(), B());
    // Checked with no step after the tap, so the ringing state has to be set by the tap itself and
    // not by an answer from B. Both buttons are locked meanwhile, which keeps A from ringing
    // twice.
    EXPECT_EQ(CallingText(ringing), "Ringing...");
    EXPECT_FALSE(Interactable(ringing.VideoButton));
    EXPECT_FALSE(Interactable(ringing.AudioButton));

    ASSERT_TRUE(RunUntil([&] { return Dialog(B()).DialogShown(); }, 2));
    EXPECT_FALSE(Dialog(A()).DialogShown()) << "only the called device shows the invitation";
    EXPECT_EQ(Dialog(B()).text->GetComponent<engine::Text>()->text,
              A().device->name() + " want to start video chat with you");
    // The dialog text carries the caller's display name, while friendID carries the player id, the
    // value that seats and events are matched by.
    EXPECT_EQ(Dialog(B()).friendID, A().id);
    EXPECT_EQ(Dialog(B()).chatType, "video");

    ASSERT_TRUE(Tap(Dialog(B()).acceptButton));
    ASSERT_TRUE(RunUntil([&] { return ChannelMembers().size() == 2; }, 3));
    RunUntil([] { return false; }, 1);
    // Both ids are read from A's table; the later comparison with B's table shows that the two
    // devices agree. Zero is ruled out separately, since two missing ids could otherwise pass as
    // equal.
    const std::uint32_t uidA = SeatUid(A(), A()), uidB = SeatUid(A(), B());
    ASSERT_NE(uidA, 0u);
    ASSERT_NE(uidB, 0u);
    EXPECT_NE(uidA, uidB);
    EXPECT_EQ(SeatUid(B(), A()), uidA) << "both devices use the master's table";
    std::vector<std::uint32_t> members = ChannelMembers();
    // The join order is not part of the check, so both sides are put in ascending order. With uidA
    // = 9 and uidB = 4 the expected list is {4, 9}, whoever joined first.
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members, (std::vector<std::uint32_t>{std::min(uidA, uidB), std::max(uidA, uidB)}));
    EXPECT_EQ(A().device->video().Channel(), RoomName(A())) << "the channel is the room";
    EXPECT_EQ(A().device->video().LocalUid(), uidA);
    EXPECT_EQ(B().device->video().LocalUid(), uidB);
    EXPECT_EQ(A().device->video().LogFilter(), video::kVideoLogFilter);
    EXPECT_EQ(B().device->video().EncoderConfiguration().width, 120);
    EXPECT_TRUE(A().device->video().VideoEnabled());

    // Every check runs once from each side. The tuples hold pointers so that the devices
    // themselves are not copied, and ofUid is the partner's id as seen from `on`.
    for (auto [on, of, ofUid] : {std::tuple{&A(), &B(), uidB}, std::tuple{&B(), &A(), uidA}}) {
        SCOPED_TRACE(on->device->name());
        auto& panel = PanelFor(*on, *of);
        // In a video call the video button becomes the hang-up button and the audio button is
        // locked, so a pair cannot start a second call of the other kind on top of this one.
        EXPECT_EQ(Picture(panel.VideoButton), "Sprites/call_end_ico");
        EXPECT_TRUE(Interactable(panel.VideoButton));
        EXPECT_FALSE(Interactable(panel.AudioButton));
        EXPECT_FALSE(panel.VideoButtonMute->activeSelf());
        EXPECT_EQ(CallingText(panel), "");
        // Both devices mark the invitation as taken up, although A alone rang. After a declined
        // call the same field is 0 on both.
        EXPECT_EQ(on->table()->playerObjects[SeatOf(*on, *of)]->videochatInvite, 1);
        // The partner's picture stands on the partner's panel and shows the partner's colour.
        engine::GameObject* remote = Surface(*on, std::to_string(ofUid));
        ASSERT_NE(remote, nullptr);
        // The parent decides where the picture appears, so a surface with the right uid on the
        // wrong seat fails here.
        EXPECT_EQ(remote->parent(), panel.MainObject.get());
        auto* view = remote->GetComponent<services::VideoSurface>();
        EXPECT_EQ(view->ShownUid(), ofUid);
        EXPECT_TRUE(remote->GetComponent<engine::RawImage>()->pixels)
            << "the partner's picture has arrived";
        // The local preview shows the own picture on the own panel.
        engine::GameObject* preview = Surface(*on, "0;" + on->id);
        ASSERT_NE(preview, nullptr);
        // The preview's name begins with 0, yet ShownUid must give the real id this device joined
        // the channel with.
        EXPECT_EQ(preview->GetComponent<services::VideoSurface>()->ShownUid(),
                  on->device->video().LocalUid());
        // Both announced their ids (183) and both know the partners of their call (184).
        EXPECT_EQ(on->table()->PlayersUIDs.size(), 2u);
        // A copy is sorted, so the table's own list keeps its order and the order of arrival is
        // not tested. The list holds player ids, the device's own included.
        auto local = on->table()->PlayersUIDsLocal;
        std::sort(local.begin(), local.end());
        auto expected = std::vector<std::string>{on->id, of->id};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(local, expected);
        // The record stores the channel id as decimal text. An audio call leaves this entry empty,
        // which the audio test checks.
        EXPECT_EQ(Record(*on).at(account::MyPlayerData::EmojiKey),
                  std::to_string(on->device->video().LocalUid()));
    }

    // Tapping the partner's picture enlarges it; a second tap puts it back exactly.
    engine::GameObject* remote = Surface(A(), std::to_string(uidB));
    // Position and scale are both taken before the first tap, because the second tap must bring
    // back exactly these values.
    const engine::Vec2 start = remote->WorldPosition();
    const engine::Vec3 scale = remote->transform().localScale;
    ASSERT_TRUE(Tap(remote));
    EXPECT_EQ(remote->transform().localScale, video::kZoomedScale);
    ASSERT_TRUE(Tap(remote));
    EXPECT_EQ(remote->WorldPosition(), start);
    EXPECT_EQ(remote->transform().localScale, scale);

    // A hangs up: B's panel for A goes idle, pictures go, both sessions end.
    ASSERT_TRUE(Tap(PanelFor(A(), B()).VideoButton));
    // A's session ends through its own tap, B's through the event that follows, so the wait is for
    // both. The half second after it gives the remaining teardown time to finish before the panels
    // are read.
    ASSERT_TRUE(RunUntil([&] { return !Session(A()) && !Session(B()); }, 2));
    RunUntil([] { return false; }, 0.5);
    for (auto [on, of, ofUid] : {std::tuple{&A(), &B(), uidB}, std::tuple{&B(), &A(), uidA}}) {
        SCOPED_TRACE(on->device->name());
        auto& panel = PanelFor(*on, *of);
        EXPECT_EQ(Picture(panel.VideoButton), "Sprites/video");
        // The mute images are the reverse of a running call: active on an idle panel, inactive on
        // the button whose call is connected.
        EXPECT_TRUE(panel.VideoButtonMute->activeSelf());
        EXPECT_TRUE(panel.AudioButtonMute->activeSelf());
        EXPECT_TRUE(Interactable(panel.VideoButton));
        EXPECT_TRUE(Interactable(panel.AudioButton));
        EXPECT_EQ(Surface(*on, std::to_string(ofUid)), nullptr);
        EXPECT_EQ(Surface(*on, "0;" + on->id), nullptr);
        EXPECT_FALSE(on->device->video().Linked()) << "the channel is left";
        EXPECT_FALSE(on->device->video().Initialized()) << "the engine is unloaded";
        EXPECT_TRUE(on->table()->PlayersUIDs.empty()) << "both ids withdrawn (185)";
        EXPECT_TRUE(on->table()->PlayersUIDsLocal.empty());
        // The count goes up with an accepted call, to 1 for the inviter in the three-player test
        // below. It must return to 0, or the next hang-up would be judged against a partner who is
        // already gone.
        EXPECT_EQ(Dialog(*on).count, 0);
    }
    // Hanging up ends the call but not the game: A is still in the room, so its name can still be
    // used to look up the channel.
    EXPECT_TRUE(ChannelMembers().empty());
}

// Calls the session's callbacks by hand on a connected call, to show that repeated or unmatched
// reports change neither the user list nor the surfaces.
TEST_F(VideoCallTest, TheSessionCountsEachUserOnceAndDropsOnlyWhatItShould) {
    Connect("video");
    auto session = Session(A());
    ASSERT_TRUE(session);
    const std::uint32_t own = A().device->video().LocalUid(), uidB = SeatUid(A(), B());
    // This is a copy, so it still holds the state from before the callbacks when the two lists are
    // compared.
    const auto players = session->AgoraPlayers;
    EXPECT_EQ(players.size(), 2u);
    As(A(), [&] {
        session->onUserJoined(own, 0);  // the own id again, as the service may report it
        session->onJoinChannelSuccess(RoomName(A()), own, 0);
        session->deleteSpecificVideoData("nobody");  // no PlayersUIDs entry: nothing goes
        return 0;
    });
    // One step lets work that the callbacks may have put off until the next frame take place
    // before the state is compared.
    Step();
    EXPECT_EQ(session->AgoraPlayers, players);
    // There are two users in AgoraPlayers but one placeholder: the own id is counted as a user
    // without getting a remote surface.
    EXPECT_EQ(session->videoPlaceholders.size(), 1u);
    EXPECT_NE(Surface(A(), std::to_string(uidB)), nullptr);
    EXPECT_EQ(Surface(A(), std::to_string(own)), nullptr) << "no surface for the own id";

    // The local preview zooms and comes back like the remote pictures.
    engine::GameObject* preview = Surface(A(), "0;" + A().id);
    // The starting position is measured, but the scale is checked against the constant every
    // surface is expected to begin with. Enlarged, the preview moves to the origin with scale (1,
    // 2.1, 1).
    const engine::Vec2 start = preview->WorldPosition();
    ASSERT_TRUE(Tap(preview));
    EXPECT_EQ(preview->WorldPosition(), (engine::Vec2{0, 0}));
    EXPECT_EQ(preview->transform().localScale, (engine::Vec3{1, 2.1f, 1}));
    ASSERT_TRUE(Tap(preview));
    EXPECT_EQ(preview->WorldPosition(), start);
    EXPECT_EQ(preview->transform().localScale, video::kSurfaceScale);

    // B leaves the channel without hanging up (its link is cut): A's picture of B goes.
    world.CutOff(*B().device);
    ASSERT_TRUE(RunUntil([&] { return Surface(A(), std::to_string(uidB)) == nullptr; }, 15));
    // The own id stays in the list: losing the partner does not by itself remove A from its
    // session.
    EXPECT_EQ(session->AgoraPlayers, std::vector<std::uint32_t>{own});
}

TEST_F(VideoCallTest, NoSessionStartsWithoutCameraPermission) {
    ASSERT_TRUE(RunUntil([&] { return SeatIdsArrived(); }, 5));
    // Taken away before the ring, so the test shows where the call stops: B still gets the
    // invitation and can accept it, but no session starts.
    B().device->app().device().SetPermission("Camera", false);
    Ring(A(), B(), "video");
    ASSERT_TRUE(RunUntil([&] { return Dialog(B()).DialogShown(); }, 2));
    ASSERT_TRUE(Tap(Dialog(B()).acceptButton));
    // An absence has no condition to wait for, so the test runs a fixed two seconds, long enough
    // for a session that wrongly started to show.
    RunUntil([] { return false; }, 2);
    EXPECT_FALSE(Session(B()));
    EXPECT_FALSE(B().device->video().Linked());
    const auto& asked = B().device->app().device().permissionRequests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "Camera"), asked.end())
        << "the permission is asked for";
    // The call stays marked on the screen, as the inviter's device goes on alone.
    EXPECT_EQ(Picture(PanelFor(B(), A()).VideoButton), "Sprites/call_end_ico");
}

// Uses the same channel and the same acceptance as a video call; the checks cover what has to
// differ, such as the button roles, the missing surfaces and the missing video ids.
TEST_F(VideoCallTest, AnAudioCallJoinsTheChannelWithoutVideo) {
    Connect("audio");
    for (auto [on, of] : {std::pair{&A(), &B()}, std::pair{&B(), &A()}}) {
        SCOPED_TRACE(on->device->name());
        auto& panel = PanelFor(*on, *of);
        EXPECT_EQ(Picture(panel.AudioButton), "Sprites/call_end_ico");
        EXPECT_EQ(Picture(panel.VideoButton), "Sprites/video");
        // The lock works the other way round here: the audio button hangs up and the panel's video
        // button is disabled.
        EXPECT_FALSE(Interactable(panel.VideoButton));
        EXPECT_FALSE(panel.AudioButtonMute->activeSelf());
        EXPECT_TRUE(on->device->video().Linked());
        EXPECT_FALSE(on->device->video().VideoEnabled());
        EXPECT_EQ(Surface(*on, std::to_string(SeatUid(*on, *of))), nullptr) << "no remote picture";
        EXPECT_EQ(Surface(*on, "0;" + on->id), nullptr) << "no preview";
        EXPECT_TRUE(on->table()->PlayersUIDs.empty()) << "no video id announced";
        EXPECT_EQ(Record(*on).at(account::MyPlayerData::EmojiKey), "")
            << "nothing written to the record";
        // Partners are tracked for audio calls too, and both players appear here. PlayersUIDs
        // stays empty because it holds announced video ids.
        EXPECT_EQ(on->table()->PlayersUIDsLocal.size(), 2u);
    }
    // B hangs up the audio call: both sessions end.
    ASSERT_TRUE(Tap(PanelFor(B(), A()).AudioButton));
    ASSERT_TRUE(RunUntil([&] { return !Session(A()) && !Session(B()); }, 2));
    EXPECT_EQ(Picture(PanelFor(A(), B()).AudioButton), "Sprites/volume");
    // The devices' sessions may be gone a little before the service has dropped both members, so
    // this gets a wait of its own.
    EXPECT_TRUE(RunUntil([&] { return ChannelMembers().empty(); }, 1)) << "both left the channel";
}

TEST_F(VideoCallTest, ADeclinedCallShowsRejectedForFiveSeconds) {
    ASSERT_TRUE(RunUntil([&] { return SeatIdsArrived(); }, 5));
    Ring(A(), B(), "video");
    ASSERT_TRUE(RunUntil([&] { return Dialog(B()).DialogShown(); }, 2));
    ASSERT_TRUE(Tap(Dialog(B()).rejectButton));
    ASSERT_TRUE(RunUntil([&] { return CallingText(PanelFor(A(), B())) == "Rejected"; }, 2));
    // Measured from the moment A first shows the text. The two later checks sit 0.2 seconds either
    // side of the five-second mark: if the text appears at 12.0, it must still stand at 16.8 and
    // be gone by 17.2.
    const double shownAt = world.Now();
    for (auto [on, of] : {std::pair{&A(), &B()}, std::pair{&B(), &A()}}) {
        SCOPED_TRACE(on->device->name());
        auto& panel = PanelFor(*on, *of);
        EXPECT_EQ(CallingText(panel), "Rejected");
        EXPECT_EQ(panel.callingText->GetComponent<engine::Text>()->color,
                  engine::Color::Hex(0xFF0000));
        EXPECT_TRUE(Interactable(panel.VideoButton));
        EXPECT_TRUE(Interactable(panel.AudioButton));
        EXPECT_TRUE(panel.VideoButtonMute->activeSelf());
        EXPECT_EQ(on->table()->playerObjects[SeatOf(*on, *of)]->videochatInvite, 0);
    }
    // Fails only if the dialog is shown and its animation is playing at the same time; either one
    // alone is accepted.
    EXPECT_FALSE(Dialog(B()).DialogShown() &&
                 Dialog(B()).animator->IsPlaying(account::kAddFriendAnimation));
    EXPECT_FALSE(Session(A()));
    EXPECT_FALSE(Session(B()));
    RunUntil([&] { return world.Now() >= shownAt + 4.8; }, 5);
    EXPECT_EQ(CallingText(PanelFor(A(), B())), "Rejected") << "still shown before 5 s";
    RunUntil([&] { return world.Now() >= shownAt + 5.2; }, 1);
    EXPECT_EQ(CallingText(PanelFor(A(), B())), "") << "hidden 5 s later";
    EXPECT_TRUE(ChannelMembers().empty());
}

// The first field of each event names B, but A is the one raising it. A receiver has to compare
// that field with the event's actual sender and drop the event when they differ.
TEST_F(VideoCallTest, ForgedCallEventsNamingAnotherSenderChangeNothing) {
    ASSERT_TRUE(RunUntil([&] { return SeatIdsArrived(); }, 5));
    // A raises events that claim to come from B: an invitation to A, B's acceptance of a call
    // from A, B's id exchange and B's hang-up.
    const std::vector<std::pair<std::uint8_t, std::string>> forged = {
        {181, B().id + ";" + B().device->name() + ";" + A().id + ";video;0"},
        {181, B().id + ";;" + A().id + ";startGame;video"},
        {184, B().id + ";;" + A().id + ";startGame;video"},
        {182, B().id + ";x;" + A().id + ";audio;0"},
    };
    for (const auto& [code, text] : forged)
        As(A(), [&] {
            // Sent to all receivers, A included. That matters because the forged invitation is
            // addressed to A itself and would open A's own dialog.
            return A().device->rooms().RaiseEvent(
                code, text, services::RaiseEventOptions{services::ReceiverGroup::All},
                services::SendOptions{});
        });
    // A genuine invitation is given two seconds to appear in the other tests, so the forged ones
    // get the same time before their absence is checked.
    RunUntil([] { return false; }, 2);
    for (auto [on, of] : {std::pair{&A(), &B()}, std::pair{&B(), &A()}}) {
        SCOPED_TRACE(on->device->name());
        EXPECT_FALSE(Dialog(*on).DialogShown());
        EXPECT_FALSE(Session(*on));
        EXPECT_TRUE(on->table()->PlayersUIDsLocal.empty());
        EXPECT_EQ(Picture(PanelFor(*on, *of).VideoButton), "Sprites/video");
        EXPECT_EQ(on->table()->playerObjects[SeatOf(*on, *of)]->videochatInvite, 0);
    }
    EXPECT_TRUE(ChannelMembers().empty());
    // The same invitation from its real sender opens the dialog: the check is on the sender only.
    As(B(), [&] {
        // Reuses the first forged text unchanged. Since the sender is now the sole difference, the
        // dialog opening shows that the earlier silence was not caused by a malformed event.
        return B().device->rooms().RaiseEvent(
            181, forged[0].second, services::RaiseEventOptions{services::ReceiverGroup::All}, {});
    });
    EXPECT_TRUE(RunUntil([&] { return Dialog(A()).DialogShown(); }, 2));
}

TEST_F(VideoCallTest, ButtonsOfASeatThatNoLongerPlaysDoNothing) {
    ASSERT_TRUE(RunUntil([&] { return SeatIdsArrived(); }, 5));
    // Cleared on A's panel for B alone. The button object still takes the click, so Ring succeeds
    // and it is the handler that has to stop the call.
    PanelFor(A(), B()).Active = false;
    Ring(A(), B(), "video");
    RunUntil([] { return false; }, 1);
    EXPECT_FALSE(Dialog(B()).DialogShown());
    EXPECT_EQ(CallingText(PanelFor(A(), B())), "");
}

TEST_F(TableTest, CallButtonsDoNothingAtAPublicTable) {
    SeatAndLoad(Table(2, 2, MyGameType::TwoPlayer, 500));
    auto& d = tables.devices();
    ASSERT_TRUE(
        RunUntil([&] { return d[0].table() && d[1].table() && d[1].table()->AllPlayersReady; }, 5));
    auto& panel = *d[0].table()->Panel(d[0].table()->GetPlayerPosition(d[1].id));
    // Not even shown: a button that does nothing would only puzzle the player.
    EXPECT_FALSE(panel.VideoButton->activeInHierarchy());
    EXPECT_FALSE(panel.AudioButton->activeInHierarchy());
    {
        engine::Application::Scope scope(d[0].device->app());
        // The handlers are called directly because the buttons are hidden here. This checks that
        // the table itself refuses the call and does not rely on the hidden buttons.
        d[0].table()->VideoButtonClick(d[1].id, 2);
        d[0].table()->AudioButtonClick(d[1].id);
    }
    RunUntil([] { return false; }, 1);
    auto* dialog =
        d[1].table()->invitiationDialogVideo->GetComponent<account::PhotonChatListener2>();
    EXPECT_FALSE(dialog->DialogShown());
    EXPECT_FALSE(panel.callingText->activeSelf());
}

// Three humans: A calls B; C takes no part. B leaves the room mid-call: A's picture of B and
// its session go, and C, whose table goes on, saw nothing of the call.
TEST_F(TableTest, ASeatThatLeavesMidCallTearsItsVideoDown) {
    SeatAndLoad(Table(3, 3, MyGameType::Private, 500));
    auto& d = tables.devices();
    sim::TableDevice &a = d[0], &b = d[1], &c = d[2];
    ASSERT_TRUE(RunUntil([&] { return SeatIdsArrived(d); }, 5));
    auto session = [&](sim::TableDevice& on) {
        return As(on, [] { return GameManager::Instance().agoraappInstance; });
    };
    {
        engine::Application::Scope scope(a.device->app());
        ASSERT_TRUE(PanelFor(a, b).VideoButton->GetComponent<engine::Button>()->Click());
    }
    ASSERT_TRUE(RunUntil([&] { return Dialog(b).DialogShown(); }, 2));
    EXPECT_FALSE(Dialog(c).DialogShown());
    {
        engine::Application::Scope scope(b.device->app());
        ASSERT_TRUE(Dialog(b).acceptButton->GetComponent<engine::Button>()->Click());
    }
    const std::uint32_t uidB = a.table()->getUidFromId(b.id);
    // The surface is looked up afresh at each call; a pointer kept from before B's departure could
    // refer to a destroyed object.
    auto remoteOnA = [&] {
        engine::GameObject* o = a.device->app().FindIncludingInactive(std::to_string(uidB));
        return o && !o->destroyed() ? o : nullptr;
    };
    // At more than two seats the picture is bound to the awaited partner's seat.
    ASSERT_TRUE(RunUntil([&] { return remoteOnA() != nullptr; }, 3));
    EXPECT_EQ(remoteOnA()->parent(), PanelFor(a, b).MainObject.get());
    EXPECT_FALSE(session(c));

    As(b, [&] { b.table()->LeaveGame(false); });
    // The seat turning inactive is the first sign on A that B has left. The half second after it
    // leaves time for the picture and the session to follow.
    ASSERT_TRUE(RunUntil([&] { return !PanelFor(a, b).Active; }, 3));
    RunUntil([] { return false; }, 0.5);
    EXPECT_EQ(remoteOnA(), nullptr);
    EXPECT_FALSE(session(a)) << "B was A's last partner";
    EXPECT_FALSE(a.device->video().Linked());
    EXPECT_EQ(PanelFor(a, b).VideoButton->GetComponent<engine::Image>()->sprite->name,
              "Sprites/video");
    // Two of the three players remain, so B's departure must end the call without ending the game.
    EXPECT_FALSE(a.table()->FinishWindowActive) << "A and C play on";
    EXPECT_TRUE(world.video()
                    .Members(game::StaticStrings::agoraVideoStreamingAppID(),
                             a.device->rooms().CurrentRoom()->Name)
                    .empty());
}

// The pictures-instead-of-avatars controls and the tap-to-enlarge pictures of a private table.
TEST_F(VideoCallTest, TheVideoButtonShowsPicturesInsteadOfAvatarsOnEverySeat) {
    // No call is made in this test: plain child objects with a VideoSurface stand in for the
    // pictures, so the swap between avatar and picture is checked by itself.
    ASSERT_TRUE(RunUntil([&] { return SeatIdsArrived(); }, 5));
    engine::Application& app = A().device->app();
    auto* chat =
        app.FindIncludingInactive("VideoChatButton")->GetComponent<video::VideoChatController>();
    // Every seat has a picture (as a running call gives it): the pictures take the avatars' place.
    for (int slot = 0; slot < 4; ++slot)
        A().table()
            ->Players[slot]
            ->GetComponent<PlayerAvatarController>()
            ->MainObject->CreateChild("picture")
            .AddComponent<services::VideoSurface>();
    ASSERT_TRUE(Tap(app.FindIncludingInactive("VideoChatButton")));
    EXPECT_EQ(chat->label->GetComponent<engine::Text>()->text, "Disable Video");
    for (int slot = 0; slot < 4; ++slot) {
        auto* panel = A().table()->Players[slot]->GetComponent<PlayerAvatarController>();
        // Only two of the four seats are taken. A box cannot be active in the hierarchy under an
        // inactive seat, so those seats pass by the second condition, while the avatar and mask
        // checks read activeSelf and hold for empty seats as well.
        EXPECT_TRUE(panel->VideoBox->activeInHierarchy() ||
                    !A().table()->Players[slot]->activeSelf())
            << slot;
        EXPECT_FALSE(panel->Avatar->activeSelf()) << slot;
        EXPECT_FALSE(panel->Mask->activeSelf()) << slot;
    }
    EXPECT_TRUE(As(A(), [] { return GameManager::Instance().isVideoLoaded; }));
    ASSERT_TRUE(Tap(app.FindIncludingInactive("VideoChatButton")));
    EXPECT_EQ(chat->label->GetComponent<engine::Text>()->text, "Enable Video");
    auto* own = A().table()->Players[0]->GetComponent<PlayerAvatarController>();
    EXPECT_TRUE(own->Avatar->activeSelf());
    EXPECT_FALSE(own->VideoBox->activeInHierarchy());

    // An opponent's video box: a tap enlarges it, a second one puts it back exactly.
    auto* panel = PanelFor(A(), B()).VideoBox.get();
    auto* zoom = panel->GetComponent<video::TapToEnlarge>();
    ASSERT_NE(zoom, nullptr);
    // The second tap on the button has hidden the boxes again, so the parent and the box are
    // switched on by hand before the zoom can be tried.
    PanelFor(A(), B()).VideoUI->SetActive(true);
    panel->SetActive(true);
    Step();  // the component starts and takes its place
    const engine::Vec2 start = panel->WorldPosition();
    ASSERT_TRUE(Tap(panel));
    EXPECT_TRUE(zoom->enlarged());
    EXPECT_EQ(panel->transform().localScale, (engine::Vec3{1, 2.1f, 1}));
    ASSERT_TRUE(Tap(panel));
    EXPECT_EQ(panel->WorldPosition(), start);
    EXPECT_EQ(panel->transform().localScale, (engine::Vec3{1, 1, 1}));
}

TEST_F(TableTest, TheVideoControlsTouchOnlyTheLocalPanelAtAPublicTable) {
    SeatAndLoad(Table(2, 2, MyGameType::TwoPlayer, 500));
    auto& d = tables.devices()[0];
    ASSERT_TRUE(RunUntil([&] { return d.table() != nullptr; }, 2));
    engine::Application::Scope scope(d.device->app());
    EXPECT_FALSE(d.device->app().FindIncludingInactive("VideoChatButton")->activeSelf())
        << "no button at public tables";
    auto* toggle = d.device->app()
                       .FindIncludingInactive("VideoControls")
                       ->GetComponent<video::ToggleVideoOnOff>();
    // No picture yet: every seat keeps its avatar rather than an empty box.
    toggle->changeVal(true);
    for (int slot = 0; slot < 4; ++slot) {
        auto* panel = d.table()->Players[slot]->GetComponent<PlayerAvatarController>();
        EXPECT_TRUE(panel->Avatar->activeSelf()) << slot;
        EXPECT_FALSE(panel->VideoBox->activeInHierarchy()) << slot;
    }
    // The local camera's picture on the local panel: now that one shows it instead.
    auto* local = d.table()->Players[0]->GetComponent<PlayerAvatarController>();
    local->MainObject->CreateChild("camera").AddComponent<services::VideoSurface>();
    // The call is repeated because the surface was added after the first one. The same argument
    // now gives a different result for the one seat that has a picture.
    toggle->changeVal(true);
    for (int slot = 0; slot < 4; ++slot) {
        auto* panel = d.table()->Players[slot]->GetComponent<PlayerAvatarController>();
        // For slot 0 the avatar is expected off, for slots 1 to 3 on. The box check also asks
        // whether the seat is active in the hierarchy, because a box under a hidden seat never
        // counts as shown.
        EXPECT_EQ(panel->Avatar->activeSelf(), slot != 0) << slot;
        EXPECT_EQ(panel->VideoBox->activeInHierarchy(),
                  slot == 0 && d.table()->Players[slot]->activeInHierarchy())
            << slot;
    }
}

// Three humans: A calls B, then C calls A. A's second accepted call shows C's picture on C's
// panel beside B's; when B hangs up, A's session goes on with C until C hangs up too.
TEST_F(TableTest, ASecondCallJoinsTheRunningSessionAndOutlivesTheFirst) {
    SeatAndLoad(Table(3, 3, MyGameType::Private, 500));
    auto& d = tables.devices();
    sim::TableDevice &a = d[0], &b = d[1], &c = d[2];
    ASSERT_TRUE(RunUntil([&] { return SeatIdsArrived(d); }, 5));
    auto surface = [](sim::TableDevice& on, std::uint32_t uid) {
        return Surface(on, std::to_string(uid));
    };
    auto session = [&](sim::TableDevice& on) {
        return As(on, [] { return GameManager::Instance().agoraappInstance; });
    };
    // Both ids come from A's table, and A's and C's surfaces are looked up by them; the ids are
    // the same on every device because the master hands them out.
    const std::uint32_t uidB = a.table()->getUidFromId(b.id), uidC = a.table()->getUidFromId(c.id);

    ASSERT_TRUE(Tap(PanelFor(a, b).VideoButton));
    ASSERT_TRUE(RunUntil([&] { return Dialog(b).DialogShown(); }, 2));
    ASSERT_TRUE(Tap(Dialog(b).acceptButton));
    ASSERT_TRUE(RunUntil([&] { return surface(a, uidB) != nullptr; }, 3));
    EXPECT_EQ(Dialog(a).count, 1) << "the inviter counts the accepted call";

    // The direction is reversed on purpose: A was the inviter in the first call and is the invited
    // one here, so its running session has to take in a partner it did not ring.
    ASSERT_TRUE(Tap(PanelFor(c, a).VideoButton));
    ASSERT_TRUE(RunUntil([&] { return Dialog(a).DialogShown(); }, 2));
    EXPECT_EQ(Dialog(a).agorastartedlocal, 1) << "A already runs a session";
    ASSERT_TRUE(Tap(Dialog(a).acceptButton));
    // Both ends are awaited, since C has to start a session while A only adds a partner to the one
    // it has.
    ASSERT_TRUE(RunUntil(
        [&] { return surface(a, uidC) != nullptr && surface(c, a.table()->getUidFromId(a.id)); },
        3));
    RunUntil([] { return false; }, 1);
    EXPECT_EQ(surface(a, uidC)->parent(), PanelFor(a, c).MainObject.get());
    EXPECT_EQ(surface(a, uidB)->parent(), PanelFor(a, b).MainObject.get());
    EXPECT_EQ(PanelFor(a, c).VideoButton->GetComponent<engine::Image>()->sprite->name,
              "Sprites/call_end_ico");
    EXPECT_EQ(PanelFor(c, a).VideoButton->GetComponent<engine::Image>()->sprite->name,
              "Sprites/call_end_ico");
    // A, B and C: the list covers the partners of both calls and A itself, not one call at a time.
    EXPECT_EQ(a.table()->PlayersUIDsLocal.size(), 3u);
    EXPECT_EQ(surface(c, uidB), nullptr)
        << "C is in no call with B: B's video is not put on A's seat";

    ASSERT_TRUE(Tap(PanelFor(b, a).VideoButton));  // B hangs up
    ASSERT_TRUE(RunUntil([&] { return !session(b); }, 2));
    RunUntil([] { return false; }, 0.5);
    // B's session ended with its only call, but A's must outlast it. Ending A's here would cut off
    // C, who hung up nothing.
    EXPECT_TRUE(session(a)) << "C is still in A's call";
    EXPECT_EQ(surface(a, uidB), nullptr);
    EXPECT_NE(surface(a, uidC), nullptr);
    EXPECT_EQ(PanelFor(a, b).VideoButton->GetComponent<engine::Image>()->sprite->name,
              "Sprites/video");

    ASSERT_TRUE(Tap(PanelFor(a, c).VideoButton));  // A hangs up on C, its last partner
    ASSERT_TRUE(RunUntil([&] { return !session(a) && !session(c); }, 2));
    EXPECT_EQ(surface(a, uidC), nullptr);
}

// Three humans: A's audio call with B turns to video; C, in no call, is asked nothing and shows
// nothing. The switched call hangs up with the audio button it began with, and both sessions go.
TEST_F(TableTest, AnAudioCallTurnedToVideoConcernsOnlyItsPartnersAndHangsUpAsAudio) {
    SeatAndLoad(Table(3, 3, MyGameType::Private, 500));
    auto& d = tables.devices();
    sim::TableDevice &a = d[0], &b = d[1], &c = d[2];
    ASSERT_TRUE(RunUntil([&] { return SeatIdsArrived(d); }, 5));
    auto session = [&](sim::TableDevice& on) {
        return As(on, [] { return GameManager::Instance().agoraappInstance; });
    };
    auto toggle = [](sim::TableDevice& on) {
        // Tap takes a Ref while the search returns a plain pointer, so the result is wrapped here.
        return engine::Ref<engine::GameObject>(
            on.device->app().FindIncludingInactive("VideoChatButton"));
    };
    auto label = [&](sim::TableDevice& on) {
        return toggle(on)
            ->GetComponent<video::VideoChatController>()
            ->label->GetComponent<engine::Text>()
            ->text;
    };
    const std::uint32_t uidA = SeatUid(a, a), uidB = SeatUid(a, b);
    ASSERT_TRUE(Tap(PanelFor(a, b).AudioButton));
    ASSERT_TRUE(RunUntil([&] { return Dialog(b).DialogShown(); }, 2));
    ASSERT_TRUE(Tap(Dialog(b).acceptButton));
    ASSERT_TRUE(RunUntil([&] { return session(a) && session(b); }, 3));
    RunUntil([] { return false; }, 1);

    // The toggle changes the running call rather than starting a new one: no dialog is accepted
    // again, and B's picture appears as the answer.
    ASSERT_TRUE(Tap(toggle(a)));
    ASSERT_TRUE(RunUntil(
        [&] { return Surface(a, std::to_string(uidB)) && Surface(b, std::to_string(uidA)); }, 3));
    EXPECT_EQ(Surface(a, std::to_string(uidB))->parent(), PanelFor(a, b).MainObject.get());
    EXPECT_EQ(Surface(b, std::to_string(uidA))->parent(), PanelFor(b, a).MainObject.get());
    EXPECT_TRUE(a.device->video().VideoEnabled());
    EXPECT_TRUE(b.device->video().VideoEnabled());
    EXPECT_EQ(Record(b).at(account::MyPlayerData::EmojiKey), std::to_string(uidB))
        << "B's video id is written as a video call's is";
    // Gives anything wrongly sent to C time to arrive before C's session, label and surfaces are
    // checked.
    RunUntil([] { return false; }, 1);
    EXPECT_FALSE(session(c));
    EXPECT_EQ(label(c), "Enable Video");
    EXPECT_EQ(Surface(c, std::to_string(uidA)), nullptr);
    EXPECT_EQ(Surface(c, std::to_string(uidB)), nullptr);
    EXPECT_EQ(c.table()->PlayersUIDs.size(), 2u) << "C hears both ids, as of any video call";

    // Although the call now carries video, it is still tied to the audio button, so that is the
    // one B taps.
    ASSERT_TRUE(Tap(PanelFor(b, a).AudioButton));  // B hangs up
    ASSERT_TRUE(RunUntil([&] { return !session(a) && !session(b); }, 2));
    RunUntil([] { return false; }, 0.5);
    for (auto* on : {&a, &b}) {
        SCOPED_TRACE(on->device->name());
        // Each device is checked for its partner's surface: uidB on A, uidA on B.
        EXPECT_EQ(Surface(*on, std::to_string(on == &a ? uidB : uidA)), nullptr);
        EXPECT_EQ(Surface(*on, "0;" + on->id), nullptr) << "the preview goes";
        EXPECT_FALSE(on->device->video().Linked());
        EXPECT_EQ(Picture(PanelFor(*on, on == &a ? b : a).AudioButton), "Sprites/volume");
    }
}

}  // namespace
}  // namespace tumbora::table::testing

namespace tumbora::table::testing {
namespace {

// The session's end when the account is switched or the connection lost: the engine is left
// and unloaded, so it keeps no handler of the freed session, and the partner's departure that
// follows reaches nothing.
TEST_F(VideoCallTest, SwitchingUserMidCallUnloadsTheEngineBeforeTheSessionGoes) {
    // The order matters: A's account is switched first, and B leaves afterwards, so B's departure
    // comes when A has no session left to receive it.
    Connect("video");
    ASSERT_TRUE(Session(A()));
    ASSERT_TRUE(A().device->video().Initialized());
    As(A(), [] {
        GameManager::Instance().playfabManager->switchUser();
        return 0;
    });
    // No step is run after switchUser, so the session and the engine must both be gone when that
    // call returns, not some frames later.
    EXPECT_FALSE(Session(A()));
    EXPECT_FALSE(A().device->video().Initialized());
    EXPECT_FALSE(A().device->video().Linked());
    // B's engine reports A gone and A's engine hears B leave: frames go on without a fault.
    As(B(), [this] {
        Session(B())->leaveChannel();
        return 0;
    });
    // These frames are part of the test: the reports of both departures are delivered during them.
    RunUntil([] { return false; }, 2);
    EXPECT_EQ(ChannelMembers().size(), 0u);
}

}  // namespace
}  // namespace tumbora::table::testing
