/*
 * Drives a call by pressing the game's own buttons, and collects the figures of its media. Update
 * runs in three independent steps: it watches the running media, rings an opponent once the table
 * is ready, and accepts an invitation that is on screen. The loudest level and the latest report
 * are static, so Report can be asked without an instance and after the media has gone.
 */
#include "CallDriver.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "account/PhotonChatListener2.hpp"
#include "game/GameManager.hpp"
#include "platform/clients/VideoServiceClient.hpp"
#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "table/GameGUIController.hpp"
#include "table/PlayerAvatarController.hpp"

namespace tumbora::client {
namespace {

// False when the object is unset, has no button or the click is not taken; callers use this to try
// again on a later frame.
bool Press(const engine::Ref<engine::GameObject>& object) {
    auto* button = object ? object->GetComponent<engine::Button>() : nullptr;
    return button && button->Click();
}

}  // namespace

double CallDriver::loudest_ = 0;
std::string CallDriver::lastReport_;

void CallDriver::Update() {
    // The cast gives null when the service is absent or of another kind; the media steps are then
    // skipped and the table steps still run.
    if (auto* video =
            dynamic_cast<clients::VideoServiceClient*>(app().Service<services::VideoEngine>()))
        if (const auto* media = video->Media()) {
            for (const std::uint32_t uid : media->Senders())
                loudest_ = std::max(loudest_, media->AudioLevel(uid));
            // Refreshed every 15th frame, so the report kept after a call can lack its last few
            // frames.
            if (app().frameCount() % 15 == 0) lastReport_ = Report(app());
            if (callSince_ < 0) callSince_ = app().time();
            if (switchVideoAfter >= 0 && !switched_ &&
                app().time() - callSince_ >= switchVideoAfter) {
                // The flag follows the result of the press, so a refused press is repeated next
                // frame. With switchVideoAfter at 5 and media first seen at time 12, pressing
                // starts at 17.
                switched_ = Press(app().FindIncludingInactive("VideoChatButton"));
                if (switched_) app().log().info("call: pressed the video toggle");
            }
        }
    auto* table = game::GameManager::Instance().gameGUIController.get();
    if (!table || !table->AllPlayersReady) {
        // Forgets the moment, so the two-second wait below starts anew when the table is ready
        // again.
        readySince_ = -1;
        return;
    }
    if (readySince_ < 0) readySince_ = app().time();
    // Every device loads the table at its own moment: give the others time to be at theirs.
    if (!call.empty() && !rang_ && !table->AllPlayerFinalUIDs.empty() &&
        app().time() - readySince_ >= 2) {
        for (const auto& seat : table->playerObjects) {
            if (seat->id == table->myId) continue;
            auto* panel = table->Panel(table->GetPlayerPosition(seat->id));
            if (!panel || !panel->Active) continue;
            rang_ = Press(call == "video" ? panel->VideoButton : panel->AudioButton);
            if (rang_) app().log().info("call: rang {} for {}", seat->id, call);
            // Stops at the first opponent with an active panel, even if the press failed; the next
            // frame then tries the same search again.
            break;
        }
    }
    if (answer && table->invitiationDialogVideo) {
        auto* dialog = table->invitiationDialogVideo->GetComponent<account::PhotonChatListener2>();
        if (dialog && dialog->DialogShown() && Press(dialog->acceptButton))
            app().log().info("call: accepted {}'s {} call", dialog->friendID, dialog->chatType);
    }
}

std::string CallDriver::Report(engine::Application& app) {
    nlohmann::json out = nlohmann::json::object();
    auto* video = dynamic_cast<clients::VideoServiceClient*>(app.Service<services::VideoEngine>());
    const media::MediaSession* media = video ? video->Media() : nullptr;
    if (!media) {
        // The saved text is returned unchanged, so after a call it still says in_call true.
        if (!lastReport_.empty()) return lastReport_;
        out["in_call"] = false;
        return out.dump();
    }
    const auto& s = media->Stats();
    out["in_call"] = true;
    out["uid"] = media->LocalUid();
    out["video_frames_sent"] = s.videoFramesSent;
    out["video_frames_shown"] = s.videoFramesShown;
    out["key_frames_sent"] = s.keyFramesSent;
    out["key_frames_requested"] = s.keyFramesRequested;
    out["video_pieces_rebuilt"] = s.videoPiecesRebuilt;
    // Guards against division by zero before the first picture: 1200 ms over 40 frames gives 30,
    // no frames give 0.
    out["video_delay_mean_ms"] =
        s.videoFramesShown ? s.videoDelaySumMs / double(s.videoFramesShown) : 0.0;
    out["video_delay_max_ms"] = s.videoDelayMaxMs;
    out["audio_frames_sent"] = s.audioFramesSent;
    out["audio_frames_played"] = s.audioFramesPlayed;
    out["audio_frames_concealed"] = s.audioFramesConcealed;
    out["audio_frames_late"] = s.audioFramesLate;
    double level = 0;
    for (const std::uint32_t uid : media->Senders())
        level = std::max(level, media->AudioLevel(uid));
    out["partner_audio_level"] = level;
    out["partner_audio_level_max"] = std::max(level, loudest_);
    return out.dump();
}

}  // namespace tumbora::client
