#pragma once
// The plain `tumbora` run: a device signed in as a guest to a server (embedded on loopback, or
// remote with --server); the menu opens, the person picks a table, waits on the matchmaking
// screen, plays and comes back to the menu, as many games as they like. --table and --room are
// shortcuts for tests and scripts that pick the table at once.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <ostream>
#include <string>

#include "WindowView.hpp"

namespace tumbora::client {

struct PlayOptions {
    std::string server;          // "HOST" or "HOST:PORT"; empty: a server embedded in this process
    std::filesystem::path data;  // the embedded server's data; empty: the per-user data folder
    std::string table;           // empty: the login scene, then the menu; a table: the shortcut
    std::string mode = "Classic";
    int stake = 0;     // 0: the smallest stake
    std::string room;  // a private room's code to join
    double botWait =
        -1;  // seconds a public table's creator waits before seating bots; -1: the game's own
    std::string call;         // "video" or "audio": call the first opponent once seated
    bool answer = false;      // accept call invitations
    double switchVideo = -1;  // seconds into a call to turn its video on with the toggle; -1 never
    bool mediaStats = false;  // print the call's media figures at the end
    bool control = false;     // take commands on standard input (ControlChannel)
};

struct PlayView : WindowView {
    int board = -1;  // -1: the stored board (the menu's choice)
};

// Adds the options of the plain run to the program's own.
void AddPlayOptions(CLI::App& cli, PlayOptions& options);
// The program's exit status: 0 after a run to its end (or to --after); 1 when the server, the
// settings or the choice of table is unusable. A lost connection returns to the login scene.
int RunPlay(const PlayOptions& options, const PlayView& view);

}  // namespace tumbora::client
