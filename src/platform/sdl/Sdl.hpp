#pragma once
// Starting and stopping the SDL libraries, and their errors.
#include <stdexcept>
#include <string>

namespace tumbora::sdl {

class SdlError : public std::runtime_error {
  public:
    // The message followed by SDL's own account of the last failure, when it has one.
    explicit SdlError(const std::string& what);
};

// Held around SDL starting its subsystems and opening windows and audio. In sanitizer builds the
// leak checker ignores what this thread allocates meanwhile (D-Bus and X11 keep such memory for
// the process's life on purpose), and the libraries loaded meanwhile are kept loaded (the checker
// finds memory through the globals of loaded libraries only, so whatever they hold would look
// leaked once SDL unloads them). Elsewhere it does nothing.
class SystemLibraryScope {
  public:
    SystemLibraryScope();
    ~SystemLibraryScope();
    SystemLibraryScope(const SystemLibraryScope&) = delete;
    SystemLibraryScope& operator=(const SystemLibraryScope&) = delete;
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
