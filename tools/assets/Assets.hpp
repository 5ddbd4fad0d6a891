#pragma once
// The generator's catalogue and the drawing and synthesis functions it lists.
#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

namespace tumbora::assets {

using PictureFn = std::function<void(cairo_t* cr, int width, int height)>;
// Fills `samples` (mono, -1..1) at `rate` samples a second.
using SoundFn = std::function<void(std::vector<float>& samples, int rate)>;

struct Asset {
    std::string path;  // as the scenes load it: "Sprites/ludoboard", "Sounds/dice"
    // Pictures.
    int width = 0, height = 0;
    int border = 0;  // pixels of each edge kept unstretched when the picture is drawn sliced
    PictureFn draw;
    // Sounds.
    double seconds = 0;
    SoundFn synth;

    bool isPicture() const { return bool(draw); }
};

// Everything the generator makes, in one table.
const std::vector<Asset>& Catalog();

inline constexpr int kSoundRate = 44100;
inline constexpr int kAvatarCount = 16;
inline constexpr int kEmojiPacks = 6;  // the free pack and the five sold in the shop
inline constexpr int kEmojiPerPack = 6;
inline constexpr int kDieRollFrames = 8;

// ---- board (15 x 15 cells; cell (col, row) from the top left is the square [col, col+1) x
// [row, row+1) of the picture in cell units)
enum class BoardDesign { Classic, Night, Wood };
void DrawBoard(cairo_t* cr, int size, BoardDesign design);

// ---- pieces
void DrawPawnBody(cairo_t* cr, int w, int h);
void DrawPawnTop(cairo_t* cr, int w, int h);
void DrawPawnJoint(cairo_t* cr, int w, int h);
void DrawRoundPawnBody(cairo_t* cr, int w, int h);
void DrawRoundPawnTop(cairo_t* cr, int w, int h);
void DrawRoundPawnJoint(cairo_t* cr, int w, int h);
void DrawPawnHighlight(cairo_t* cr, int w, int h);
void DrawHomeLock(cairo_t* cr, int w, int h);
void DrawDieFace(cairo_t* cr, int size, int value);
void DrawDieNeutral(cairo_t* cr, int size);
void DrawDieRolling(cairo_t* cr, int size, int frame);
void DrawDieBackground(cairo_t* cr, int size);
void DrawDieShadow(cairo_t* cr, int size);
void DrawArrow(cairo_t* cr, int w, int h);

// ---- faces
void DrawAvatar(cairo_t* cr, int size, int index);
void DrawEmoji(cairo_t* cr, int size, int number);  // throws std::out_of_range
int EmojiCount();

// ---- interface
enum class CallIcon { Video, Volume, CallEnd };
void DrawCallIcon(cairo_t* cr, int size, CallIcon icon);
void DrawMuteMark(cairo_t* cr, int size);
void DrawPanel(cairo_t* cr, int w, int h, bool dark);
void DrawButton(cairo_t* cr, int w, int h, unsigned rgb);
void DrawCloseButton(cairo_t* cr, int size);
void DrawChatButton(cairo_t* cr, int size);
void DrawChatBubble(cairo_t* cr, int w, int h);
void DrawTimerRing(cairo_t* cr, int size);
void DrawAvatarFrame(cairo_t* cr, int size);
void DrawAvatarMask(cairo_t* cr, int size);
void DrawCrown(cairo_t* cr, int w, int h);
void DrawPlaceBadge(cairo_t* cr, int size, int place);
void DrawCoin(cairo_t* cr, int size);
void DrawStarIcon(cairo_t* cr, int size);
void DrawBackground(cairo_t* cr, int w, int h);
// The fortune wheel: kWheelSectors coloured sectors, the first centred straight up, then
// clockwise; and the pointer that stands over it.
inline constexpr int kWheelSectors = 8;
void DrawWheel(cairo_t* cr, int size);
void DrawWheelPointer(cairo_t* cr, int w, int h);

// ---- sounds
void SynthDie(std::vector<float>& s, int rate);
void SynthStep(std::vector<float>& s, int rate, int variant);
void SynthCapture(std::vector<float>& s, int rate);
void SynthHome(std::vector<float>& s, int rate);
void SynthTurn(std::vector<float>& s, int rate);
void SynthWarning(std::vector<float>& s, int rate);
void SynthWin(std::vector<float>& s, int rate);
void SynthLeave(std::vector<float>& s, int rate);
void SynthClick(std::vector<float>& s, int rate);
// The menu's background music: a calm loop whose end meets its start.
void SynthMusic(std::vector<float>& s, int rate);

}  // namespace tumbora::assets
