// A call's media between whole devices at a private table, on the world's virtual clock: each
// side's surface shows the other side's moving picture, the other side's tone is played, and
// with a tenth of the media datagrams lost the picture recovers within a second and the sound
// plays on; an audio call turns to video and back, or stays audio-only on a side without a
// camera.
#include <algorithm>

#include "../table/TableFixture.hpp"
#include "account/PhotonChatListener2.hpp"
#include "game/StaticStrings.hpp"
#include "platform/engine/UI.hpp"
#include "platform/media/Sources.hpp"
#include "platform/services/VideoEngine.hpp"
#include "video/AgoraInterface.hpp"
#include "video/VideoSeatControls.hpp"

namespace tumbora::table::testing {
namespace {

using game::MyGameType;

bool Tap(const engine::Ref<engine::GameObject>& object) {
    auto* button = object ? object->GetComponent<engine::Button>() : nullptr;
    if (!button) return false;
    engine::Application::Scope scope(object->app());
    return button->Click();
}

// Mean colour of a picture, 0 to 255 a channel.
std::array<double, 3> MeanColour(const engine::PixelImage& image) {
    std::array<double, 3> sum{};
    for (std::size_t i = 0; i < image.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            sum[std::size_t(c)] += image.rgba[i + std::size_t(c)];
    for (auto& c : sum)
        c /= double(image.rgba.size() / 4);
    return sum;
}
double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

// The devices' cameras: how many are open and how many were ever opened, by the uid they were
// opened for. Each gives the generated picture.
struct Cameras {
    std::map<std::uint32_t, int> open, opened;
};
class CountedCamera final : public media::VideoSource {
  public:
    CountedCamera(std::shared_ptr<Cameras> cameras, std::uint32_t uid)
        : cameras_(std::move(cameras)), uid_(uid), pattern_(uid) {
        ++cameras_->open[uid_];
        ++cameras_->opened[uid_];
    }
    ~CountedCamera() override { --cameras_->open[uid_]; }
    bool Capture(double t, media::Picture& out) override { return pattern_.Capture(t, out); }

  private:
    std::shared_ptr<Cameras> cameras_;
    std::uint32_t uid_;
    media::TestPattern pattern_;
};

// Made before the world (a base listed first), whose devices open the cameras.
struct CameraHolder {
    std::shared_ptr<Cameras> cameras = std::make_shared<Cameras>();
};

class MediaCallTest : protected CameraHolder, public TableTest {
  protected:
    MediaCallTest() : TableTest(WithCameras(cameras)) {}
    static sim::WorldOptions WithCameras(const std::shared_ptr<Cameras>& cameras) {
        sim::WorldOptions o = Options();
        o.videoClient.useCamera = true;
        o.videoClient.openCamera = [cameras](std::uint32_t uid, int, int) {
            return std::make_unique<CountedCamera>(cameras, uid);
        };
        return o;
    }
    void SetUp() override { SeatAndLoad(Table(2, 2, MyGameType::Private, 500)); }

    sim::TableDevice& A() { return tables.devices()[0]; }
    sim::TableDevice& B() { return tables.devices()[1]; }
    account::PhotonChatListener2& Dialog(sim::TableDevice& d) {
        return *d.table()->invitiationDialogVideo->GetComponent<account::PhotonChatListener2>();
    }
    std::uint32_t Uid(sim::TableDevice& of) { return A().table()->getUidFromId(of.id); }
    // The raw image of `of`'s surface on `on`.
    engine::RawImage* SurfaceOf(sim::TableDevice& on, sim::TableDevice& of) {
        engine::GameObject* o = on.device->app().FindIncludingInactive(std::to_string(Uid(of)));
        return o && !o->destroyed() ? o->GetComponent<engine::RawImage>() : nullptr;
    }
    std::shared_ptr<const engine::PixelImage> Shown(sim::TableDevice& on, sim::TableDevice& of) {
        auto* raw = SurfaceOf(on, of);
        return raw ? raw->pixels : nullptr;
    }
    const media::MediaSession& Media(sim::TableDevice& d) { return *d.device->video().Media(); }
    // The video toggle of the table ("Enable Video" / "Disable Video").
    engine::Ref<engine::GameObject> Toggle(sim::TableDevice& d) {
        return d.device->app().FindIncludingInactive("VideoChatButton");
    }
    std::string ToggleLabel(sim::TableDevice& d) {
        return Toggle(d)
            ->GetComponent<video::VideoChatController>()
            ->label->GetComponent<engine::Text>()
            ->text;
    }
    bool HasPreview(sim::TableDevice& d) {
        engine::GameObject* o = d.device->app().FindIncludingInactive("0;" + d.id);
        return o && !o->destroyed();
    }
    std::string CallingText(sim::TableDevice& on, sim::TableDevice& of) {
        auto& panel = *on.table()->Panel(on.table()->GetPlayerPosition(of.id));
        return panel.callingText->activeSelf()
                   ? panel.callingText->GetComponent<engine::Text>()->text
                   : "";
    }
    std::string AudioButtonPicture(sim::TableDevice& on, sim::TableDevice& of) {
        auto& panel = *on.table()->Panel(on.table()->GetPlayerPosition(of.id));
        return panel.AudioButton->GetComponent<engine::Image>()->sprite->name;
    }
    // Each side shows the other's picture, which is the other's own (its colour, not ours) and
    // moves, while the other's tone is heard.
    void ExpectPicturesAndSound() {
        for (auto [on, of] : {std::pair{&A(), &B()}, std::pair{&B(), &A()}}) {
            SCOPED_TRACE(on->device->name());
            auto first = Shown(*on, *of);
            ASSERT_TRUE(first) << "the partner's picture is on its surface";
            auto theirs = of->device->video().Picture(0);
            auto ours = on->device->video().Picture(0);
            ASSERT_TRUE(theirs && ours);
            EXPECT_LT(Distance(MeanColour(*first), MeanColour(*theirs)),
                      Distance(MeanColour(*first), MeanColour(*ours)));
            RunUntil([] { return false; }, 0.3);
            auto later = Shown(*on, *of);
            ASSERT_TRUE(later);
            EXPECT_NE(later->version, first->version);
            EXPECT_NE(later->rgba, first->rgba);
            EXPECT_GT(Media(*on).AudioLevel(Uid(*of)), 0.15) << "the partner's tone arrives";
        }
    }
    void Connect(const std::string& medium) {
        ASSERT_TRUE(RunUntil(
            [&] {
                return A().table() && B().table() && !A().table()->AllPlayerFinalUIDs.empty() &&
                       !B().table()->AllPlayerFinalUIDs.empty();
            },
            5));
        auto& panel = *A().table()->Panel(A().table()->GetPlayerPosition(B().id));
        ASSERT_TRUE(Tap(medium == "video" ? panel.VideoButton : panel.AudioButton));
        ASSERT_TRUE(RunUntil([&] { return Dialog(B()).DialogShown(); }, 2));
        ASSERT_TRUE(Tap(Dialog(B()).acceptButton));
        ASSERT_TRUE(RunUntil(
            [&] { return A().device->video().Media() && B().device->video().Media(); }, 3));
    }
    // Runs `seconds`, and gives the longest time either side went without a new picture of
    // the other (from the first one shown).
    double LongestStill(double seconds) {
        double longest = 0;
        std::uint64_t last[2] = {0, 0};
        double since[2] = {world.Now(), world.Now()};
        const double end = world.Now() + seconds;
        while (world.Now() < end) {
            Step();
            for (int i = 0; i < 2; ++i) {
                auto& on = i == 0 ? A() : B();
                auto shown = Shown(on, i == 0 ? B() : A());
                const std::uint64_t version = shown ? shown->version : 0;
                if (version != last[i]) {
                    last[i] = version;
                    since[i] = world.Now();
                }
                longest = std::max(longest, world.Now() - since[i]);
            }
        }
        return longest;
    }
};

TEST_F(MediaCallTest, EachSideSeesTheOthersMovingPictureAndHearsItsTone) {
    Connect("video");
    RunUntil([] { return false; }, 2);
    for (auto [on, of] : {std::pair{&A(), &B()}, std::pair{&B(), &A()}}) {
        SCOPED_TRACE(on->device->name());
        auto first = Shown(*on, *of);
        ASSERT_TRUE(first) << "the partner's picture is on its surface";
        EXPECT_EQ(first->width, 240);
        EXPECT_EQ(first->height, 320);
        // The picture is the partner's own (its colour, not ours) ...
        auto theirs = of->device->video().Picture(0);
        auto ours = on->device->video().Picture(0);
        ASSERT_TRUE(theirs && ours);
        EXPECT_LT(Distance(MeanColour(*first), MeanColour(*theirs)),
                  Distance(MeanColour(*first), MeanColour(*ours)));
        // ... and it moves: a later frame differs.
        RunUntil([] { return false; }, 0.3);
        auto later = Shown(*on, *of);
        ASSERT_TRUE(later);
        EXPECT_NE(later->version, first->version);
        EXPECT_NE(later->rgba, first->rgba);

        // The partner's tone is played, at its level and pitch.
        const std::uint32_t partner = Uid(*of);
        EXPECT_GT(Media(*on).AudioLevel(partner), 0.15);
        std::vector<std::int16_t> heard(4800, 0);
        on->device->video().MixPlayback(heard.data(), heard.size());
        int ups = 0;
        for (std::size_t i = 1; i < heard.size(); ++i)
            if (heard[i - 1] < 0 && heard[i] >= 0) ++ups;
        const double pitch = media::ToneSource(partner, 48000).Frequency();
        EXPECT_NEAR(ups * 48000.0 / double(heard.size()), pitch, pitch * 0.05);
        EXPECT_EQ(Media(*on).Stats().audioFramesConcealed, 0u) << "nothing lost, nothing hidden";
    }
    EXPECT_GT(world.videoRelayStats().packetsOut, 0u);
    EXPECT_EQ(world.videoRelayStats().refused, 0u);
}

TEST_F(MediaCallTest, WithATenthOfTheMediaLostThePictureRecoversWithinASecondAndSoundPlaysOn) {
    Connect("video");
    RunUntil([] { return false; }, 1);
    // B's links lose a tenth of the media both ways: what B sends and what reaches it.
    world.network().SetUnreliableLoss(B().device->name(), 0.1, 21);
    const auto before = Media(A()).Stats();
    EXPECT_LT(LongestStill(20), 1.0) << "no picture stood still for a second";
    EXPECT_GT(world.network().UnreliableLost(), 300u);
    for (auto [on, of] : {std::pair{&A(), &B()}, std::pair{&B(), &A()}}) {
        SCOPED_TRACE(on->device->name());
        const auto& s = Media(*on).Stats();
        const double played = double(s.audioFramesPlayed), hidden = double(s.audioFramesConcealed);
        EXPECT_NEAR(played + hidden - (on == &A() ? before.audioFramesPlayed : 0), 1000, 120)
            << "a frame every 20 ms";
        EXPECT_GT(hidden, 0) << "losses are concealed";
        EXPECT_LT(hidden / (played + hidden), 0.15);
        EXPECT_GT(Media(*on).AudioLevel(Uid(*of)), 0.1);
        EXPECT_GT(s.videoFramesShown, 200u);
    }
    EXPECT_GT(Media(A()).Stats().keyFramesRequested + Media(B()).Stats().keyFramesRequested, 0u);
    EXPECT_GT(Media(A()).Stats().videoPiecesRebuilt + Media(B()).Stats().videoPiecesRebuilt, 0u);
}

TEST_F(MediaCallTest, AnAudioCallSendsSoundOnlyAndAMutedMicrophoneSendsNothing) {
    Connect("audio");
    RunUntil([] { return false; }, 1);
    EXPECT_GT(Media(A()).AudioLevel(Uid(B())), 0.15) << "B's tone reaches A";
    // B's microphone permission is taken back during the call: B sends no sound from then on.
    B().device->app().device().SetPermission(services::kMicrophonePermission, false);
    RunUntil([] { return false; }, 2);
    EXPECT_EQ(Media(A()).Stats().videoFramesSent, 0u);
    EXPECT_EQ(Media(B()).Stats().videoFramesSent, 0u);
    EXPECT_EQ(Shown(A(), B()), nullptr);
    EXPECT_GT(Media(B()).AudioLevel(Uid(A())), 0.15) << "A's tone reaches B";
    EXPECT_EQ(Media(A()).AudioLevel(Uid(B())), 0) << "B's microphone is off";
}

TEST_F(MediaCallTest, AnAudioCallTurnsToVideoWhenBothAllowItAndBackToAudio) {
    Connect("audio");
    RunUntil([] { return false; }, 1);
    EXPECT_TRUE(cameras->opened.empty()) << "an audio call opens no camera";
    ASSERT_EQ(ToggleLabel(A()), "Enable Video");

    // A turns the running call's video on; B's camera is allowed, so B answers with its own.
    ASSERT_TRUE(Tap(Toggle(A())));
    ASSERT_TRUE(RunUntil([&] { return Shown(A(), B()) && Shown(B(), A()); }, 2));
    ExpectPicturesAndSound();
    for (auto [on, of] : {std::pair{&A(), &B()}, std::pair{&B(), &A()}}) {
        SCOPED_TRACE(on->device->name());
        EXPECT_EQ(ToggleLabel(*on), "Disable Video");
        EXPECT_TRUE(HasPreview(*on));
        EXPECT_EQ(cameras->open[Uid(*on)], 1);
        EXPECT_EQ(AudioButtonPicture(*on, *of), "Sprites/call_end_ico") << "the same call";
    }

    // B turns it back off: both sides stop their cameras and their pictures go; the call talks on.
    ASSERT_TRUE(Tap(Toggle(B())));
    ASSERT_TRUE(RunUntil([&] { return !SurfaceOf(A(), B()) && !SurfaceOf(B(), A()); }, 2));
    RunUntil([] { return false; }, 0.5);
    const auto sentA = Media(A()).Stats().videoFramesSent;
    const auto sentB = Media(B()).Stats().videoFramesSent;
    RunUntil([] { return false; }, 1);
    for (auto [on, of] : {std::pair{&A(), &B()}, std::pair{&B(), &A()}}) {
        SCOPED_TRACE(on->device->name());
        EXPECT_EQ(Media(*on).Stats().videoFramesSent, on == &A() ? sentA : sentB);
        EXPECT_EQ(cameras->open[Uid(*on)], 0) << "the camera is closed";
        EXPECT_FALSE(on->device->video().VideoEnabled());
        EXPECT_FALSE(HasPreview(*on));
        EXPECT_EQ(ToggleLabel(*on), "Enable Video");
        EXPECT_GT(Media(*on).AudioLevel(Uid(*of)), 0.15);
        EXPECT_EQ(AudioButtonPicture(*on, *of), "Sprites/call_end_ico");
    }

    // And on again, from either side.
    ASSERT_TRUE(Tap(Toggle(B())));
    ASSERT_TRUE(RunUntil([&] { return Shown(A(), B()) && Shown(B(), A()); }, 2));
    ExpectPicturesAndSound();
    EXPECT_EQ(cameras->opened[Uid(A())], 2);
    EXPECT_EQ(cameras->open[Uid(A())], 1);
}

TEST_F(MediaCallTest, ASideWhoseCameraIsRefusedStaysAudioOnlyAndTheCallGoesOn) {
    // B refused the camera (and allowed the microphone): the audio call still starts.
    B().device->app().device().SetPermission(services::kCameraPermission, false);
    Connect("audio");
    RunUntil([] { return false; }, 1);
    ASSERT_TRUE(Tap(Toggle(A())));
    ASSERT_TRUE(RunUntil([&] { return CallingText(A(), B()) == "Rejected"; }, 2));
    RunUntil([] { return false; }, 0.5);
    const auto sentA = Media(A()).Stats().videoFramesSent;
    RunUntil([] { return false; }, 1);
    EXPECT_EQ(Media(A()).Stats().videoFramesSent, sentA) << "A's picture stops, unanswered";
    EXPECT_EQ(Media(B()).Stats().videoFramesSent, 0u);
    EXPECT_EQ(cameras->opened[Uid(B())], 0);
    EXPECT_EQ(cameras->open[Uid(A())], 0);
    EXPECT_EQ(ToggleLabel(A()), "Enable Video");
    EXPECT_FALSE(HasPreview(A()));
    // B's own toggle asks for the camera and changes nothing.
    ASSERT_TRUE(Tap(Toggle(B())));
    RunUntil([] { return false; }, 1);
    const auto& asked = B().device->app().device().permissionRequests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "Camera"), asked.end());
    EXPECT_EQ(ToggleLabel(B()), "Enable Video");
    for (auto [on, of] : {std::pair{&A(), &B()}, std::pair{&B(), &A()}}) {
        SCOPED_TRACE(on->device->name());
        EXPECT_EQ(SurfaceOf(*on, *of), nullptr) << "no picture either way";
        EXPECT_GT(Media(*on).AudioLevel(Uid(*of)), 0.15) << "the call talks on";
        EXPECT_EQ(AudioButtonPicture(*on, *of), "Sprites/call_end_ico");
    }
    EXPECT_EQ(Media(B()).Stats().videoFramesSent, 0u);
}

}  // namespace
}  // namespace tumbora::table::testing
