// The social network's sign-in sheet drawn in a window: its parts where they belong, the typed
// password hidden, the problem line shown on an empty Continue. Screenshots are kept in
// $TUMBORA_SHOTS when it names a folder.
#include <cstdlib>

#include "SdlFixture.hpp"
#include "account/SocialSignInSheet.hpp"

namespace tumbora::sdl::testing {
namespace {

using engine::Color;
using engine::Vec2;

// Engine point to screenshot pixel (the logical screen is 720 x 1280).
Rgb At(const Picture& p, Vec2 at) {
    return p.At(int(at.x + 360), int(640 - at.y));
}

class SocialSignInSheetTest : public WindowTest {
  public:
    Picture Shoot(const std::string& name) {
        auto file = TempFile(name);
        window->SaveScreenshot(file);
        if (const char* shots = std::getenv("TUMBORA_SHOTS")) {
            std::filesystem::create_directories(shots);
            std::filesystem::copy_file(file, std::filesystem::path(shots) / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        return Picture(file);
    }
};

TEST_F(SocialSignInSheetTest, TheSheetShowsTheNetworksFieldsAndButtonsOverTheGame) {
    OpenWindow();
    Box("Game", {0, 0}, {720, 1280}, Color::Hex(0x2E7D32));
    int submitted = 0, cancelled = 0;
    auto sheet = account::OpenSocialSignInSheet(
        *app, [&](const std::string&, const std::string&) { ++submitted; }, [&] { ++cancelled; });
    Step();
    const Picture empty = Shoot("social-sign-in-empty.png");
    // The game shows darkened around the sheet; the sheet's white panel, blue bar and button.
    EXPECT_TRUE(Near(At(empty, {0, 560}), Rgb{18, 50, 20}, 24)) << Describe(At(empty, {0, 560}));
    EXPECT_TRUE(Near(At(empty, {-280, 120}), Rgb{255, 255, 255}));
    EXPECT_TRUE(Near(At(empty, {-280, 330}), Rgb{0x18, 0x77, 0xF2}));
    EXPECT_TRUE(Near(At(empty, {-240, -120}), Rgb{0x18, 0x77, 0xF2}));
    EXPECT_TRUE(Near(At(empty, {-240, -210}), Rgb{0xE4, 0xE6, 0xEB}));
    EXPECT_TRUE(Near(At(empty, {-240, -265}), Rgb{255, 255, 255}));  // a margin under Cancel

    sheet.continueButton->Click();  // nothing typed: the sheet stays and says why
    Step();
    EXPECT_EQ(submitted, 0);
    Shoot("social-sign-in-problem.png");
    EXPECT_TRUE(app->Find("SocialSignInSheet/Panel/Problem"));
    sheet.email->SetText("ann@example.org");
    sheet.password->SetText("secret pass");
    Step();
    Shoot("social-sign-in-filled.png");
    EXPECT_EQ(app->Find("SocialSignInSheet/Panel/Problem"), nullptr);  // typing took it away
    sheet.continueButton->Click();
    sheet.cancelButton->Click();  // too late: the sheet answered once
    Step();
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(app->Find("SocialSignInSheet"), nullptr);
}

}  // namespace
}  // namespace tumbora::sdl::testing
