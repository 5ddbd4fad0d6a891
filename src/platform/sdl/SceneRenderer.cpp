/*
 * Paints the engine's object tree through an SDL renderer and can reduce the same tree to a hash,
 * so a caller can tell whether the picture would differ. Draw sets up the frame's state (screen_,
 * unscaled_, clip_), then DrawTree visits the roots in order, painting an object's components
 * before its children. The component methods choose sizes and textures and end in Fill, Copy or
 * CopyRadial, which issue the SDL calls. Signature and SignTree mirror that walk without drawing,
 * so a new property that affects the picture has to be added to both walks.
 */
#include "platform/sdl/SceneRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tumbora::sdl {

namespace {

// Clamping comes first because a value outside 0 to 255 would wrap in a Uint8. 0.5 gives 127.5,
// rounded to 128, and 1.2 gives 255.
Uint8 Channel(float v) {
    return Uint8(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

SDL_Color ToSdl(engine::Color c) {
    return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)};
}

HorizontalAlign Horizontal(engine::TextAnchor a) {
    using engine::TextAnchor;
    switch (a) {
        case TextAnchor::UpperLeft:
        case TextAnchor::MiddleLeft:
        case TextAnchor::LowerLeft:
            return HorizontalAlign::Left;
        case TextAnchor::UpperRight:
        case TextAnchor::MiddleRight:
        case TextAnchor::LowerRight:
            return HorizontalAlign::Right;
        default:
            return HorizontalAlign::Center;
    }
}

// 0 top, 0.5 middle, 1 bottom.
float Vertical(engine::TextAnchor a) {
    using engine::TextAnchor;
    switch (a) {
        case TextAnchor::UpperLeft:
        case TextAnchor::UpperCenter:
        case TextAnchor::UpperRight:
            return 0;
        case TextAnchor::LowerLeft:
        case TextAnchor::LowerCenter:
        case TextAnchor::LowerRight:
            return 1;
        default:
            return 0.5f;
    }
}

// The placement of a w x h box inside p's rectangle at fractions (ax, ay) of the free room,
// turning about the same point as p.
Placement Inside(const Placement& p, float w, float h, float ax, float ay) {
    Placement q = p;
    // A 50 wide box in a rectangle at x 100, width 200, with ax 0.5 lands at 100 + 150 * 0.5 =
    // 175. A box wider than the rectangle has negative free room and sticks out by the same
    // fractions.
    q.rect = {p.rect.x + (p.rect.w - w) * ax, p.rect.y + (p.rect.h - h) * ay, w, h};
    // Pivots are relative to their own rectangle's corner, so the shared point is converted: with
    // p's pivot at 100 in the example above, the point is at 200 and q's pivot becomes 25.
    q.pivot = {p.rect.x + p.pivot.x - q.rect.x, p.rect.y + p.pivot.y - q.rect.y};
    q.flip = SDL_FLIP_NONE;
    return q;
}

// Counts the bytes that are not UTF-8 continuations: "né" is three bytes but two code points.
size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xc0) != 0x80;
    return n;
}

}  // namespace

SceneRenderer::SceneRenderer(SDL_Renderer* renderer, spdlog::logger& log,
                             const std::filesystem::path& fontDir)
    : renderer_(renderer), textures_(renderer, log), texts_(renderer, fontDir) {}

void SceneRenderer::Draw(engine::Application& app) {
    screen_ = app.screenSize();
    drawn_ = 0;
    float sx = 0, sy = 0;
    SDL_RenderGetScale(renderer_, &sx, &sy);
    // Copy may skip filtering only when one engine unit is one pixel, so the scale is read again
    // for each Draw.
    unscaled_ = sx == 1 && sy == 1;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    // clip_ mirrors the clip rectangle set in SDL; both are reset together so that nothing carries
    // over from before.
    clip_.reset();
    SDL_RenderSetClipRect(renderer_, nullptr);
    for (size_t i = 0; i < app.rootCount(); ++i)
        DrawTree(app.root(i), app);
    // Both calls come after the walk, when this frame's requests to the two caches have all been
    // made.
    texts_.EndFrame();
    textures_.ForgetIdleStreams();
}

