#pragma once
// Taps and typing, delivered to the device's controls.
//
// A tap is a press and a release on the same control. The control is found as a screen's event
// system finds it: the topmost object under the point that has an enabled graphic taking taps
// (Graphic::raycastTarget), or a control of its own without any graphic; from there, the first
// enabled Button, Toggle or InputField on it or its parents takes the tap (Click() decides
// whether an uninteractable one does anything). Anything drawn above a control therefore blocks
// it, as on the phone.
//
// A tapped InputField gets the keyboard: typed text goes into it (digits only for integer
// fields, within its character limit), Backspace removes a character, Return ends the edit, a
// paste inserts the clipboard's first line. A tap anywhere else, or Escape, ends the edit too.
// Escape with no field being edited is the phone's back key (DeviceState::onBack).
//
// A scroll view (engine::ScrollRect) under the pointer scrolls by the mouse wheel, and by a drag
// that starts on it: once the pointer has moved a little, the press is a drag and taps nothing
// on release. Nothing of a scroll view's content outside its rectangle takes a tap.
#include <SDL.h>

#include <string>

#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::sdl {

using engine::Vec2;

class InputRouter {
  public:
    explicit InputRouter(engine::Application& app) : app_(app) {}

    // The control a tap at this engine point would reach, or nullptr.
    engine::Selectable* FindTarget(Vec2 point) const;

    void PointerDown(Vec2 point);
    // The pointer moved while pressed.
    void PointerMove(Vec2 point);
    void PointerUp(Vec2 point);
    // The wheel turned `notches` away from the user (negative: towards) with the pointer here.
    void Wheel(Vec2 point, float notches);
    // How far a press moves before it is a drag, in engine units.
    static constexpr float kDragStart = 12;
    void TextInput(const std::string& utf8);
    // Keys with a meaning here; returns whether the key was used.
    bool KeyDown(SDL_Keycode key, Uint16 modifiers);

    engine::InputField* focused() const { return focused_.get(); }
    // Drops the keyboard from a field that went away or stopped taking taps.
    void Refresh();

  private:
    void Activate(engine::Selectable& target);
    void Focus(engine::InputField* field);
    void EndEdit();

    engine::Application& app_;
    // The scroll view that holds what is at the point, or nullptr.
    engine::ScrollRect* FindScroll(Vec2 point) const;

    engine::Ref<engine::Selectable> pressed_;
    bool down_ = false;
    engine::Ref<engine::ScrollRect> dragged_;  // the view a press started on
    bool dragging_ = false;
    Vec2 downAt_{}, lastAt_{};
    engine::Ref<engine::InputField> focused_;
    bool editing_ = false;  // the keyboard is up, even if its field was destroyed since
};

}  // namespace tumbora::sdl
