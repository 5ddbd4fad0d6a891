/*
 * Gives each chat state its name as a view of a string literal, so the result stays valid for the
 * whole run and nothing is allocated.
 */
#include "platform/services/ChatClient.hpp"

namespace tumbora::services {

std::string_view ToString(ChatState state) {
    switch (state) {
        case ChatState::Uninitialized:
            return "Uninitialized";
        case ChatState::Connecting:
            return "Connecting";
        case ChatState::Authenticating:
            return "Authenticating";
        case ChatState::Connected:
            return "Connected";
        case ChatState::Disconnecting:
            return "Disconnecting";
        case ChatState::Disconnected:
            return "Disconnected";
    }
    // Reached only by a value that matches none of the enumerators, such as a cast integer.
    return "Unknown";
}

}  // namespace tumbora::services
