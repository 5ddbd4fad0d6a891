#pragma once
// The social network's sign-in, as the network's own kit shows it inside the app: a sheet over
// the game with the network's e-mail address and password, "Continue" and "Cancel".
#include <functional>
#include <string>

#include "platform/engine/Application.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::account {

inline constexpr const char* kSocialSignInSheetName = "SocialSignInSheet";
inline constexpr const char* kSocialNoticeName = "SocialNotice";

struct SocialSignInSheet {
    engine::GameObject* root = nullptr;
    engine::InputField* email = nullptr;
    engine::InputField* password = nullptr;
    engine::Button* continueButton = nullptr;
    engine::Button* cancelButton = nullptr;
};

// Builds the sheet (on the 720 x 1280 layout, centred) and shows it. "Continue" with both fields
// filled calls `submit` once; "Cancel" calls `cancel` once; either destroys the sheet.
SocialSignInSheet OpenSocialSignInSheet(
    engine::Application& app, std::function<void(const std::string&, const std::string&)> submit,
    std::function<void()> cancel);

// What became of a sign-in the game could not use, in the sheet's look: a title, a line and
// "OK", which closes it.
engine::GameObject& OpenSocialNotice(engine::Application& app, const std::string& title,
                                     const std::string& text);

}  // namespace tumbora::account