namespace {

// FNV-1a over the bytes of each value.
template <class T>
void Mix(std::uint64_t& h, const T& value) {
    // Hashes the object's raw bytes, so T must have no padding, whose content is not fixed. A
    // pointer contributes its address, not what it points to.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (size_t i = 0; i < sizeof(T); ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
}
void Mix(std::uint64_t& h, const std::string& text) {
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    // The length separates neighbouring strings: without it, "ab" followed by "c" would hash like
    // "a" followed by "bc".
    Mix(h, text.size());
}
void Mix(std::uint64_t& h, engine::Color c) {
    // Colours are compared as the 8-bit channels that get drawn, so a change from 0.500 to 0.501
    // (both 128) does not count as a new picture.
    Mix(h, ToSdl(c));
}

// A turn timer's ring is drawn again when it has lost another hundredth of its turn (a fifth of
// a second at 20 s a turn, a few pixels on its rim): finer changes would cost a whole frame's
// drawing several times a second for nothing anyone sees.
constexpr float kFillSteps = 100;

}  // namespace

std::uint64_t SceneRenderer::Signature(const engine::Application& app) const {
    std::uint64_t h = 14695981039346656037ull;
    Mix(h, app.screenSize());
    for (size_t i = 0; i < app.rootCount(); ++i)
        SignTree(app.root(i), app.screenSize(), app.time(), h);
    return h;
}

// Adds one object and its subtree to h, in drawing order. The order matters to the hash, so
// swapping two overlapping siblings normally changes it.
void SceneRenderer::SignTree(const engine::GameObject& object, engine::Vec2 screen, double time,
                             std::uint64_t& h) const {
    if (!object.activeInHierarchy() || object.destroyed()) return;
    const Placement p = Place(object, screen);
    if (!p.empty()) {
        for (const auto& c : object.components()) {
            if (!c->isActiveAndEnabled()) continue;
            if (auto* image = dynamic_cast<const engine::Image*>(c.get())) {
                // The letter marks the component's kind, so that equal values in different kinds
                // do not hash alike.
                Mix(h, 'i');
                // Only the address is hashed: another sprite is noticed, a change inside the same
                // sprite object is not.
                Mix(h, image->sprite.get());
                Mix(h, image->color);
                Mix(h, image->type);
                Mix(h, image->preserveAspect);
                if (image->type == engine::ImageType::Filled) {
                    Mix(h, image->fillMethod);
                    Mix(h, image->fillClockwise);
                    // Cut down to whole steps: 0.376 and 0.379 both give 37, and 0.385 gives 38.
                    Mix(h, int(image->fillAmount() * kFillSteps));
                }
            } else if (auto* raw = dynamic_cast<const engine::RawImage*>(c.get())) {
                Mix(h, 'r');
                Mix(h, raw->texture.get());
                Mix(h, raw->color);
                // The pixel data itself is not hashed; new content shows up only through a changed
                // version.
                if (raw->pixels) Mix(h, raw->pixels->version);
            } else if (auto* text = dynamic_cast<const engine::Text*>(c.get())) {
                Mix(h, 't');
                Mix(h, text->text);
                Mix(h, text->fontSize);
                Mix(h, text->bold);
                Mix(h, text->alignment);
                Mix(h, text->wrap);
                Mix(h, text->color);
            } else if (auto* field = dynamic_cast<const engine::InputField*>(c.get())) {
                Mix(h, 'f');
                Mix(h, field->text());
                Mix(h, field->placeholder);
                Mix(h, field->contentType);
                // The same test as for the caret in DrawInputField, and the two must stay alike. A
                // focused field therefore changes the hash twice a second: true at 3.2 s, false at
                // 3.7 s.
                Mix(h, field->focused && std::fmod(time, 1.0) < 0.5);
            } else {
                // Components that paint nothing here leave the hash alone, so their placement is
                // not mixed in either.
                continue;
            }
            Mix(h, p.rect);
            Mix(h, p.pivot);
            Mix(h, p.angle);
            Mix(h, p.flip);
        }
    }
    for (size_t i = 0; i < object.childCount(); ++i)
        SignTree(object.child(i), screen, time, h);
}

