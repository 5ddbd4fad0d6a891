/*
 * Runs one SDL window for an application: each Frame passes events to the input router and the
 * application, lets the application advance, and draws only if the scene's signature changed or
 * the window needs its picture again. Three coordinate systems meet here: window pixels, the
 * renderer's logical pixels and engine points, with ToEngine and ToPixels converting between the
 * last two. The scene is built on the renderer, so it is made after it and released before it.
 */
#include "platform/sdl/Window.hpp"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tumbora::sdl {

namespace {

// The subtraction is unsigned, so `from` must not be later than `to`. At 10,000,000 ticks a
// second, 50,000 ticks make 5 ms.
double Milliseconds(Uint64 from, Uint64 to) {
    return double(to - from) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

}  // namespace

Window::Window(engine::Application& app, WindowOptions options)
    : app_(app), system_(options.offscreen), input_(app), timeWholeDraw_(options.timeWholeDraw) {
    // A constructor that throws never reaches the destructor, so whatever exists by then is
    // released here, the scene before its renderer.
    try {
        CreateScreen(options);
        scene_ = std::make_unique<SceneRenderer>(renderer_, app_.log(), options.fontDir);
        if (options.sound) sound_ = std::make_unique<SoundPlayer>(app_);
    } catch (...) {
        scene_.reset();
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        throw;
    }
    // An offscreen window leaves the desktop's clipboard and browser alone.
    if (!options.offscreen) {
        app_.device().onClipboard = [](const std::string& text) {
            SDL_SetClipboardText(text.c_str());
        };
        app_.device().onOpenUrl = [log = &app_.log()](const std::string& url) {
            if (SDL_OpenURL(url.c_str()) != 0)
                log->error("cannot open {} in the browser: {}", url, SDL_GetError());
        };
    }
    SDL_StopTextInput();  // until a field is tapped
}

Window::~Window() {
    // The application is only referenced and may live on after the window, so it must not keep
    // handlers that call SDL.
    app_.device().onClipboard = nullptr;
    app_.device().onOpenUrl = nullptr;
    sound_.reset();
    scene_.reset();
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
}

void Window::CreateScreen(const WindowOptions& options) {
    const engine::Vec2 logical = app_.screenSize();
    const int lw = int(logical.x), lh = int(logical.y);
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    // A window meant for the desktop fails here instead of opening on a driver that shows nothing.
    if (!options.offscreen && (driver == "offscreen" || driver == "dummy")) {
        SDL_ClearError();
        throw SdlError("no display to show a window on (SDL fell back to its '" + driver +
                       "' video driver)");
    }
    int w = options.width, h = options.height;
    if (options.offscreen && (w <= 0 || h <= 0)) {
        w = lw;
        h = lh;
    } else if (w <= 0 || h <= 0) {
        // The largest portrait window that fits the display, never larger than the logical size.
        SDL_Rect usable{0, 0, lw, lh};
        SDL_GetDisplayUsableBounds(0, &usable);
        // With 1920 x 1000 usable and a logical 720 x 1280, the height decides: k = 950 / 1280 =
        // 0.742, giving a 534 x 950 window. Both sides share k, so the shape is kept.
        const double k = std::min({1.0, usable.w * 0.95 / lw, usable.h * 0.95 / lh});
        w = std::max(1, int(lw * k));
        h = std::max(1, int(lh * k));
    }
    const Uint32 flags =
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
        (options.hidden || options.offscreen ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    // Pictures only: no depth or stencil buffer to keep up to date.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // OpenGL attributes count only for windows created afterwards, so they have to be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // Lives to the end of the method and so covers the creation of both the window and the
    // renderer.
    SystemLibraryScope systemLibraries;
    window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) throw SdlError("cannot open the window");
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    // Without an accelerated renderer that can draw into textures, the software one takes over.
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) throw SdlError("cannot make a renderer for the window");
    // From here on SDL scales the drawing, adds the bars and reports the mouse in logical pixels;
    // Handle and ToWindow depend on it.
    if (SDL_RenderSetLogicalSize(renderer_, lw, lh) != 0) throw SdlError("cannot scale the window");
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    app_.log().info("window {}x{} showing {}x{} on '{}', renderer '{}'", w, h, lw, lh, driver,
                    info.name);
}

