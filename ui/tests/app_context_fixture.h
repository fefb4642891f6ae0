#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "core/tests/temp_directory.h"
#include "database/catalogue.h"
#include "database/database_writer.h"
#include "programmer/scripted_backend.h"
#include "ui/tests/windows_test_support.h"

namespace quorvel::testing {

// An AppContext in a fresh program directory with a Data folder beside it, its programmer on the given
// backend (a scripted one that answers nothing by default).
class AppContextTest : public ::testing::Test {
  protected:
    AppContextTest() { widgetApplication(); }

    AppEnvironment environment() const {
        AppEnvironment result;
        result.programDirectory = directory / "program";
        result.userDataDirectory = directory / "user" / "quorvel" / "Data";
        result.settingsFile = directory / "config" / "quorvel" / "settings.json";
        result.procRoot = directory / "proc";
        result.systemProxy = [] { return std::optional<SystemProxySettings>{}; };
        return result;
    }

    AppContext& makeContext(std::unique_ptr<HidBackend> backend = std::make_unique<ScriptedBackend>()) {
        std::filesystem::create_directories(directory / "program" / "Data");
        context = std::make_unique<AppContext>(environment(), std::move(backend));
        context->computeLocations();
        context->loadSettings();
        return *context;
    }

    // A catalogue with only a date and news messages.
    static Catalogue catalogueOf(std::uint32_t date, std::vector<CatalogueMessage> messages = {}) {
        Catalogue catalogue;
        catalogue.date = date;
        catalogue.messages = std::move(messages);
        return catalogue;
    }

    // Writes the catalogue as the program's db.dat.
    void writeCatalogue(const Catalogue& catalogue) {
        std::string detail;
        ASSERT_EQ(DatabaseWriter().write(catalogue, context->locations.databasePath.string(), detail), 0u)
            << detail;
    }
    void loadCatalogue(const Catalogue& catalogue) {
        writeCatalogue(catalogue);
        ASSERT_EQ(context->loadDatabase(), 0u);
    }

    TempDirectory directory;
    std::unique_ptr<AppContext> context;
};

}  // namespace quorvel::testing
