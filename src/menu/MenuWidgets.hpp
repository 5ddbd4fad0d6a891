#pragma once
// Small builders the menu's windows are made with: objects with a picture, a label or a button,
// on the 720x1280 logical screen (positions relative to the parent's centre, y up).
#include <string>
#include <vector>

#include "platform/engine/Application.hpp"
#include "platform/engine/UI.hpp"

namespace tumbora::menu {

engine::GameObject& Child(engine::GameObject& parent, const std::string& name, engine::Vec2 at = {},
                          engine::Vec2 size = {100, 100}, bool active = true);
// A picture of the catalogue, or a plain colour when `sprite` is empty.
engine::Image& Picture(engine::GameObject& o, const std::string& sprite, engine::Vec2 size,
                       engine::Color color = engine::Color::White());
engine::Text& Label(engine::GameObject& parent, const std::string& name, engine::Vec2 at,
                    const std::string& text, int fontSize = 28, engine::Vec2 size = {300, 44},
                    engine::Color color = engine::Color::Black());
// A button with a picture and a white label on it.
engine::Button& TextButton(engine::GameObject& parent, const std::string& name, engine::Vec2 at,
                           const std::string& sprite, const std::string& text,
                           engine::Vec2 size = {240, 80}, int fontSize = 26);
// A window: a dimmed full-screen backdrop that takes taps, a panel with a title and a close
// button that hides the window. Hidden until opened. Its content goes under "Panel".
engine::GameObject& Window(engine::GameObject& canvas, const std::string& name,
                           const std::string& title, engine::Vec2 panelSize);
engine::GameObject& PanelOf(engine::GameObject& window);
// Shows a window built by Window() above everything else of its canvas.
void Open(engine::GameObject& window);

// The pictures and sounds the menu's windows use; registered as placeholders when a device has
// no generated files (headless devices).
const std::vector<std::string>& MenuPictures();
const std::vector<std::string>& MenuSounds();
void RegisterMenuResources(engine::Resources& resources);

}  // namespace tumbora::menu
