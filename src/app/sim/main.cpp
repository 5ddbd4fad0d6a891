// tumbora-sim: headless simulations. With no subcommand it plays rules-only bot games; `table`
// plays whole games with whole devices.
#include <CLI/CLI.hpp>

#include "RulesCommand.hpp"
#include "TableCommand.hpp"

int main(int argc, char** argv) {
    CLI::App app{
        "tumbora-sim: headless Tumbora simulations.\n"
        "Without a subcommand, plays complete bot games with the board rules alone and "
        "prints their figures."};
    app.require_subcommand(0, 1);
    tumbora::sim_app::RulesOptions rules;
    tumbora::sim_app::AddRulesOptions(app, rules);
    tumbora::sim_app::TableCommandOptions table;
    CLI::App* tableCommand = tumbora::sim_app::AddTableCommand(app, table);
    CLI11_PARSE(app, argc, argv);
    if (tableCommand->parsed()) return tumbora::sim_app::RunTable(table);
    return tumbora::sim_app::RunRules(rules);
}
