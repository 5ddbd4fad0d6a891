// Room events with any content, raised by the members of a seated table of whole devices in a
// simulation world: every code the table and the turn controller handle (turns, chat, emoji,
// friend requests, finishing, colours, video signalling, rolls, moves, removals). Nothing may
// crash, the current seat must stay a seat, and every device's pawns and squares must still
// mirror its rules core.
//
// Input: byte 0 picks the table type (bit 0: private, else public four seats); then events, each
// a byte choosing the code (low five bits), the sending device (bit 5) and an integer content
// instead of text (bit 7), a length byte and that many bytes of text. In the text, the bytes 1, 2
// and 3 stand for the first device's id, the second device's id and a bot's id, and byte 4 for
// ";" and the sender's own id, so that events can name real seats and pass the sender checks.
#include <spdlog/spdlog.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/GameManager.hpp"
#include "game/LudoGameController.hpp"
#include "game/LudoPathObjectController.hpp"
#include "game/LudoPawnController.hpp"
#include "sim/TableWorld.hpp"
#include "table/GameGUIController.hpp"

namespace {

using namespace tumbora;

constexpr std::uint8_t kCodes[] = {172, 175, 176, 177, 178, 180, 181, 182,
                                   183, 184, 185, 186, 50,  51,  52};
constexpr size_t kMaxEvents = 48;

bool Sound(sim::TableDevice& d) {
    engine::Application::Scope scope(d.device->app());
    auto* t = d.table();
    auto* g = d.game();
    if (!t || !g) return false;
    const auto& seats = t->playerObjects;
    if (t->currentPlayerIndex < 0 || t->currentPlayerIndex >= int(seats.size())) return false;
    const rules::Board* board = g->Core();
    if (!board) return false;
    for (int s = 0; s < int(seats.size()); ++s)
        for (int i = 0; i < 4; ++i) {
            const auto& object = seats[size_t(s)]->pawns[size_t(i)];
            const auto* pawn = object ? object->GetComponent<game::LudoPawnController>() : nullptr;
            if (!pawn) return false;
            const auto& core = board->pawns[rules::MakePawnId(s, i)];
            if (pawn->currentPosition != board->Position(rules::MakePawnId(s, i)) ||
                pawn->mainInJoint != core.mainInJoint)
                return false;
        }
    for (int s = 0; s < rules::kSquareCount; ++s) {
        auto* object =
            t->ludoBoard ? t->ludoBoard->Find("Squares/Square" + std::to_string(s)) : nullptr;
        auto* square = object ? object->GetComponent<game::LudoPathObjectController>() : nullptr;
        if (!square || square->pawns.size() != board->squares[size_t(s)].count) return false;
    }
    return true;
}

std::string Text(const uint8_t* data, size_t n, const std::vector<sim::TableDevice>& devices,
                 const sim::TableDevice& sender) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        switch (data[i]) {
            case 1:
                out += devices[0].id;
                break;
            case 2:
                out += devices[1].id;
                break;
            case 3:
                out += "_BOT2";
                break;
            case 4:
                out += ";" + sender.id;
                break;
            default:
                out += char(data[i]);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    spdlog::set_level(spdlog::level::off);  // the cores' own lines
    sim::WorldOptions options;
    options.logLevel = "off";
    options.seed = 7;
    sim::World world(options);
    sim::TableWorld tables(world);
    sim::TableOptions table;
    table.seats = 4;
    table.humans = 2;
    table.type = (data[0] & 1) ? game::MyGameType::Private : game::MyGameType::FourPlayer;
    if (!tables.Seat(table)) std::abort();
    tables.LoadTables();
    auto& devices = tables.devices();
    const bool ready = world.RunUntil(
        [&] {
            for (auto& d : devices)
                if (!d.table() || !d.table()->AllPlayersReady) return false;
            return true;
        },
        5);
    if (!ready) std::abort();
    size_t at = 1, events = 0;
    while (at + 2 <= size && events++ < kMaxEvents) {
        const uint8_t choose = data[at], length = data[at + 1];
        at += 2;
        const size_t n = std::min<size_t>(length, size - at);
        sim::TableDevice& from = devices[(choose >> 5) & 1];
        services::EventContent content;
        if (choose & 0x80) {
            std::int32_t value = 0;
            for (size_t i = 0; i < std::min<size_t>(n, 4); ++i)
                value = std::int32_t(std::uint32_t(value) << 8 | data[at + i]);
            content = value;
        } else {
            content = Text(data + at, n, devices, from);
        }
        at += n;
        {
            engine::Application::Scope scope(from.device->app());
            from.device->rooms().RaiseEvent(kCodes[(choose & 0x1f) % std::size(kCodes)], content,
                                            {services::ReceiverGroup::All}, {true});
        }
        world.RunFor(0.3);
        for (auto& d : devices)
            if (!Sound(d)) std::abort();
    }
    return 0;
}