// Paints one object and then its children over it. An inactive or destroyed object hides its whole
// subtree, while an empty placement skips only the object's own components: its children are still
// visited.
void SceneRenderer::DrawTree(const engine::GameObject& object, engine::Application& app) {
    if (!object.activeInHierarchy() || object.destroyed()) return;
    const Placement p = Place(object, screen_);
    if (!p.empty()) {
        for (const auto& c : object.components()) {
            if (!c->isActiveAndEnabled()) continue;
            if (auto* image = dynamic_cast<const engine::Image*>(c.get())) {
                DrawImage(*image, p);
            } else if (auto* raw = dynamic_cast<const engine::RawImage*>(c.get())) {
                // Live pixels take precedence over a texture. Without a usable stream, or with no
                // texture set, the rectangle is filled with the flat colour; a set texture that
                // Get cannot supply paints nothing.
                if (raw->pixels) {
                    if (const Texture* t = textures_.Stream(*raw->pixels))
                        Copy(*t, nullptr, p, ToSdl(raw->color));
                    else
                        Fill(p, ToSdl(raw->color));
                } else if (!raw->texture) {
                    Fill(p, ToSdl(raw->color));
                } else if (const Texture* t = textures_.Get(*raw->texture)) {
                    Copy(*t, nullptr, p, ToSdl(raw->color));
                }
                ++drawn_;
            } else if (auto* text = dynamic_cast<const engine::Text*>(c.get())) {
                DrawText(*text, object, p);
            } else if (auto* field = dynamic_cast<const engine::InputField*>(c.get())) {
                DrawInputField(*field, p, app.time());
            }
        }
    }
    // A scroll view's children are cut at its rectangle (inside any view around it).
    const auto* scroll = object.GetComponent<engine::ScrollRect>();
    // Kept on the stack, one per level, so nested views can each put back the clip they found.
    const std::optional<SDL_Rect> outer = clip_;
    const bool clips = scroll && scroll->isActiveAndEnabled();
    if (clips) {
        // Rounded outwards to whole pixels so that partly covered edges are kept: x 10.4 with
        // width 20.2 spans 10 to 31, a width of 21.
        SDL_Rect r{int(std::floor(p.rect.x)), int(std::floor(p.rect.y)),
                   int(std::ceil(p.rect.x + p.rect.w)) - int(std::floor(p.rect.x)),
                   int(std::ceil(p.rect.y + p.rect.h)) - int(std::floor(p.rect.y))};
        if (outer && !SDL_IntersectRect(&*outer, &r, &r)) r = {0, 0, 0, 0};
        clip_ = r;
        // Only clip_ needs restoring here, as SDL has not yet been given the new rectangle.
        if (r.w <= 0 || r.h <= 0) {
            clip_ = outer;
            return;  // nothing of it shows
        }
        SDL_RenderSetClipRect(renderer_, &*clip_);
    }
    for (size_t i = 0; i < object.childCount(); ++i)
        DrawTree(object.child(i), app);
    // Must follow the children, or the siblings drawn next would be cut at this view's rectangle.
    if (clips) {
        clip_ = outer;
        SDL_RenderSetClipRect(renderer_, outer ? &*outer : nullptr);
    }
}

