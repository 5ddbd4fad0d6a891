#pragma once
// A shortcut for tests and scripts (--control): the program takes one command a line on its
// standard input and answers each with one line "control: ..." on its standard output. Taps go
// through the window's own input, as SDL mouse events at the object's centre.
//
//   shown PATH   "yes" when the object (a path from a scene root) is shown, else "no"
//   usable PATH  "yes" when the object's button takes taps now, else "no"
//   scene        the active scene's name
//   text PATH    the text of the object's first Text, its children's included
//   tap PATH     "ok" once a press and a release at the object's centre are queued
//   shot FILE    "ok" once a PNG of the screen is written to FILE
//   id           the signed-in player's back-end id (empty before the login)
//   quit         ends the run
// Anything else, or a command that cannot be carried out, answers "error ...".
#include <string>

#include "platform/engine/Application.hpp"

namespace tumbora::sdl {
class Window;
}

namespace tumbora::client {

class ControlChannel {
  public:
    // Reads fd 0 without blocking; `window` may be null (headless: no taps, no shots).
    ControlChannel(engine::Application& app, sdl::Window* window);
    // Carries out the commands that arrived whole since the last call.
    void Poll();
    // One command's answer, without the prefix.
    std::string Run(const std::string& line);

  private:
    engine::Application& app_;
    sdl::Window* window_;
    std::string pending_;
    bool closed_ = false;
};

}  // namespace tumbora::client
