/*
 * Turns pointer, wheel and key events into clicks, scrolling and text edits on the engine's
 * controls. Presses, releases and the wheel search the object tree through Topmost, then climb
 * from the hit object to a control or scroll view. PointerDown records the press, PointerMove may
 * turn it into a drag, and PointerUp activates the control only if neither a drag nor a different
 * target came between. One field at a time can hold the keyboard: Focus and EndEdit change
 * focused_ and editing_ together, and Refresh has to be called regularly to notice a field that
 * has gone.
 */
#include "platform/sdl/InputRouter.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/sdl/ScreenSpace.hpp"

namespace tumbora::sdl {

namespace {

using engine::GameObject;

// Whether taps stop at this object: an enabled graphic taking them, or a control (a scroll view
// counts, for its drags) with no graphic.
bool CatchesTaps(const GameObject& g) {
    bool hasGraphic = false, hasControl = false;
    for (const auto& c : g.components()) {
        if (!c->isActiveAndEnabled()) continue;
        if (auto* graphic = dynamic_cast<const engine::Graphic*>(c.get())) {
            hasGraphic = true;
            if (graphic->raycastTarget) return true;
        }
        hasControl |= dynamic_cast<const engine::Selectable*>(c.get()) != nullptr ||
                      dynamic_cast<const engine::ScrollRect*>(c.get()) != nullptr;
    }
    // A control whose enabled graphics all refuse taps does not catch them either: the point falls
    // through to whatever lies beneath.
    return hasControl && !hasGraphic;
}

bool IsScrollView(const GameObject& g) {
    const auto* s = g.GetComponent<engine::ScrollRect>();
    return s && s->isActiveAndEnabled();
}

// The last object in drawing order under the point; a scroll view's content counts only inside
// the view.
void Topmost(const GameObject& g, Vec2 point, const GameObject*& hit) {
    if (!g.activeInHierarchy() || g.destroyed()) return;
    const bool inside = Contains(g, point);
    // Outside a scroll view the whole subtree is skipped. Outside an ordinary object the children
    // are still searched, as they may reach beyond their parent.
    if (!inside && IsScrollView(g)) return;
    // Later matches overwrite earlier ones. Children come after their parent and later siblings
    // after earlier ones, as in DrawTree, so the last match is the one drawn on top.
    if (inside && CatchesTaps(g)) hit = &g;
    for (size_t i = 0; i < g.childCount(); ++i)
        Topmost(g.child(i), point, hit);
}

// Pops UTF-8 continuation bytes (10xxxxxx) until the lead byte has gone too: for C3 A9 it removes
// A9, goes on, removes C3 and stops. An empty string stays empty.
void EraseLastCodePoint(std::string& s) {
    while (!s.empty()) {
        const unsigned char c = s.back();
        s.pop_back();
        if ((c & 0xc0) != 0x80) break;
    }
}

}  // namespace

engine::Selectable* InputRouter::FindTarget(Vec2 point) const {
    const GameObject* hit = nullptr;
    for (size_t i = 0; i < app_.rootCount(); ++i)
        Topmost(app_.root(i), point, hit);
    // Climbing lets a label inside a button stand for the button. If no ancestor is an enabled
    // control the result is nullptr, even when a control lies underneath.
    for (const GameObject* g = hit; g; g = g->parent())
        for (const auto& c : g->components())
            if (auto* s = dynamic_cast<engine::Selectable*>(c.get()); s && s->isActiveAndEnabled())
                return s;
    return nullptr;
}

// Uses the same hit as FindTarget, so something drawn over a view from outside it blocks scrolling
// too. Of nested views the innermost enabled one wins.
engine::ScrollRect* InputRouter::FindScroll(Vec2 point) const {
    const GameObject* hit = nullptr;
    for (size_t i = 0; i < app_.rootCount(); ++i)
        Topmost(app_.root(i), point, hit);
    for (const GameObject* g = hit; g; g = g->parent())
        if (auto* s = g->GetComponent<engine::ScrollRect>(); s && s->isActiveAndEnabled()) return s;
    return nullptr;
}

void InputRouter::PointerDown(Vec2 point) {
    engine::Application::Scope scope(app_);
    engine::Selectable* target = FindTarget(point);
    // Pressing the field already being edited keeps the edit going; it ends on the press
    // elsewhere, not on the release.
    if (editing_ && target != focused_.get()) EndEdit();
    pressed_ = target;
    down_ = true;
    dragged_ = FindScroll(point);
    dragging_ = false;
    downAt_ = lastAt_ = point;
}

void InputRouter::PointerMove(Vec2 point) {
    engine::ScrollRect* view = dragged_.get();
    if (!down_ || !view) return;
    // Either axis can start the drag, so a sideways swipe also cancels the tap although only y
    // scrolls. lastAt_ stays at the press until then: pressed at y 100, a move to 108 does nothing
    // and one to 113 scrolls by the full 13.
    if (!dragging_ && std::abs(point.y - downAt_.y) < kDragStart &&
        std::abs(point.x - downAt_.x) < kDragStart)
        return;
    engine::Application::Scope scope(app_);
    if (!dragging_) {
        // A drag: the control under the press is not tapped.
        dragging_ = true;
        pressed_.reset();
    }
    // The content follows the pointer: moving it up reveals what lies below.
    view->ScrollBy(point.y - lastAt_.y);
    lastAt_ = point;
}

void InputRouter::PointerUp(Vec2 point) {
    engine::Application::Scope scope(app_);
    const bool dragged = dragging_;
    down_ = dragging_ = false;
    dragged_.reset();
    engine::Selectable* target = dragged ? nullptr : FindTarget(point);
    engine::Selectable* pressed = pressed_.get();
    // The press is cleared before Activate, so whatever a click sets off finds no press pending.
    pressed_.reset();
    // Without a scroll view under the press, the pointer may wander off and come back: only the
    // controls at press and release are compared.
    if (target && target == pressed) Activate(*target);
}

void InputRouter::Wheel(Vec2 point, float notches) {
    engine::Application::Scope scope(app_);
    // Turning the wheel away from the user moves the content down, back towards its top.
    if (engine::ScrollRect* view = FindScroll(point))
        view->ScrollBy(-notches * view->scrollSensitivity);
}

void InputRouter::Activate(engine::Selectable& target) {
    if (auto* button = dynamic_cast<engine::Button*>(&target)) {
        button->Click();
    } else if (auto* toggle = dynamic_cast<engine::Toggle*>(&target)) {
        toggle->Click();
    } else if (auto* field = dynamic_cast<engine::InputField*>(&target)) {
        if (field->AcceptsTap()) Focus(field);
    }
}

void InputRouter::Focus(engine::InputField* field) {
    if (editing_ && focused_.get() == field) return;
    // The old edit must end first, since EndEdit clears focused_ and editing_ and stops text
    // input, which would undo the new focus.
    if (editing_) EndEdit();
    focused_ = field;
    editing_ = true;
    field->focused = true;
    SDL_StartTextInput();
}

void InputRouter::EndEdit() {
    engine::InputField* field = focused_.get();
    // The router's state is cleared before the field's own EndEdit runs, so code reached from
    // there sees no focused field. Text input stops even if the field no longer exists.
    focused_.reset();
    editing_ = false;
    SDL_StopTextInput();
    if (!field) return;
    field->focused = false;
    field->EndEdit();
}

void InputRouter::Refresh() {
    // editing_ stays set when focused_ turns null by itself, which is how a destroyed field is
    // recognised here.
    if (editing_ && (!focused_ || !focused_->AcceptsTap())) {
        engine::Application::Scope scope(app_);
        EndEdit();
    }
}

void InputRouter::TextInput(const std::string& utf8) {
    engine::InputField* field = focused_.get();
    if (!field || !field->AcceptsTap()) return;
    std::string text = field->text();
    for (unsigned char c : utf8) {
        if (c == '\n' || c == '\r') break;
        // A minus counts only as the very first character: pasting "1-2a" into an empty integer
        // field leaves "12". The byte is unsigned because isdigit is undefined for negative
        // values.
        if (field->contentType == engine::InputContent::IntegerNumber &&
            !(std::isdigit(c) || (c == '-' && text.empty())))
            continue;
        text.push_back(char(c));
    }
    // Whole characters only: a limit never cuts one in half.
    if (field->characterLimit > 0)
        while (int(text.size()) > field->characterLimit)
            EraseLastCodePoint(text);
    engine::Application::Scope scope(app_);
    field->SetText(std::move(text));
}

bool InputRouter::KeyDown(SDL_Keycode key, Uint16 modifiers) {
    engine::Application::Scope scope(app_);
    engine::InputField* field = focused_.get();
    if (key == SDLK_ESCAPE || key == SDLK_AC_BACK) {
        if (field) {
            EndEdit();
        } else {
            app_.Guard(nullptr, "back key", [this] { app_.device().onBack.Invoke(); });
        }
        return true;
    }
    if (!field) return false;
    switch (key) {
        case SDLK_BACKSPACE: {
            std::string text = field->text();
            EraseLastCodePoint(text);
            field->SetText(std::move(text));
            return true;
        }
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            EndEdit();
            return true;
        case SDLK_v:
            // Ctrl+V counts as used even with no text to paste. A plain v is reported unused.
            if (modifiers & KMOD_CTRL) {
                if (char* clip = SDL_GetClipboardText()) {
                    // Pasting goes through TextInput, so the line, digit and length rules hold for
                    // it too. SDL hands over ownership of the clipboard string, hence the
                    // SDL_free.
                    TextInput(clip);
                    SDL_free(clip);
                }
                return true;
            }
            return false;
        default:
            return false;
    }
}

}  // namespace tumbora::sdl
