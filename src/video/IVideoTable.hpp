#pragma once
// The video layer's view of the table (table::GameGUIController, a higher layer): the seats'
// avatar panels the pictures go on, the call lists and the call control. The video session, the
// seat controls, the manager's video hooks and the invitation dialog reach the table through it
// (GameManager::gameGUIController.As<video::IVideoTable>()).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/GameObject.hpp"
#include "platform/engine/Object.hpp"

namespace tumbora::video {

// The parts of a seat's avatar panel that video uses.
struct VideoPanel {
    engine::Ref<engine::GameObject> MainObject;  // the video surfaces go on it
    engine::Ref<engine::GameObject> VideoUI, VideoBox, Avatar, Mask;
};

// A seat's avatar panel (table::PlayerAvatarController, a component on the seat's object).
class IVideoPanel {
  public:
    virtual ~IVideoPanel() = default;
    virtual VideoPanel VideoParts() const = 0;
};

class IVideoTable {
  public:
    virtual ~IVideoTable() = default;

    // ---- the seats' panels
    virtual int SlotCount() const = 0;
    // The object of a screen slot, which carries its panel (slot 0 is the local player's).
    virtual engine::GameObject* SlotObject(int slot) const = 0;
    // The panel of a seat (index in the seat order); null when it has none.
    virtual IVideoPanel* SeatPanel(int seatIndex) const = 0;

    // ---- the call lists
    // The "UU"/"AA"-wrapped entries of the players' video user ids (video::PlayersUidEntry).
    virtual std::vector<std::string>& VideoUidEntries() = 0;
    // The ids of the players in a call with the local player.
    virtual std::vector<std::string>& CallPartners() = 0;
    // The seat video user id of a player; 0 when it has none.
    virtual std::uint32_t getUidFromId(const std::string& id) const = 0;

    // ---- call control
    virtual void BindVideoPlaceholder(std::uint32_t uid) = 0;
    // The video toggle of a running audio call: its video on or back off; whether it changed.
    virtual bool SwitchCallVideo(bool video) = 0;
    virtual void ResetVideoDialog() = 0;
    virtual void checkAgoraInstance(const std::string& chatType, const std::string& senderID,
                                    const std::string& friendID, int agorastarted) = 0;
    virtual void sendVideoInvite(const std::string& id, const std::string& name,
                                 const std::string& idtostart, const std::string& type, int agora,
                                 const std::string& chatType) = 0;
    virtual void sendVideoIDs(const std::string& id, const std::string& name,
                              const std::string& idtostart, const std::string& type, int agora,
                              const std::string& chatType) = 0;
};

// The video session's view of the persistent manager (net::PlayFabManager, a higher layer).
class IVideoRecord {
  public:
    virtual ~IVideoRecord() = default;
    // Writes the local player's video user id into the player record.
    virtual void UpdateBoughtEmojis(std::uint32_t value) = 0;
};

}  // namespace tumbora::video
