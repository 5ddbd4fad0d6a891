// The one table of everything the generator makes: each picture with its pixel size and each
// sound with its length, under the path the scenes load it by.
#include <string>
#include <vector>

#include "Assets.hpp"

namespace tumbora::assets {

namespace {

// Sets the picture's fields only; the length and synth function of the asset keep the defaults
// that Asset gives them. A border of 0, the default here, belongs to pictures that are not sliced.
Asset Picture(std::string path, int w, int h, PictureFn draw, int border = 0) {
    Asset a;
    a.path = std::move(path);
    a.width = w;
    a.height = h;
    a.border = border;
    a.draw = std::move(draw);
    return a;
}

// The counterpart of Picture: only path, length in seconds and synth function are set, and the
// picture's fields keep their defaults.
Asset Sound(std::string path, double seconds, SoundFn synth) {
    Asset a;
    a.path = std::move(path);
    a.seconds = seconds;
    a.synth = std::move(synth);
    return a;
}

// Fills the table in one pass; nothing is drawn or synthesised here, as each entry only stores the
// function to run later. Draw functions that already take width and height go in directly. Those
// that take a single size are wrapped in a lambda that passes the width and drops the height, so
// their entries must stay square.
std::vector<Asset> Build() {
    std::vector<Asset> all;
    auto add = [&](Asset a) { all.push_back(std::move(a)); };

    // Boards: 15 x 15 cells of 64 pixels.
    const std::pair<const char*, BoardDesign> boards[] = {
        {"Sprites/ludoboard", BoardDesign::Classic},
        {"Sprites/ludoboard1", BoardDesign::Night},
        {"Sprites/ludoboard2", BoardDesign::Wood}};
    // The lambda runs long after this loop has ended, so it keeps its own copy of the design.
    // DrawBoard divides the width by 15, and 960 / 15 gives the whole 64 pixels per cell.
    for (auto [path, design] : boards)
        add(Picture(path, 960, 960,
                    [d = design](cairo_t* cr, int w, int) { DrawBoard(cr, w, d); }));

    // Pawns: body, single top and joint top are layers of one rectangle.
    add(Picture("Sprites/ludopawn_pawn", 96, 128, DrawPawnBody));
    add(Picture("Sprites/ludopawn_top", 96, 128, DrawPawnTop));
    add(Picture("Sprites/ludopawn_joint", 96, 128, DrawPawnJoint));
    // The round pawn is layered in the same way, so its three pictures must also keep one common
    // size to line up.
    add(Picture("Sprites/ludoPawnRound_0", 96, 96, DrawRoundPawnBody));
    add(Picture("Sprites/ludoPawnRound_1", 96, 96, DrawRoundPawnTop));
    add(Picture("Sprites/ludoPawnRound_2", 96, 96, DrawRoundPawnJoint));
    add(Picture("Sprites/pawn_highlight", 128, 128, DrawPawnHighlight));
    add(Picture("Sprites/home_lock", 96, 96, DrawHomeLock));

    // Dice.
    for (int v = 1; v <= 6; ++v)
        add(Picture("Sprites/dice_" + std::to_string(v), 128, 128,
                    [v](cairo_t* cr, int w, int) { DrawDieFace(cr, w, v); }));
    // Frames are numbered from 0, so the last name ends in kDieRollFrames - 1, while the faces
    // above are numbered 1 to 6 by their value.
    for (int f = 0; f < kDieRollFrames; ++f)
        add(Picture("Sprites/dice_roll_" + std::to_string(f), 128, 128,
                    [f](cairo_t* cr, int w, int) { DrawDieRolling(cr, w, f); }));
    add(Picture("Sprites/dice_neutral", 128, 128,
                [](cairo_t* cr, int w, int) { DrawDieNeutral(cr, w); }));
    add(Picture("Sprites/dice_background", 160, 160,
                [](cairo_t* cr, int w, int) { DrawDieBackground(cr, w); }));
    add(Picture("Sprites/dice_shadow", 128, 128,
                [](cairo_t* cr, int w, int) { DrawDieShadow(cr, w); }));
    add(Picture("Sprites/dice_arrow", 64, 80, DrawArrow));

    // Faces.
    for (int i = 0; i < kAvatarCount; ++i)
        add(Picture("Sprites/avatar_" + std::to_string(i), 256, 256,
                    [i](cairo_t* cr, int w, int) { DrawAvatar(cr, w, i); }));
    // This product has to agree with the table in Faces.cpp, which holds 6 packs of 6, so 36
    // entries. A larger product makes DrawEmoji throw for the numbers past the end; a smaller one
    // leaves the last emoji without a picture.
    for (int n = 0; n < kEmojiPacks * kEmojiPerPack; ++n)
        add(Picture("Sprites/emoji_" + std::to_string(n), 128, 128,
                    [n](cairo_t* cr, int w, int) { DrawEmoji(cr, w, n); }));

    // Call controls.
    const std::pair<const char*, CallIcon> calls[] = {{"Sprites/video", CallIcon::Video},
                                                      {"Sprites/volume", CallIcon::Volume},
                                                      {"Sprites/call_end_ico", CallIcon::CallEnd}};
    for (auto [path, icon] : calls)
        add(Picture(path, 96, 96, [i = icon](cairo_t* cr, int w, int) { DrawCallIcon(cr, w, i); }));
    add(Picture("Sprites/mute", 96, 96, [](cairo_t* cr, int w, int) { DrawMuteMark(cr, w); }));

    // Panels and buttons (sliced: the border stays, the middle stretches).
    add(Picture(
        "Sprites/panel", 96, 96, [](cairo_t* cr, int w, int h) { DrawPanel(cr, w, h, false); },
        30));
    add(Picture(
        "Sprites/panel_dark", 96, 96, [](cairo_t* cr, int w, int h) { DrawPanel(cr, w, h, true); },
        30));
    const std::pair<const char*, unsigned> buttons[] = {{"Sprites/button_green", 0x43a047},
                                                        {"Sprites/button_blue", 0x1e88e5},
                                                        {"Sprites/button_red", 0xe53935},
                                                        {"Sprites/button_yellow", 0xffb300}};
    // The border has to leave something to stretch: 44 pixels at the top and bottom of a height of
    // 96 leave a middle of 8, so there is hardly room for a larger one. Colours stay plain
    // 0xRRGGBB numbers up to the call of DrawButton.
    for (auto [path, rgb] : buttons)
        add(Picture(
            path, 256, 96, [c = rgb](cairo_t* cr, int w, int h) { DrawButton(cr, w, h, c); }, 44));
    add(Picture("Sprites/button_close", 96, 96,
                [](cairo_t* cr, int w, int) { DrawCloseButton(cr, w); }));
    add(Picture("Sprites/button_chat", 96, 96,
                [](cairo_t* cr, int w, int) { DrawChatButton(cr, w); }));
    add(Picture("Sprites/chat_bubble", 200, 120, DrawChatBubble));
    add(Picture("Sprites/timer", 256, 256, [](cairo_t* cr, int w, int) { DrawTimerRing(cr, w); }));
    add(Picture("Sprites/avatar_frame", 256, 256,
                [](cairo_t* cr, int w, int) { DrawAvatarFrame(cr, w); }));
    add(Picture("Sprites/avatar_mask", 256, 256,
                [](cairo_t* cr, int w, int) { DrawAvatarMask(cr, w); }));

    // Finish: the first finisher's crown and the place badges.
    add(Picture("Sprites/crown", 128, 96, DrawCrown));
    // Places count from 1, and the same number goes into the path and onto the badge.
    for (int p = 1; p <= 4; ++p)
        add(Picture("Sprites/place_" + std::to_string(p), 96, 96,
                    [p](cairo_t* cr, int w, int) { DrawPlaceBadge(cr, w, p); }));
    add(Picture("Sprites/coin", 96, 96, [](cairo_t* cr, int w, int) { DrawCoin(cr, w); }));
    add(Picture("Sprites/star", 64, 64, [](cairo_t* cr, int w, int) { DrawStarIcon(cr, w); }));
    add(Picture("Sprites/wheel", 512, 512, [](cairo_t* cr, int w, int) { DrawWheel(cr, w); }));
    add(Picture("Sprites/wheel_pointer", 64, 80, DrawWheelPointer));
    add(Picture("Sprites/background", 720, 1280, DrawBackground));

    // Sounds.
    add(Sound("Sounds/dice", 0.6, SynthDie));
    // Four variants of one short sound; the variant number is captured by value and handed to
    // SynthStep along with the buffer and the sample rate.
    for (int v = 0; v < 4; ++v)
        add(Sound("Sounds/step_" + std::to_string(v), 0.09,
                  [v](std::vector<float>& s, int rate) { SynthStep(s, rate, v); }));
    add(Sound("Sounds/capture", 0.45, SynthCapture));
    add(Sound("Sounds/home", 0.65, SynthHome));
    add(Sound("Sounds/turn", 0.4, SynthTurn));
    add(Sound("Sounds/warning", 0.4, SynthWarning));
    add(Sound("Sounds/win", 1.6, SynthWin));
    add(Sound("Sounds/leave", 0.5, SynthLeave));
    add(Sound("Sounds/click", 0.04, SynthClick));
    add(Sound("Sounds/music", 10.0, SynthMusic));
    return all;
}

}  // namespace

// The table is built on the first call and then shared, so the reference stays valid until the
// program ends. Building it inside the function also keeps it independent of the order in which
// globals of different files are initialised.
const std::vector<Asset>& Catalog() {
    static const std::vector<Asset> all = Build();
    return all;
}

}  // namespace tumbora::assets