// The order of the tests decides the drawing: Filled comes before the missing-texture case because
// CopyFilled handles both, and it also takes precedence over preserveAspect. An image with no
// sprite, or one whose sprite has no file and no texture, becomes a flat rectangle. Sliced without
// a border falls through to the ordinary copy.
void SceneRenderer::DrawImage(const engine::Image& image, const Placement& p) {
    const SDL_Color color = ToSdl(image.color);
    if (color.a == 0) return;
    ++drawn_;
    const Texture* t = image.sprite ? textures_.Get(*image.sprite) : nullptr;
    if (image.sprite && !t && !image.sprite->file.empty()) return;  // failed to load: reported
    if (image.type == engine::ImageType::Filled) return CopyFilled(t, image, p, color);
    if (!t) return Fill(p, color);
    if (image.type == engine::ImageType::Sliced && t->border > 0) return CopySliced(*t, p, color);
    if (image.preserveAspect && t->width > 0 && t->height > 0) {
        // The smaller ratio makes the whole picture fit: 200 x 100 in a 300 x 300 rectangle gives
        // k = min(1.5, 3) = 1.5, so 300 x 150, centred with 75 free above and below.
        const float k = std::min(p.rect.w / t->width, p.rect.h / t->height);
        Placement fitted = Inside(p, t->width * k, t->height * k, 0.5f, 0.5f);
        // Inside clears the flip, so the image's own is put back.
        fitted.flip = p.flip;
        return Copy(*t, nullptr, fitted, color);
    }
    Copy(*t, nullptr, p, color);
}

void SceneRenderer::DrawText(const engine::Text& text, const engine::GameObject& object,
                             const Placement& p) {
    if (text.text.empty()) return;
    const SDL_Color color = ToSdl(text.color);
    if (color.a == 0) return;
    const auto align = Horizontal(text.alignment);
    // Lines are broken at the object's unscaled width and the finished texture is scaled
    // afterwards, so scaling does not move the line breaks. The minimum of 1 keeps a tiny width
    // from becoming 0, the value passed for no wrapping.
    const int wrap = text.wrap ? std::max(1, int(object.transform().sizeDelta.x)) : 0;
    const auto r = texts_.Get(text.text, text.fontSize, text.bold, wrap, align);
    if (!r.texture) return;
    const engine::Vec2 scale = object.WorldScale();
    const float ax = align == HorizontalAlign::Left    ? 0
                     : align == HorizontalAlign::Right ? 1
                                                       : 0.5f;
    // A mirrored object has a negative scale; fabs keeps the size positive, and Inside drops the
    // flip, so the letters are not mirrored.
    Copy({r.texture, r.width, r.height, 0}, nullptr,
         Inside(p, r.width * std::fabs(scale.x), r.height * std::fabs(scale.y), ax,
                Vertical(text.alignment)),
         color);
    ++drawn_;
}

// Shows the text, the placeholder or one star per code point on a single line, then the caret. The
// background is not painted here: it has to come from another component on the object or from
// something drawn earlier.
void SceneRenderer::DrawInputField(const engine::InputField& field, const Placement& p,
                                   double time) {
    const bool empty = field.text().empty();
    std::string shown = empty ? field.placeholder
                        : field.contentType == engine::InputContent::Password
                            ? std::string(CodePoints(field.text()), '*')
                            : field.text();
    // A narrow field gives up at most a quarter of its width on each side: width 40 leaves an
    // inset of 10 and 20 for the text.
    const float inset = std::min(12.0f, p.rect.w / 4);
    const float innerW = std::max(1.0f, p.rect.w - 2 * inset);
    // Half the field's height, within limits: height 60 gives size 30, height 10 gives 12 and
    // height 100 gives 36.
    const int size = std::clamp(int(p.rect.h * 0.5f), 12, 36);
    const SDL_Color color = empty ? SDL_Color{128, 128, 128, 255} : SDL_Color{30, 30, 30, 255};
    float textW = 0;
    const float lineH = float(texts_.LineHeight(size, false));
    if (auto r = texts_.Get(shown, size, false, 0, HorizontalAlign::Left); r.texture) {
        // A text longer than the field shows its end, where typing happens.
        const int visible = std::min(r.width, int(innerW));
        // Takes the right-hand end of the texture: 300 wide with 200 of room starts at 100. A text
        // that fits starts at 0.
        const SDL_Rect source{r.width - visible, 0, visible, r.height};
        Placement box = Inside(p, float(visible), float(r.height), 0, 0.5f);
        box.rect.x = p.rect.x + inset;
        // Moving the box also moves its corner, so the pivot is worked out again to keep the text
        // turning about the field's own point.
        box.pivot.x = p.rect.x + p.pivot.x - box.rect.x;
        Copy({r.texture, r.width, r.height, 0}, &source, box, color);
        // Over a placeholder the caret stands at the start, where the first typed character will
        // appear.
        textW = empty ? 0 : float(visible);
        ++drawn_;
    }
    if (field.focused && std::fmod(time, 1.0) < 0.5) {
        // The height comes from the font rather than the text, so an empty field without a
        // placeholder still shows a full caret.
        Placement caret = Inside(p, 2, lineH, 0, 0.5f);
        caret.rect.x = p.rect.x + inset + textW + 1;
        caret.pivot.x = p.rect.x + p.pivot.x - caret.rect.x;
        Fill(caret, {30, 30, 30, 255});
    }
}