// ---- events

bool Window::PumpEvents() {
    // The queue is emptied even after a quit event, and closed_ is never reset, so later calls
    // keep returning false.
    SDL_Event e;
    while (SDL_PollEvent(&e))
        Handle(e);
    return !closed_;
}

SDL_FPoint Window::FingerPoint(const SDL_TouchFingerEvent& finger) const {
    // Touch positions are fractions of the window.
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_FPoint logical{};
    SDL_RenderWindowToLogical(renderer_, int(finger.x * w), int(finger.y * h), &logical.x,
                              &logical.y);
    return logical;
}

void Window::Pointer(bool down, SDL_FPoint logical) {
    const engine::Vec2 p = ToEngine(logical, app_.screenSize());
    if (down)
        input_.PointerDown(p);
    else
        input_.PointerUp(p);
}

void Window::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            closed_ = true;
            app_.Quit();
            break;
        // SDL also makes mouse events out of touches. They are skipped because the finger events
        // below already deliver the tap, and taking both would press twice.
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // With a logical size set, SDL reports mouse positions in logical pixels.
            if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) {
                mouse_ = {float(e.button.x), float(e.button.y)};
                Pointer(e.type == SDL_MOUSEBUTTONDOWN, mouse_);
            }
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            mouse_ = {float(e.motion.x), float(e.motion.y)};
            // Movement without the left button only updates mouse_, so hovering is not taken for a
            // drag.
            if (e.motion.state & SDL_BUTTON_LMASK)
                input_.PointerMove(ToEngine(mouse_, app_.screenSize()));
            break;
        case SDL_MOUSEWHEEL: {
            // The wheel turns where the mouse last was (in logical pixels, as its other events).
            const float notches =
                e.wheel.preciseY * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f);
            if (notches != 0) input_.Wheel(ToEngine(mouse_, app_.screenSize()), notches);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
            Pointer(e.type == SDL_FINGERDOWN, FingerPoint(e.tfinger));
            break;
        case SDL_FINGERMOTION:
            input_.PointerMove(ToEngine(FingerPoint(e.tfinger), app_.screenSize()));
            break;
        case SDL_TEXTINPUT:
            input_.TextInput(e.text.text);
            break;
        case SDL_KEYDOWN:
            input_.KeyDown(e.key.keysym.sym, e.key.keysym.mod);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    app_.SetFocused(true);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    app_.SetFocused(false);
                    break;
                // Minimized is the desktop's "in the background".
                case SDL_WINDOWEVENT_MINIMIZED:
                    app_.SetPaused(true);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    // SDL also sends this when a maximized window returns to its normal size, when
                    // there may be no pause to end.
                    if (app_.paused()) app_.SetPaused(false);
                    break;
                // The desktop lost or rescaled the picture: draw it again.
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // The scene's signature knows nothing of the window, so without this flag an
                    // unchanged scene would not be drawn again.
                    mustDraw_ = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            app_.SetPaused(true);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            if (app_.paused()) app_.SetPaused(false);
            break;
        default:
            break;
    }
}

// Remembers the last setting applied, so SDL is called only when the device's wish changes.
void Window::FollowDevice() {
    const bool keepOn = app_.device().screenNeverSleep();
    if (keepOn != screenKeptOn_) {
        keepOn ? SDL_DisableScreenSaver() : SDL_EnableScreenSaver();
        screenKeptOn_ = keepOn;
    }
}

// ---- frames

