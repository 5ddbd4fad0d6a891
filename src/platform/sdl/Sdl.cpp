#include "platform/sdl/Sdl.hpp"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define TUMBORA_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TUMBORA_LEAK_CHECKS 1
#endif
#endif
#ifdef TUMBORA_LEAK_CHECKS
#include <dlfcn.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace tumbora::sdl {

namespace {
bool HasEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}
}  // namespace

SdlError::SdlError(const std::string& what)
    : std::runtime_error(*SDL_GetError() ? what + ": " + SDL_GetError() : what) {}

#ifdef TUMBORA_LEAK_CHECKS
SystemLibraryScope::SystemLibraryScope() {
    __lsan_disable();
}
SystemLibraryScope::~SystemLibraryScope() {
    // What was loaded meanwhile stays loaded: the checker finds memory through the globals of
    // loaded libraries only, so anything they hold would look leaked once SDL unloads them.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && *info->dlpi_name)
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
    __lsan_enable();
}
#else
SystemLibraryScope::SystemLibraryScope() = default;
SystemLibraryScope::~SystemLibraryScope() = default;
#endif

SdlSystem::SdlSystem(bool offscreen) : subsystems_(SDL_INIT_EVENTS | SDL_INIT_VIDEO) {
    // The driver is picked when video starts; without the hint SDL_VIDEODRIVER or the display
    // decides.
    if (offscreen) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    } else if (!HasEnv("SDL_VIDEODRIVER") && !HasEnv("WAYLAND_DISPLAY")) {
        // No Wayland compositor to find: probing for one only makes its library print that the
        // runtime directory is missing. X11 then, or SDL's offscreen fallback (reported later).
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,offscreen");
    } else {
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    // Taps come from touch events themselves, not from mice SDL would make up from them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SystemLibraryScope systemLibraries;
    if (SDL_InitSubSystem(subsystems_) != 0) throw SdlError("cannot start SDL");
    if (TTF_Init() != 0) {
        SDL_QuitSubSystem(subsystems_);
        throw SdlError("cannot start SDL_ttf");
    }
    if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
        TTF_Quit();
        SDL_QuitSubSystem(subsystems_);
        throw SdlError("cannot start SDL_image");
    }
}

SdlSystem::~SdlSystem() {
    IMG_Quit();
    TTF_Quit();
    SDL_QuitSubSystem(subsystems_);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace tumbora::sdl
