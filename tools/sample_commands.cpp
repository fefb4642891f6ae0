/*
 * Writes a made-up catalogue to a database file, for use where no real code database is at hand.
 * The options give its size and seed; writeSample builds the whole catalogue in memory, writes it
 * and prints the counts of what it holds. The command hangs below db, which is created here if it
 * does not exist yet.
 */
#include <iostream>

#include "database/database_writer.h"
#include "simulator/sample_catalogue.h"
#include "tools/commands.h"

namespace quorvel::cli {

namespace {

struct SampleOptions {
    std::string output;
    // Takes the default from the generator's own options, so the two cannot drift apart; the
    // number in the help text is separate and has to be kept in step by hand.
    std::uint32_t models = SampleCatalogueOptions{}.models;
    std::int64_t seed = 1;
};

int writeSample(CliContext& ctx, const SampleOptions& options) {
    // Refused before anything is generated or written; exactly kSampleMaxModels is still accepted.
    if (options.models > kSampleMaxModels) {
        std::cerr << "--models: at most " << kSampleMaxModels << " models\n";
        return kExitUsage;
    }
    // A negative seed is accepted and wraps modulo 2^64, so -1 becomes 18446744073709551615.
    const SampleCatalogueOptions sample{options.models, static_cast<std::uint64_t>(options.seed)};
    const Catalogue catalogue = makeSampleCatalogue(sample);
    std::string detail;
    // A zero code is success. The detail is printed first when there is one, then the error
    // itself.
    if (const ErrorCode error = DatabaseWriter().write(catalogue, options.output, detail)) {
        if (!detail.empty())
            std::cerr << detail << "\n";
        return reportError(ctx, error);
    }
    const nlohmann::json summary{{"path", options.output},
                                 {"models", catalogue.models.size()},
                                 {"brands", catalogue.brands.size()},
                                 {"deviceTypes", catalogue.deviceTypes.size()},
                                 {"codes", catalogue.codes.size()},
                                 {"remotes", catalogue.remotes.size()},
                                 {"firstModules", catalogue.firstModules.size()},
                                 {"secondModules", catalogue.secondModules.size()},
                                 {"messages", catalogue.messages.size()}};
    if (ctx.json) {
        printJson(summary);
    } else {
        std::cout << "Wrote " << options.output << ": " << catalogue.models.size() << " models of "
                  << catalogue.brands.size() << " brands, " << catalogue.codes.size() << " code records, "
                  << catalogue.remotes.size() << " remote models\n";
    }
    return kExitOk;
}

}  // namespace

void addSampleCommands(CLI::App& app, CliContext& ctx) {
    CLI::App* db = nullptr;
    try {
        // CLI11 throws OptionNotFound for an unknown subcommand rather than returning null, so the
        // handler is the normal path when db is not registered. If db were added after this, there
        // would be two attempts to create it.
        db = app.get_subcommand("db");
    } catch (const CLI::OptionNotFound&) {
        db = app.add_subcommand("db", "Make, dump and inspect code databases (db.dat)");
    }
    auto options = std::make_shared<SampleOptions>();
    auto* sample = db->add_subcommand("sample", "Write a made-up sample catalogue as a database");
    sample->add_option("-o,--output", options->output, "The database file to write")->required();
    addNumber(*sample, "--models", options->models, "Number of models (default 20000)");
    addNumber(*sample, "--seed", options->seed, "Seed of the made-up contents (default 1)");
    sample->callback([&ctx, options] { ctx.status = writeSample(ctx, *options); });
}

}  // namespace quorvel::cli
