/*
 * Lets a script steer the program through its standard streams. Poll drains the input without
 * waiting, cuts it into lines and hands each to Run, whose answer is printed before the next line
 * is taken. Text without a line end stays in the buffer until a later Poll completes it.
 */
#include "ControlChannel.hpp"

#include <SDL.h>
#include <poll.h>
#include <unistd.h>

#include <iostream>

#include "game/GameManager.hpp"
#include "net/PlayFabManager.hpp"
#include "platform/engine/GameObject.hpp"
#include "platform/engine/UI.hpp"
#include "platform/sdl/Window.hpp"

namespace tumbora::client {

ControlChannel::ControlChannel(engine::Application& app, sdl::Window* window)
    : app_(app), window_(window) {}

void ControlChannel::Poll() {
    while (!closed_) {
        pollfd in{0, POLLIN, 0};
        // The zero timeout keeps the frame loop from stalling. POLLHUP is let through so that the
        // read below can see the end of input and close the channel.
        if (::poll(&in, 1, 0) <= 0 || !(in.revents & (POLLIN | POLLHUP))) break;
        char buffer[4096];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            closed_ = true;  // the other end went: no more commands
            break;
        }
        pending_.append(buffer, size_t(n));
    }
    // Runs even after the input has closed, so whole lines that arrived before the end are still
    // answered.
    for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        std::string answer;
        {
            engine::Application::Scope scope(app_);
            answer = Run(line);
        }
        // The flush of endl matters: a script waiting on a pipe would otherwise not see the answer
        // at once.
        std::cout << "control: " << answer << std::endl;
    }
}

std::string ControlChannel::Run(const std::string& line) {
    const size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    // Everything after the first space is one argument, so paths with spaces work: "tap Main Menu"
    // looks for "Main Menu".
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    engine::GameObject* object = argument.empty() ? nullptr : app_.FindIncludingInactive(argument);
    if (command == "shown") return object && object->activeInHierarchy() ? "yes" : "no";
    if (command == "usable") {
        auto* button = object ? object->GetComponent<engine::Button>() : nullptr;
        return button && button->AcceptsTap() ? "yes" : "no";
    }
    if (command == "scene") return app_.activeScene();
    if (command == "text") {
        auto* text = object ? object->GetComponentInChildren<engine::Text>(true) : nullptr;
        return text ? text->text : "error no text at " + argument;
    }
    if (command == "tap") {
        if (!window_) return "error no window";
        if (!object || !object->activeInHierarchy()) return "error not shown: " + argument;
        // Sent as a click at a position, not to the object itself, so "ok" does not say that its
        // button reacted; "usable" asks about that beforehand.
        window_->PushClick(object->WorldPosition());
        return "ok";
    }
    if (command == "shot") {
        if (!window_) return "error no window";
        if (argument.empty()) return "error no file";
        // A failed save becomes an error answer instead of an exception that leaves Poll.
        try {
            window_->SaveScreenshot(argument);
        } catch (const std::exception& e) {
            return std::string("error ") + e.what();
        }
        return "ok";
    }
    if (command == "id") {
        auto* manager = game::GameManager::Instance().playfabManager.get();
        return manager ? manager->PlayFabId : "";
    }
    if (command == "quit") {
        app_.Quit();
        return "ok";
    }
    return "error unknown command: " + command;
}

}  // namespace tumbora::client
