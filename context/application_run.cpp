/*
 * Takes a run from network start to the optional installer start, with two early exits that come
 * before any location is computed or setting saved.
 */
#include "context/application_run.h"

#include "core/installer_signature.h"
#include "core/single_instance.h"

namespace quorvel {

RunOutcome runApplication(AppContext& context, ApplicationShell& shell) {
    if (!shell.startNetwork()) {
        shell.showFixedMessage(kNetworkFailedMessage);
        return RunOutcome::networkFailed;
    }
    if (anotherInstanceRuns(runningExecutableNames(context.environment().procRoot))) {
        shell.bringRunningCopyForward();
        return RunOutcome::anotherInstance;
    }
    shell.listenForLaterCopies();
    context.computeLocations();
    context.loadSettings();
    shell.runStartupWindow(context);
    shell.runMainWindow(context);
    context.saveSettings();
    const auto& key = context.environment().installerKey;
    // The file is verified after the windows have closed, just before it starts; without a key the
    // check short-circuits and nothing starts.
    if (context.installerReceived && key &&
        verifyInstaller(context.locations.installerPath, *key) == kSuccess) {
        shell.startProgram(context.locations.installerPath);
    }
    return RunOutcome::finished;
}

}  // namespace quorvel
