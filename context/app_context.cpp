#include "context/app_context.h"

#include <cassert>

#include "core/atomic_file.h"
#include "core/installer_signature.h"
#include "programmer/backend_factory.h"

namespace quorvel {

namespace {

// The accessor's target. Set by the first AppContext and cleared when it goes; nothing else is
// process-wide.
AppContext* current = nullptr;

}  // namespace

AppContext::AppContext(AppEnvironment environment, std::unique_ptr<HidBackend> backend)
    : programmer(backend ? std::move(backend) : makeBackend()),
      store(environment.settingsFile),
      environment_(std::move(environment)) {
    texts.bindLanguage(&settings.language);
    if (!current)
        current = this;
}

AppContext::~AppContext() {
    if (current == this)
        current = nullptr;
}

void AppContext::computeLocations() {
    locations = computeFileLocations(environment_.programDirectory, environment_.userDataDirectory);
    log.bind(locations.logPath);
    prepareDataDirectory(locations);
    // What a killed replace of one of our files left behind (a received database can be tens of MiB).
    removeStaleTemporaryFiles(locations.dataDirectory, {kDatabaseFileName, kInstallerFileName});
    removeStaleTemporaryFiles(store.file().parent_path(), {SettingsStore::kFileName});
}

void AppContext::loadSettings() {
    settings.load(store, environment_.systemProxy);
}

void AppContext::saveSettings() {
    settings.save(store);
}

ErrorCode AppContext::loadDatabase() {
    return loadDatabase(locations.databasePath);
}

ErrorCode AppContext::loadDatabase(const std::filesystem::path& file) {
    // The ignore set first, so that the load lays the names out for it once.
    database.setIgnoreCharacters(settings.ignoreSet);
    return database.load(file.string());
}

UpdateEnvironment AppContext::updateEnvironment() {
    return UpdateEnvironment{
        .settings = settings,
        .saveSettings = [this](const Settings& values) { values.save(store); },
        .log = log,
        .buffer = exchangeBuffer,
        .texts = texts,
        .locations = locations,
        .databaseDate = [this] { return database.databaseDate(); },
        .loadDatabase = [this](const std::filesystem::path& file) { return loadDatabase(file); },
        .acceptInstaller =
            [this](const std::filesystem::path& file) {
                const auto& key = environment_.installerKey;
                return key && verifyInstaller(file, *key) == kSuccess;
            },
        .installerReceived = installerReceived,
        .databaseReceived = databaseReceived,
    };
}

AppContext& appContext() {
    assert(current && "appContext() before the AppContext was constructed");
    return *current;
}

}  // namespace quorvel
