// The manager's player data operations: initial keys of new accounts, the fetch of the local
// record, and the read-modify-write updates of coins, chat packs and the video user id.
#include <algorithm>
#include <limits>

#include "game/GameManager.hpp"
#include "game/MyPlayerData.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/Application.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::net {

using account::MyPlayerData;

namespace {

account::MyPlayerData& LocalRecord() {
    return game::GameManager::Instance().myPlayerData;
}

// A sum that a 32-bit reader can read back: past the ends of int it would read as 0.
int SaturatingSum(int a, int b) {
    const std::int64_t sum = std::int64_t{a} + b;
    return static_cast<int>(std::clamp<std::int64_t>(sum, std::numeric_limits<int>::min(),
                                                     std::numeric_limits<int>::max()));
}

}  // namespace

void PlayFabManager::setInitNewAccountData(bool fb, std::function<void()> then) {
    StoreSignInRecord(MyPlayerData::InitialUserData(fb), std::move(then));
}

void PlayFabManager::getPlayerDataRequest() {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) {
        app().log().error("Player data of {} not requested: this device has no back-end service",
                          PlayFabId);
        return;
    }
    engine::Ref<PlayFabManager> self(this);
    backend->GetUserData(
        PlayFabId,
        [self](const services::UserData& result) {
            // A manager destroyed meanwhile ended the session the record belonged to.
            if (!self) return;
            game::GameManager::Instance().myPlayerData = MyPlayerData(result, true);
            self->app().log().info("Player data of {} loaded: {} keys", self->PlayFabId,
                                   result.size());
            if (self->playerDataLoaded) self->playerDataLoaded();
        },
        [log = &app().log(), id = PlayFabId](const services::BackendError& error) {
            log->error("Player data request of {} failed: {}: {}", id, error.code, error.message);
        });
}

void PlayFabManager::addCoinsRequest(int count) {
    auto& record = LocalRecord();
    record.UpdateUserData(
        {{MyPlayerData::CoinsKey, std::to_string(SaturatingSum(record.GetCoins(), count))}});
}

void PlayFabManager::updateBoughtChats(int index) {
    auto& record = LocalRecord();
    record.UpdateUserData(
        {{MyPlayerData::ChatsKey, record.GetChats() + ";'" + std::to_string(index) + "'"}});
}

void PlayFabManager::updateBoughtEmojiPacks(int index) {
    auto& record = LocalRecord();
    const std::string packs = record.GetEmojiPacks() + ";'" + std::to_string(index) + "'";
    record.UpdateUserData({{MyPlayerData::EmojiPacksKey, packs}});
    if (record.data) (*record.data)[MyPlayerData::EmojiPacksKey] = packs;
}

void PlayFabManager::UpdateBoughtEmojis(std::uint32_t value) {
    LocalRecord().UpdateUserData({{MyPlayerData::EmojiKey, std::to_string(value)}});
}

void PlayFabManager::addGemsRequest(int /*count*/) {}

void PlayFabManager::addBoardRequest(int /*index*/) {}

}  // namespace tumbora::net
