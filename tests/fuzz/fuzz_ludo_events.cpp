// Room events from other devices fed to the turn controller of a seated game scene: rolls,
// moves and removals with any content, then the animations they start. Nothing may crash, and
// the pawns and squares must still mirror the rules core.
//
// Input: a sequence of events, each a byte choosing the code (50, 51, 52 or another), a byte
// giving the text's length and that many bytes of text; a code byte with its top bit set sends
// an integer content instead of the text.
#include <spdlog/sinks/null_sink.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../game/LudoScene.hpp"

namespace {

using namespace tumbora;

bool Mirrors(const game::testing::LudoTable& t) {
    const rules::Board* board = t.game->Core();
    if (!board) return false;
    for (int id = 0; id < board->seatCount * 4; ++id) {
        const game::LudoPawnController& c = t.Pawn(id / 4, id % 4);
        if (c.currentPosition != board->positions[id] ||
            c.mainInJoint != board->pawns[id].mainInJoint)
            return false;
    }
    for (int s = 0; s < rules::kSquareCount; ++s)
        if (t.squares[s]->pawns.size() != board->squares[s].count) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::VirtualClock clock;
    engine::ApplicationOptions o;
    o.clock = &clock;
    o.seed = 1;
    o.logger =
        std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>());
    engine::Application app(std::move(o));
    {
        engine::Application::Scope s(app);
        game::GameManager::Instance().mode =
            size > 0 && (data[0] & 1) ? rules::MyGameMode::Master : rules::MyGameMode::Classic;
    }
    game::testing::LudoTable t = game::testing::BuildLudoScene(app);
    game::testing::SeatPlayers(t, {"_BOT0", "remote", "_BOT2", "local"}, 3,
                               game::MyGameType::Private, 1);
    app.Frame();
    const uint8_t codes[] = {50, 51, 52, 172};
    size_t at = 1;
    while (at + 2 <= size) {
        const uint8_t choose = data[at], length = data[at + 1];
        at += 2;
        const size_t n = std::min<size_t>(length, size - at);
        services::EventData event;
        event.Code = codes[choose & 3];
        event.Sender = 2;
        if (choose & 0x80)
            event.CustomData = std::int32_t(n);
        else
            event.CustomData = std::string(reinterpret_cast<const char*>(data + at), n);
        at += n;
        {
            engine::Application::Scope s(app);
            t.game->OnEvent(event);
        }
        for (int f = 0; f < 6; ++f) {
            clock.Advance(0.05);
            app.Frame();
        }
        engine::Application::Scope s(app);
        if (!Mirrors(t)) std::abort();
    }
    return 0;
}