// ---- primitives

void SceneRenderer::Fill(const Placement& p, SDL_Color c) {
    if (!p.turned()) {
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
        SDL_RenderFillRectF(renderer_, &p.rect);
        return;
    }
    // SDL_RenderFillRectF cannot turn a rectangle, so a turned one is drawn as two triangles that
    // share the diagonal from corner 0 to corner 2.
    SDL_Vertex v[4];
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
        v[i] = {p.Map(uv[i][0], uv[i][1]), c, {0, 0}};
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, nullptr, v, 4, idx, 6);
}

void SceneRenderer::Copy(const Texture& t, const SDL_Rect* source, const Placement& p,
                         SDL_Color c) {
    // Modulation, blend and scale mode are stored in the texture and outlast the call. Textures
    // come from caches and may be drawn with other settings next time, so they are set on each
    // copy.
    SDL_SetTextureColorMod(t.texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(t.texture, c.a);
    SDL_SetTextureBlendMode(t.texture,
                            t.opaque && c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    // Pixel for pixel needs no filtering, which is much cheaper to draw.
    const float sw = float(source ? source->w : t.width), sh = float(source ? source->h : t.height);
    // All conditions are needed: a 64 x 64 source drawn 64 x 64 at (10, 20) is exact, but at x
    // 10.5 its pixels fall between the screen's and need linear filtering.
    const bool exact = unscaled_ && !p.turned() && std::fabs(p.rect.w - sw) < 0.01f &&
                       std::fabs(p.rect.h - sh) < 0.01f && p.rect.x == std::floor(p.rect.x) &&
                       p.rect.y == std::floor(p.rect.y);
    SDL_SetTextureScaleMode(t.texture, exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    if (!p.turned() && p.flip == SDL_FLIP_NONE) {
        SDL_RenderCopyF(renderer_, t.texture, source, &p.rect);
        return;
    }
    SDL_RenderCopyExF(renderer_, t.texture, source, &p.rect, p.angle, &p.pivot, p.flip);
}

void SceneRenderer::CopySliced(const Texture& t, const Placement& p, SDL_Color c) {
    // Three columns and three rows: fixed edges, stretched middle. Edges shrink when the
    // rectangle is smaller than both of them.
    const int b = t.border;
    // With a border of 20, a width of 100 gives dx 0, 0.2, 0.8, 1. A width of 30 limits bx to 15
    // and gives 0, 0.5, 0.5, 1, which leaves the middle column empty. The fractions divide by the
    // rectangle's size, so callers must not pass an empty placement.
    const float bx = std::min(float(b), p.rect.w / 2), by = std::min(float(b), p.rect.h / 2);
    const int sx[4] = {0, b, t.width - b, t.width}, sy[4] = {0, b, t.height - b, t.height};
    const float dx[4] = {0, bx / p.rect.w, 1 - bx / p.rect.w, 1};
    const float dy[4] = {0, by / p.rect.h, 1 - by / p.rect.h, 1};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const SDL_Rect source{sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]};
            Placement piece = p.Sub(dx[col], dy[row], dx[col + 1], dy[row + 1]);
            // Drops the collapsed middle pieces, and those for which the borders leave no source
            // pixels.
            if (piece.empty() || source.w <= 0 || source.h <= 0) continue;
            piece.flip = SDL_FLIP_NONE;
            Copy(t, &source, piece, c);
        }
}

void SceneRenderer::CopyFilled(const Texture* t, const engine::Image& image, const Placement& p,
                               SDL_Color c) {
    const float amount = image.fillAmount();
    if (amount <= 0) return;
    // A full circle needs no fan: at amount 1 the radial case goes on below and copies the whole
    // rectangle.
    if (image.fillMethod == engine::FillMethod::Radial360 && amount < 1)
        return CopyRadial(t, p, c, amount, image.fillClockwise);
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    if (image.fillMethod == engine::FillMethod::Horizontal) u1 = amount;    // from the left
    if (image.fillMethod == engine::FillMethod::Vertical) v0 = 1 - amount;  // from the bottom
    // Source and target are cut by the same fractions, so the picture is uncovered, not squeezed.
    // Vertical at 0.25 on a 100 high texture gives v0 = 0.75: source rows 75 to 99 in the bottom
    // quarter.
    const Placement part = p.Sub(u0, v0, u1, v1);
    if (!t) return Fill(part, c);
    const SDL_Rect source{int(std::lround(u0 * t->width)), int(std::lround(v0 * t->height)),
                          std::max(1, int(std::lround((u1 - u0) * t->width))),
                          std::max(1, int(std::lround((v1 - v0) * t->height)))};
    Copy(*t, &source, part, c);
}

void SceneRenderer::CopyRadial(const Texture* t, const Placement& p, SDL_Color c, float amount,
                               bool clockwise) {
    // A fan from the centre over the filled angle, measured from twelve o'clock in the picture's
    // own square (its corners at 45 degrees), through every corner the angle passes.
    const float end = amount * 360.0f;
    std::vector<float> angles{0};
    // A triangle reaching across a corner would slice it off, so passed corners become points of
    // the fan. Amount 0.4 ends at 144 degrees and gives 0, 45, 135 and 144.
    for (float corner : {45.0f, 135.0f, 225.0f, 315.0f})
        if (corner < end) angles.push_back(corner);
    angles.push_back(end);

    // These members are reused between calls; clear() keeps their memory.
    vertices_.clear();
    indices_.clear();
    auto vertex = [&](float u, float v) {
        // SDL_RenderGeometry has no flip argument, so the texture coordinates are mirrored
        // instead.
        float tu = u, tv = v;
        if (p.flip & SDL_FLIP_HORIZONTAL) tu = 1 - tu;
        if (p.flip & SDL_FLIP_VERTICAL) tv = 1 - tv;
        vertices_.push_back({p.Map(u, v), c, {tu, tv}});
    };
    vertex(0.5f, 0.5f);
    for (float a : angles) {
        const float r = a * std::numbers::pi_v<float> / 180.0f;
        const float dx = (clockwise ? 1 : -1) * std::sin(r), dy = -std::cos(r);
        // Stretches the direction until it meets the edge of the unit square: at 45 degrees
        // clockwise dx and -dy are 0.707, k is 0.707 and the point is (1, 0), the top right
        // corner. The larger of the two parts is at least about 0.707, so the division is sound.
        const float k = 0.5f / std::max(std::fabs(dx), std::fabs(dy));
        vertex(0.5f + dx * k, 0.5f + dy * k);
    }
    // Vertex 0 is the centre, and each triangle joins it to two neighbouring rim points: four
    // angles make three triangles.
    for (int i = 1; i + 1 < int(vertices_.size()); ++i) {
        indices_.push_back(0);
        indices_.push_back(i);
        indices_.push_back(i + 1);
    }
    SDL_Texture* texture = t ? t->texture : nullptr;
    // The tint travels in the vertex colours here, so the texture's own modulation is set to
    // neutral.
    if (texture) {
        SDL_SetTextureColorMod(texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(texture, 255);
    }
    SDL_RenderGeometry(renderer_, texture, vertices_.data(), int(vertices_.size()), indices_.data(),
                       int(indices_.size()));
}

}  // namespace tumbora::sdl