void Window::Render() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const Uint64 start = SDL_GetPerformanceCounter();
    scene_->Draw(app_);
    // SDL batches draw calls; flushing hands them to the driver while the clock still runs.
    SDL_RenderFlush(renderer_);
    if (timeWholeDraw_) {
        // Reading a pixel back waits until the renderer has carried out every draw call.
        Uint32 pixel = 0;
        const SDL_Rect one{0, 0, 1, 1};
        SDL_RenderReadPixels(renderer_, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    }
    lastDrawMs_ = Milliseconds(start, SDL_GetPerformanceCounter());
    // Presenting comes after the time is taken, so a wait for the display is not in lastDrawMs_,
    // though it does count in the whole frame time that Frame records.
    SDL_RenderPresent(renderer_);
    drewLast_ = true;
}

bool Window::RenderIfChanged() {
    const std::uint64_t now = scene_->Signature(app_);
    // A skipped frame reports a draw time of 0 and drewLast_ false, so old figures are not counted
    // twice.
    if (!mustDraw_ && now == shown_) {
        lastDrawMs_ = 0;
        drewLast_ = false;
        return false;
    }
    Render();
    // Recorded only after Render has returned, so a draw that throws is still owed. Calling Render
    // directly leaves shown_ and mustDraw_ as they were.
    shown_ = now;
    mustDraw_ = false;
    return true;
}

// Events go first and drawing last, so a tap can act and be seen within the same frame. A close
// request does not cut the frame short: the scene is still updated and drawn before false is
// returned.
bool Window::Frame() {
    const Uint64 start = SDL_GetPerformanceCounter();
    const bool open = PumpEvents();
    input_.Refresh();
    app_.Frame();
    FollowDevice();
    RenderIfChanged();
    stats_.Add(lastDrawMs_, Milliseconds(start, SDL_GetPerformanceCounter()), drewLast_);
    return open && !app_.quitRequested();
}

// Draws the scene anew into a texture of the logical size, so the picture does not depend on how
// large the window is. The window's own frame and shown_ stay untouched.
void Window::SaveScreenshot(const std::filesystem::path& file) {
    const int w = int(app_.screenSize().x), h = int(app_.screenSize().y);
    SDL_Texture* target =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!target) throw SdlError("cannot make a picture for the screenshot");
    // Three bytes a pixel with no row padding: 720 x 1280 takes 2,764,800 bytes.
    std::vector<Uint8> pixels(size_t(w) * h * 3);
    SDL_SetRenderTarget(renderer_, target);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    scene_->Draw(app_);
    const int read =
        SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, pixels.data(), w * 3);
    // The window becomes the target again before the result is checked, so a failed read does not
    // leave later frames drawing into the texture.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_DestroyTexture(target);
    if (read != 0) throw SdlError("cannot read the screenshot's pixels");
    // The surface borrows the vector's memory instead of copying it, so `pixels` must outlive it.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 24, w * 3, SDL_PIXELFORMAT_RGB24);
    if (!surface) throw SdlError("cannot hold the screenshot");
    const int saved = IMG_SavePNG(surface, file.c_str());
    SDL_FreeSurface(surface);
    if (saved != 0) throw SdlError("cannot write the screenshot to " + file.string());
}

SDL_Point Window::ToWindow(engine::Vec2 point) const {
    const SDL_FPoint logical = ToPixels(point, app_.screenSize());
    int x = 0, y = 0;
    SDL_RenderLogicalToWindow(renderer_, logical.x, logical.y, &x, &y);
    return {x, y};
}

// Uses window pixels, as a real mouse would; SDL turns them into logical ones when the event is
// pushed, before Handle sees it.
void Window::PushClick(engine::Vec2 point) const {
    const SDL_Point p = ToWindow(point);
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
        SDL_Event e{};
        e.type = type;
        // SDL rescales the position only for events that carry the id of the renderer's window.
        // The zeroed `which` keeps Handle from taking the click for a touch.
        e.button.windowID = SDL_GetWindowID(window_);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = p.x;
        e.button.y = p.y;
        SDL_PushEvent(&e);
    }
}

}  // namespace tumbora::sdl
