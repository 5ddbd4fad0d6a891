#pragma once
// The client's window: a portrait screen of the device's logical size (720 x 1280), scaled to
// fit the window with bars where the shapes differ, resizable. It draws the device's scene, turns
// mouse clicks, touches and keys into taps, typing and the back key, plays the device's sounds,
// carries the device's clipboard to the desktop's and keeps the screen awake when asked.
//
// With `offscreen` the window lives on SDL's offscreen video driver: nothing is shown and no
// display is needed (benchmarks, machines without one), and drawing is the same as on screen.
#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/Application.hpp"
#include "platform/sdl/FrameStats.hpp"
#include "platform/sdl/InputRouter.hpp"
#include "platform/sdl/SceneRenderer.hpp"
#include "platform/sdl/Sdl.hpp"
#include "platform/sdl/SoundPlayer.hpp"

namespace tumbora::sdl {

struct WindowOptions {
    std::string title = "Tumbora";
    bool offscreen = false;
    bool hidden = false;        // a real window that is not shown
    int width = 0, height = 0;  // in window pixels; 0 fits the logical screen to the display
    // Wait for the drawing to be finished before taking its time (costs a little parallelism;
    // for frame figures only).
    bool timeWholeDraw = false;
    std::filesystem::path fontDir = "/usr/share/fonts/truetype/dejavu";
    bool sound = true;
};

class Window {
  public:
    // Throws SdlError when SDL, the window, its renderer or the fonts cannot be had.
    Window(engine::Application& app, WindowOptions options = {});
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Handles every pending event. False once the window was closed.
    bool PumpEvents();
    // Draws the scene and shows it.
    void Render();
    // Draws and shows the scene only when it differs from the frame on the screen (or the
    // window needs its picture again); whether it drew.
    bool RenderIfChanged();
    // One frame: events, the device's frame, drawing. False once the window was closed or the
    // device asked to quit.
    bool Frame();
    // Draws the scene into a picture of the logical size and writes it as PNG. Throws SdlError.
    void SaveScreenshot(const std::filesystem::path& file);

    // The window pixel where an engine point is shown (what a mouse event there carries).
    SDL_Point ToWindow(engine::Vec2 point) const;
    // A left-button press and release at an engine point, pushed into SDL's queue as a mouse
    // makes them: what the control channel and the window tests tap with. The next PumpEvents
    // takes them.
    void PushClick(engine::Vec2 point) const;

    InputRouter& input() { return input_; }
    const SoundPlayer* sound() const { return sound_.get(); }
    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }
    FrameStats& stats() { return stats_; }
    double lastDrawMs() const { return lastDrawMs_; }
    bool drewLastFrame() const { return drewLast_; }

  private:
    void CreateScreen(const WindowOptions& options);
    void Handle(const SDL_Event& e);
    void Pointer(bool down, SDL_FPoint logical);
    SDL_FPoint FingerPoint(const SDL_TouchFingerEvent& finger) const;
    void FollowDevice();

    engine::Application& app_;
    SdlSystem system_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_FPoint mouse_{};  // where the mouse last was, in logical pixels
    std::unique_ptr<SceneRenderer> scene_;
    std::unique_ptr<SoundPlayer> sound_;
    InputRouter input_;
    FrameStats stats_;
    double lastDrawMs_ = 0;
    bool closed_ = false;
    std::uint64_t shown_ = 0;  // the fingerprint of the frame on the screen
    bool mustDraw_ = true;     // exposed, resized or never drawn
    bool drewLast_ = false;
    bool screenKeptOn_ = false;
    bool timeWholeDraw_ = false;
};

}  // namespace tumbora::sdl
