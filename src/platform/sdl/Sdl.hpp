#pragma once
// Starting and stopping the SDL libraries, and their errors.
#include <stdexcept>
#include <string>

namespace tumbora::sdl {

class SdlError : public std::runtime_error {
public:
    // The message followed by SDL's own account of the last failure.
    explicit SdlError(const std::string& what);
};

// The SDL subsystems a window needs, with fonts and pictures, held for its lifetime. `offscreen`
// picks SDL's offscreen video driver, which needs no display.
class SdlSystem {
public:
    explicit SdlSystem(bool offscreen);
    ~SdlSystem();
    SdlSystem(const SdlSystem&) = delete;
    SdlSystem& operator=(const SdlSystem&) = delete;

private:
    unsigned subsystems_;
};

}  // namespace tumbora::sdl
