/*
 * Builds and runs the rows of the friends window. Back-end friends arrive as one list that
 * replaces the rows, social-network friends are appended one by one, and both kinds share
 * friendsObjects, which filtering, layout and clearing walk. Names, avatars and online states may
 * come later and are written into rows already standing. Clicks and back-end replies hold a Ref to
 * the menu and test it first, since they can arrive after the menu is gone. A challenge either
 * goes out at once for the current room or is remembered in GameManager until
 * ChallengeChosenFriend sends it.
 */
#include "account/FacebookFriendsMenu.hpp"

#include <algorithm>
#include <cctype>

#include "account/PlayFabFriendScript.hpp"
#include "account/SceneTemplate.hpp"
#include "game/GameManager.hpp"
#include "game/StaticStrings.hpp"
#include "net/PlayFabManager.hpp"
#include "net/StaticGameVariablesController.hpp"
#include "platform/engine/Application.hpp"
#include "platform/services/BackendClient.hpp"

namespace tumbora::account {

using game::GameManager;

namespace {

constexpr int kNameKept = 12;
constexpr int kNameWhole = 13;

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "é" is the
// bytes C3 A9: C3 counts, A9 does not, so the result is 1.
size_t Characters(const std::string& text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Works byte by byte. The cast matters because std::tolower is undefined for a negative char,
// which bytes above 127 are where char is signed.
std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

engine::Text* TextOf(engine::GameObject* object) {
    return object ? object->GetComponent<engine::Text>() : nullptr;
}

engine::Text* RowName(const engine::Ref<engine::GameObject>& row) {
    return row ? TextOf(row->Find("FriendName")) : nullptr;
}

engine::Button* ButtonOf(engine::GameObject& row, std::string_view path) {
    auto* part = row.Find(path);
    return part ? part->GetComponent<engine::Button>() : nullptr;
}

}  // namespace

// The two limits differ so that the dots never replace a single character: 13 characters stay as
// they are, while 14 become 12 and three dots.
std::string CutFriendName(const std::string& name) {
    if (Characters(name) <= size_t(kNameWhole)) return name;
    return name.substr(0, engine::Utf8Prefix(name, kNameKept)) + "...";
}

void FacebookFriendsMenu::Awake() {
    GameManager::Instance().facebookFriendsMenu = this;
}

void FacebookFriendsMenu::Start() {
    // The new text is ignored because FilterFriends reads the field itself, which lets it run
    // without an event too.
    if (auto* field =
            filterInputField ? filterInputField->GetComponent<engine::InputField>() : nullptr)
        field->onValueChanged.AddListener(
            [self = engine::Ref<FacebookFriendsMenu>(this)](const std::string&) {
                if (self) self->FilterFriends();
            });
}

// Places rows by their centres, measured from the middle of the list. In a list 400 high, start is
// 200; two rows of 100 get centres 150 and 42, because top falls by 108 after each. Call it after
// anything that adds, shows or hides a row.
void FacebookFriendsMenu::LayOutRows() {
    if (!list) return;
    constexpr float kGap = 8;
    const float start = list->transform().sizeDelta.y / 2;
    float top = start;
    for (auto& row : friendsObjects) {
        // Hidden rows take no space, so those below close up.
        if (!row || !row->activeSelf()) continue;
        const float height = row->transform().sizeDelta.y;
        row->transform().anchoredPosition = {0, top - height / 2};
        top -= height + kGap;
    }
    // The loop also adds a gap after the last row, taken off again here: two rows of 100 leave top
    // at -16, so 200 + 16 - 8 = 208. With no row shown the sum is -8, hence the floor at zero.
    if (auto* view = ScrollView()) view->SetContentHeight(std::max(0.0f, start - top - kGap));
}

engine::ScrollRect* FacebookFriendsMenu::ScrollView() const {
    auto* parent = list ? list->parent() : nullptr;
    return parent ? parent->GetComponent<engine::ScrollRect>() : nullptr;
}

void FacebookFriendsMenu::showFriends() {
    if (friendsMenu) friendsMenu->SetActive(true);
}

// Replaces every row, social-network ones included. Row i belongs to ids[i], and updateName later
// relies on that place.
void FacebookFriendsMenu::addPlayFabFriends(const std::vector<std::string>& ids,
                                            const std::vector<std::string>& names,
                                            const std::vector<std::string>& /*socialIds*/,
                                            const std::string& callfrom) {
    // The avatar pictures are fetched before any row asks for its own; if the container is absent,
    // the earlier set stays.
    if (auto* holder = app().FindIncludingInactive("StaticGameVariablesContainer"))
        if (auto* statics = holder->GetComponent<net::StaticGameVariablesController>())
            playersAvatars = statics->avatars;
    for (auto& row : friendsObjects)
        if (row) app().Destroy(*row);
    friendsObjects.clear();
    showFriends();
    if (!friendPrefab2 || !list) return;
    const engine::Ref<FacebookFriendsMenu> self(this);
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string id = ids[i];
        // A name may be missing when names is shorter than ids; the row is still made, and waits
        // hidden for updateName.
        const std::string name = i < names.size() ? names[i] : std::string();
        engine::GameObject& row = CopySceneTemplate(*friendPrefab2, *list);
        const SceneObject rowRef(&row);
        if (auto* t = TextOf(row.Find("FriendName"))) t->text = CutFriendName(name);
        auto& script = row.AddComponent<PlayFabFriendScript>();
        script.playfabID = id;
        script.statusIndicator = SceneObject(row.Find("StatusIndicator"));
        script.statusIndicatorText = SceneObject(row.Find("StatusText"));
        if (auto* b = ButtonOf(row, "InviteFriendButton"))
            b->onClick.AddListener([self, id, callfrom] {
                if (self) self->ChallengeFriend(id, callfrom);
            });
        if (auto* b = ButtonOf(row, "DeleteFriend"))
            b->onClick.AddListener([self, id, rowRef] {
                // The name is read from the label at the click, so the confirmation shows one that
                // updateName has set since.
                if (self && rowRef)
                    if (auto* t = RowName(rowRef)) self->RemoveFriend(id, t->text, rowRef);
            });
        if (auto* avatar = row.Find("Avatar/FriendAvatar"))
            getFriendImageUrl(id, engine::Ref<engine::Image>(avatar->GetComponent<engine::Image>()),
                              SceneObject(avatar));
        // The presence already known shows at once; later reports update it.
        for (const auto& status : GameManager::Instance().friendsStatuses)
            if (status.size() == 2 && status[0] == id)
                script.SetStatus(std::atoi(status[1].c_str()));
        // Rows without a name are stored as well; leaving them out would shift the places of those
        // after them.
        friendsObjects.push_back(rowRef);
        row.SetActive(!name.empty());
    }
    LayOutRows();
}

void FacebookFriendsMenu::updateName(int i, const std::string& text, const std::string& /*id*/) {
    // The index comes from the caller and may point past a list that has since been cleared or
    // rebuilt with fewer rows.
    if (i < 0 || size_t(i) >= friendsObjects.size() || !friendsObjects[size_t(i)]) return;
    auto& row = friendsObjects[size_t(i)];
    row->SetActive(true);
    if (auto* t = RowName(row)) t->text = text;
    LayOutRows();
}

void FacebookFriendsMenu::updateFriendStatus(int status, const std::string& id) {
    for (auto& row : friendsObjects) {
        if (!row) continue;
        auto* script = row->GetComponent<PlayFabFriendScript>();
        // Social-network rows carry no PlayFabFriendScript and are passed over.
        if (script && script->playfabID == id) script->SetStatus(status);
    }
}

// Asks the back end for the friend's user data and picks the picture from it: "fb" means a picture
// by URL, anything else is an index into playersAvatars. The image and its object are held by Ref
// because the row may be destroyed before the answer comes.
void FacebookFriendsMenu::getFriendImageUrl(const std::string& id, engine::Ref<engine::Image> image,
                                            SceneObject object) {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    const engine::Ref<FacebookFriendsMenu> self(this);
    backend->GetUserData(
        id,
        [self, image, object](const services::UserData& data) {
            if (!self) return;
            if (object) object->SetActive(true);
            const auto index = data.find(MyPlayerData::AvatarIndexKey);
            // A player without a stored index gets avatar 0. Text that is not a number also
            // becomes 0 through atoi.
            const std::string avatar = index == data.end() ? "0" : index->second;
            if (avatar == "fb") {
                const auto url = data.find(MyPlayerData::PlayerAvatarUrlKey);
                if (url != data.end()) self->loadImage(url->second, image);
                return;
            }
            const int n = std::atoi(avatar.c_str());
            // An index outside the list, such as 30 with 20 avatars, leaves the template's picture
            // in place.
            if (image && n >= 0 && size_t(n) < self->playersAvatars.size())
                image->sprite = self->playersAvatars[size_t(n)];
        },
        [self, id](const services::BackendError& e) {
            if (self) self->app().log().warn("friends: avatar of {}: {}", id, e.code);
        });
}

void FacebookFriendsMenu::AddFacebookFriend(const std::string& name, const std::string& id,
                                            const std::string& pictureUrl) {
    // A friend without a name gets no row at all, unlike a back-end friend, whose name can still
    // follow.
    if (name.empty() || !friendPrefab || !list) return;
    engine::GameObject& row = CopySceneTemplate(*friendPrefab, *list);
    if (auto* t = TextOf(row.Find("FriendName"))) t->text = CutFriendName(name);
    if (auto* b = ButtonOf(row, "InviteFriendButton"))
        b->onClick.AddListener([self = engine::Ref<FacebookFriendsMenu>(this), id] {
            if (self) self->InviteFriend(id);
        });
    friendsObjects.emplace_back(&row);
    LayOutRows();
    if (auto* avatar = row.Find("Avatar/FriendAvatar"))
        loadImage(pictureUrl, engine::Ref<engine::Image>(avatar->GetComponent<engine::Image>()));
}

// Only asks: the request goes out when the dialog's button is clicked.
void FacebookFriendsMenu::RemoveFriend(const std::string& id, const std::string& name,
                                       SceneObject row) {
    if (auto* t = TextOf(confirmDialogText.get()))
        t->text = "Remove " + name + " from your friends?";
    if (auto* b =
            confirmDialogButton ? confirmDialogButton->GetComponent<engine::Button>() : nullptr) {
        // All rows share this one button. Without clearing it, a confirmation would also remove
        // friends picked earlier whose dialogs were not confirmed.
        b->onClick.RemoveAllListeners();
        b->onClick.AddListener([self = engine::Ref<FacebookFriendsMenu>(this), id, row] {
            if (!self) return;
            self->removeFriendRequest(id, row);
            if (self->confirmDialog) self->confirmDialog->SetActive(false);
        });
    }
    if (confirmDialog) confirmDialog->SetActive(true);
}

void FacebookFriendsMenu::removeFriendRequest(const std::string& id, SceneObject row) {
    auto* backend = app().Service<services::BackendClient>();
    if (!backend) return;
    backend->RemoveFriend(
        id,
        [self = engine::Ref<FacebookFriendsMenu>(this), row] {
            // The row goes only once the back end agrees, and it is hidden, not erased, so the
            // other rows keep their places for updateName.
            if (row) row->SetActive(false);
            if (self) self->LayOutRows();
        },
        [self = engine::Ref<FacebookFriendsMenu>(this), id](const services::BackendError& e) {
            if (self) self->app().log().warn("friends: removing {} failed: {}", id, e.code);
        });
}

std::string FacebookFriendsMenu::FilterText() const {
    auto* field = filterInputField ? filterInputField->GetComponent<engine::InputField>() : nullptr;
    return field ? field->text() : std::string();
}

void FacebookFriendsMenu::FilterFriends() {
    const std::string filter = Lower(FilterText());
    for (auto& row : friendsObjects) {
        auto* t = RowName(row);
        if (!t) continue;
        // An empty filter is found at position 0 of any text, so it shows every named row; "AN"
        // finds "Joanna". Rows still without a name stay hidden.
        row->SetActive(!t->text.empty() && Lower(t->text).find(filter) != std::string::npos);
    }
    // A shorter result could otherwise lie above the part in view.
    if (auto* view = ScrollView()) view->ScrollTo(0);
    LayOutRows();
}

void FacebookFriendsMenu::hideFriends() {
    if (auto* field =
            filterInputField ? filterInputField->GetComponent<engine::InputField>() : nullptr)
        field->SetTextWithoutNotify("");
    for (auto& row : friendsObjects)
        if (row) app().Destroy(*row);
    friendsObjects.clear();
    LayOutRows();  // the next list starts at its top
    if (friendsMenu) friendsMenu->SetActive(false);
}

void FacebookFriendsMenu::InviteFriend(const std::string& id) {
    if (!sendAppRequest) {
        app().log().warn("friends: no social network here; {} not invited", id);
        return;
    }
    // The reward waits for done(true), so a cancelled or failed request pays nothing. The manager
    // is looked up when the answer comes, as it may have changed or gone by then.
    sendAppRequest(id, game::StaticStrings::facebookInviteMessage, [](bool sent) {
        if (!sent) return;
        if (auto* manager = GameManager::Instance().playfabManager.get())
            manager->addCoinsRequest(game::StaticStrings::rewardCoinsForFriendInvite);
    });
}

// From inside a game the private room exists already and the challenge goes straight out.
// Otherwise the friend's id is kept while the player sets up a room, and ChallengeChosenFriend
// uses it afterwards.
void FacebookFriendsMenu::ChallengeFriend(const std::string& id, const std::string& callfrom) {
    auto& gm = GameManager::Instance();
    if (friendsMenu) friendsMenu->SetActive(false);
    if (callfrom == "ingame") {
        ChallengeToCurrentRoom(id);
        return;
    }
    gm.challengedFriendIDForMainMenuGame = id;
    if (openPrivateGameSetup)
        openPrivateGameSetup();
    else
        app().log().warn("friends: no private game set-up to open");
}

void FacebookFriendsMenu::loadImage(const std::string& url, engine::Ref<engine::Image> image) {
    if (url.empty() || !image) return;
    if (imageLoader)
        imageLoader(url, image);
    else
        app().log().info("friends: no picture loader; {} not shown", url);
}

bool ChallengeToCurrentRoom(const std::string& friendId) {
    auto& gm = GameManager::Instance();
    auto* manager = gm.playfabManager.get();
    if (!manager) return false;
    // The message is the stake, a semicolon and the room id, in that order.
    return manager->challengeFriend(friendId,
                                    std::to_string(gm.payoutCoins) + ";" + gm.privateRoomID);
}

void ChallengeChosenFriend() {
    auto& gm = GameManager::Instance();
    if (gm.challengedFriendIDForMainMenuGame.empty()) return;
    ChallengeToCurrentRoom(gm.challengedFriendIDForMainMenuGame);
    // Forgotten whether or not the challenge was sent; a kept id would be challenged again with
    // the next private room.
    gm.challengedFriendIDForMainMenuGame.clear();
}

}  // namespace tumbora::account
