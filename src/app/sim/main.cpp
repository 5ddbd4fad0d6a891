// tumbora-sim: headless simulations. With no subcommand it plays rules-only bot games; other
// simulations are added as subcommands beside it.
#include <CLI/CLI.hpp>

#include "RulesCommand.hpp"

int main(int argc, char** argv) {
    CLI::App app{
        "tumbora-sim: headless Tumbora simulations.\n"
        "Without a subcommand, plays complete bot games with the board rules alone and "
        "prints their figures."};
    app.require_subcommand(0, 1);
    tumbora::sim_app::RulesOptions rules;
    tumbora::sim_app::AddRulesOptions(app, rules);
    CLI11_PARSE(app, argc, argv);
    return tumbora::sim_app::RunRules(rules);
}
