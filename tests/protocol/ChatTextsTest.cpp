// The private messages' texts: names holding the separators never move the fields after them,
// and only a text that begins with its keyword is an invitation.
#include <gtest/gtest.h>

#include "platform/protocol/ChatTexts.hpp"

namespace tumbora::protocol {
namespace {

TEST(ChatTexts, APlayInvitationReadsItsStakeAndRoomFromTheEndWhateverTheName) {
    const struct {
        std::string name;
        int stake;
        std::string room;
        std::string text;
    } cases[] = {
        {"Ana", 500, "R1", "INVITE_TO_PLAY_PRIVATE;Ana;500;R1"},
        {"", 0, "0042", "INVITE_TO_PLAY_PRIVATE;;0;0042"},
        {"A;na", 500, "1234", "INVITE_TO_PLAY_PRIVATE;A;na;500;1234"},
        // A name that imitates the rest of an invitation is only a name.
        {"Bo;1;6666", 250, "1234", "INVITE_TO_PLAY_PRIVATE;Bo;1;6666;250;1234"},
        {"a,b \"c\" 'd'", 100, "9", "INVITE_TO_PLAY_PRIVATE;a,b \"c\" 'd';100;9"},
        {"INVITE_TO_SHARE_VIDEO;x", 7, "1", "INVITE_TO_PLAY_PRIVATE;INVITE_TO_SHARE_VIDEO;x;7;1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PlayInvitation invitation{c.name, c.stake, c.room};
        EXPECT_EQ(Format(invitation), c.text);
        EXPECT_EQ(ParseChatText(c.text), ChatText(invitation));
    }
}

TEST(ChatTexts, AVideoInvitationKeepsTheCallersWordsAsTheLastField) {
    const VideoInvitation invitation{"Cy;,\"", "video"};
    const auto text = Format(invitation);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "INVITE_TO_SHARE_VIDEO;Cy;,\";video");
    EXPECT_EQ(ParseChatText(*text), ChatText(invitation));
}

TEST(ChatTexts, WhatWouldNotReadBackIsNotSent) {
    EXPECT_FALSE(Format(PlayInvitation{"Ana", 500, "R;1"}));
    EXPECT_FALSE(Format(PlayInvitation{"Ana", -1, "R1"}));
    EXPECT_FALSE(Format(VideoInvitation{"Ana", "a;b"}));
}

TEST(ChatTexts, OnlyATextThatBeginsWithItsKeywordAndHasItsFieldsIsAnInvitation) {
    for (const std::string text : {
             "hello",
             "",
             "INVITE_TO_PLAY_PRIVATE",
             "INVITE_TO_PLAY_PRIVATE;Ana",
             "INVITE_TO_PLAY_PRIVATE;Ana;R1",     // too few fields
             "INVITE_TO_PLAY_PRIVATE;Ana;5x;R1",  // the stake is no number
             "INVITE_TO_PLAY_PRIVATE;Ana;-5;R1",  // nor a stake
             "INVITE_TO_PLAY_PRIVATE;Ana;99999999999;R1",
             "see INVITE_TO_PLAY_PRIVATE;Ana;500;R1",  // quoted inside a message
             "INVITE_TO_PLAY_PRIVATEX;Ana;500;R1",
             "INVITE_TO_SHARE_VIDEO;Ana",
             "invite_to_share_video;Ana;video",
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseChatText(text), ChatText(OtherChatText{}));
    }
}

TEST(ChatTexts, AChallengeMessageIsExactlyTheStakeAndTheRoom) {
    EXPECT_EQ(ParseChallengeMessage("500;R1"), (PlayInvitation{"", 500, "R1"}));
    for (const std::string bad : {"500", "x;R1", "500;R;1", ";R1", "1;2;3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseChallengeMessage(bad));
    }
}

}  // namespace
}  // namespace tumbora::protocol
