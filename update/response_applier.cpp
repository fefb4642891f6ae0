#include "update/response_applier.h"

#include <optional>
#include <system_error>

#include "core/atomic_file.h"
#include "core/core_errors.h"
#include "update/tagged_record_stream.h"

namespace quorvel {

namespace {

// Received files are not executable; a verified installer becomes so afterwards.
constexpr unsigned kReceivedFileMode = 0644;

class Applier : public TaggedRecordVisitor {
  public:
    explicit Applier(UpdateEnvironment& environment) : env_(environment) {}

    // The settings are saved once, after the last record, as they stood at the last record that asked for
    // a save: the file ends as it would have with a save at each of them, and thousands of them in one
    // response cost one write. What a later record changed stays in memory, as it did.
    void saveAsked() const {
        if (toSave_)
            env_.saveSettings(*toSave_);
    }

    ErrorCode databaseError() const { return databaseError_; }
    ErrorCode saveError() const {
        return databaseSaveError_ != kSuccess ? databaseSaveError_ : installerSaveError_;
    }

    void onValue(std::uint32_t tag, std::uint32_t value) override {
        switch (tag) {
            case kDeleteLogTag:
                env_.log.deleteLog(static_cast<std::uint32_t>(env_.settings.id), value);
                break;
            case kProgrammingCountTag:
                env_.settings.prog = static_cast<std::int32_t>(value);
                break;
            case kSaveSettingsTag:
                toSave_ = env_.settings;
                break;
            case kInstallationIdTag:
                env_.settings.id = static_cast<std::int32_t>(value);
                toSave_ = env_.settings;
                break;
            default:
                break;
        }
    }

    void onFile(std::uint16_t fileId, std::span<const std::uint8_t> data) override {
        if (fileId == kDatabaseFileId) {
            replaceDatabase(data);
        } else if (fileId == kInstallerFileId) {
            if (data.empty())
                return;
            installerSaveError_ =
                writeFileAtomically(env_.locations.installerPath, data, kReceivedFileMode, *env_.fileOutput);
            if (installerSaveError_ != kSuccess)
                return;
            if (env_.acceptInstaller(env_.locations.installerPath)) {
                // Only a verified installer becomes something that can be started.
                std::error_code ignored;
                std::filesystem::permissions(env_.locations.installerPath,
                                             std::filesystem::perms::owner_exec |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec,
                                             std::filesystem::perm_options::add, ignored);
                env_.installerReceived = true;
            } else {
                std::error_code ignored;
                std::filesystem::remove(env_.locations.installerPath, ignored);
            }
        }
    }

  private:
    // The received file is loaded from beside db.dat before it takes its place, so that one that does not
    // load never destroys the database that does. An empty record writes nothing and changes no outcome.
    void replaceDatabase(std::span<const std::uint8_t> data) {
        if (data.empty())
            return;
        const std::filesystem::path& target = env_.locations.databasePath;
        PendingFile received(target, data, kReceivedFileMode, *env_.fileOutput);
        if (!received.written()) {
            databaseSaveError_ = kFileWriteFailed;
            return;
        }
        databaseSaveError_ = kSuccess;
        databaseError_ = env_.loadDatabase(received.path());
        if (databaseError_ == kSuccess) {
            if (received.commit()) {
                env_.databaseReceived = true;
                return;
            }
            databaseSaveError_ = kFileWriteFailed;
        }
        env_.loadDatabase(target);
    }

    UpdateEnvironment& env_;
    std::optional<Settings> toSave_;
    ErrorCode databaseError_ = kSuccess;
    // Of the last non-empty record of each file: kFileWriteFailed when it could not be written whole.
    ErrorCode databaseSaveError_ = kSuccess;
    ErrorCode installerSaveError_ = kSuccess;
};

}  // namespace

void ResponseApplier::apply(std::span<const std::uint8_t> body) {
    Applier applier(environment_);
    TaggedRecordStream(body).walk(applier);
    applier.saveAsked();
    databaseError_ = applier.databaseError();
    saveError_ = applier.saveError();
}

}  // namespace quorvel
