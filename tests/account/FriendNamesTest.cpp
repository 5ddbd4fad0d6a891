// A friend row's name: whole up to 13 characters, else its first 12 and "...", never cut
// inside a character.
#include <gtest/gtest.h>

#include "account/FacebookFriendsMenu.hpp"

namespace tumbora::account {
namespace {

TEST(FriendNames, LongNamesKeepTwelveCharactersAndDots) {
    const struct {
        std::string name, shown;
    } cases[] = {
        {"", ""},
        {"Ana", "Ana"},
        {"Thirteen char", "Thirteen char"},     // 13: whole
        {"Fourteen chars", "Fourteen cha..."},  // 14: cut
        {"Zoë Ångström-Ü", "Zoë Ångström..."},  // 14 characters, more bytes
        {"ÅÅÅÅÅÅÅÅÅÅÅÅÅ", "ÅÅÅÅÅÅÅÅÅÅÅÅÅ"},     // 13 two-byte characters: whole
        {"a;b,c\"d'e;f,g;h", "a;b,c\"d'e;f,..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutFriendName(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace tumbora::account
