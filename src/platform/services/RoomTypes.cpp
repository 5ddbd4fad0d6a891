/*
 * Turns disconnect causes and client states into their enumerators' names, for two enums whose
 * numbers overlap but mean different things.
 */
#include "platform/services/RoomTypes.hpp"

namespace tumbora::services {

// The argument's type picks the overload, so a plain number must first be cast to the right enum:
// 3 is ServerTimeout as a cause but JoiningLobby as a state. The view points at a string literal
// and can be kept without copying.
std::string_view ToString(DisconnectCause cause) {
    switch (cause) {
        case DisconnectCause::None:
            return "None";
        case DisconnectCause::ExceptionOnConnect:
            return "ExceptionOnConnect";
        case DisconnectCause::Exception:
            return "Exception";
        case DisconnectCause::ServerTimeout:
            return "ServerTimeout";
        case DisconnectCause::ClientTimeout:
            return "ClientTimeout";
        case DisconnectCause::DisconnectByServerLogic:
            return "DisconnectByServerLogic";
        case DisconnectCause::DisconnectByServerReasonUnknown:
            return "DisconnectByServerReasonUnknown";
        case DisconnectCause::InvalidAuthentication:
            return "InvalidAuthentication";
        case DisconnectCause::CustomAuthenticationFailed:
            return "CustomAuthenticationFailed";
        case DisconnectCause::AuthenticationTicketExpired:
            return "AuthenticationTicketExpired";
        case DisconnectCause::MaxCcuReached:
            return "MaxCcuReached";
        case DisconnectCause::InvalidRegion:
            return "InvalidRegion";
        case DisconnectCause::OperationNotAllowedInCurrentState:
            return "OperationNotAllowedInCurrentState";
        case DisconnectCause::DisconnectByClientLogic:
            return "DisconnectByClientLogic";
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // a cause added to the enum but not here. A cast number outside 0 to 13 also ends up here.
    return "Unknown";
}

std::string_view ToString(ClientState state) {
    // The state numbers have gaps: 4 gives JoinedLobby and 8 gives Joining, while a cast 5 matches
    // no case and falls through to the last return.
    switch (state) {
        case ClientState::PeerCreated:
            return "PeerCreated";
        case ClientState::Authenticating:
            return "Authenticating";
        case ClientState::JoiningLobby:
            return "JoiningLobby";
        case ClientState::JoinedLobby:
            return "JoinedLobby";
        case ClientState::Joining:
            return "Joining";
        case ClientState::Joined:
            return "Joined";
        case ClientState::Leaving:
            return "Leaving";
        case ClientState::ConnectingToMasterServer:
            return "ConnectingToMasterServer";
        case ClientState::Disconnecting:
            return "Disconnecting";
        case ClientState::Disconnected:
            return "Disconnected";
        case ClientState::ConnectedToMasterServer:
            return "ConnectedToMasterServer";
    }
    return "Unknown";
}

}  // namespace tumbora::services
