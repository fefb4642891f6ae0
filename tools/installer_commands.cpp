/*
 * Gives the installer signing functions a command line: making a key pair, signing an installer
 * and checking a signed one. Each callback passes the parsed options to one function of the
 * signature library, and a code other than kSuccess goes through reportError and becomes exit
 * status 1. The key file that keygen writes is the one sign reads, and the public key that keygen
 * prints can be given to verify.
 */
#include <iostream>
#include <string>

#include "core/installer_signature.h"
#include "tools/commands.h"

namespace quorvel::cli {

namespace {

// Shared by the three subcommands. keyFile is where keygen writes the secret key and where sign
// reads it; file is used by verify alone.
struct InstallerOptions {
    std::string keyFile;
    std::string input;
    std::string output;
    std::string publicKey;
    std::string file;
};

int keygen(CliContext& ctx, const InstallerOptions& options) {
    SigningPublicKey publicKey{};
    if (const ErrorCode result = generateSigningKey(options.keyFile, publicKey); result != kSuccess) {
        return reportError(ctx, result);
    }
    if (ctx.json) {
        // The output names the key file but never holds the secret key; just the public half is
        // printed.
        printJson({{"publicKey", publicKeyHex(publicKey)}, {"keyFile", options.keyFile}});
    } else {
        std::cout << publicKeyHex(publicKey) << "\n";
    }
    return kExitOk;
}

int sign(CliContext& ctx, const InstallerOptions& options) {
    if (const ErrorCode result = signInstaller(options.keyFile, options.input, options.output);
        result != kSuccess) {
        return reportError(ctx, result);
    }
    if (ctx.json) {
        printJson({{"signed", options.output}});
    } else {
        std::cout << "signed " << options.output << "\n";
    }
    return kExitOk;
}

int verify(CliContext& ctx, const InstallerOptions& options) {
    // A key given on the command line replaces the built-in one for this run; the two are not
    // tried in turn.
    const auto key = options.publicKey.empty() ? builtInPublicKey() : parsePublicKey(options.publicKey);
    if (!key) {
        std::cerr << "qvl installer verify: the public key is not 64 hexadecimal digits\n";
        // A malformed key ends with status 2 before the installer is looked at, so scripts can
        // tell it from status 1, which means that verifyInstaller returned an error.
        return kExitUsage;
    }
    if (const ErrorCode result = verifyInstaller(options.file, *key); result != kSuccess) {
        return reportError(ctx, result);
    }
    if (ctx.json) {
        printJson({{"accepted", true}, {"file", options.file}});
    } else {
        std::cout << "accepted " << options.file << "\n";
    }
    return kExitOk;
}

}  // namespace

void addInstallerCommands(CLI::App& app, CliContext& ctx) {
    // The callbacks share ownership, as the options bind to fields of this object and are filled
    // after this function has returned.
    auto options = std::make_shared<InstallerOptions>();
    auto* installer = app.add_subcommand("installer", "Sign downloaded installers and check their signature");
    installer->require_subcommand(1);

    auto* keygenCommand =
        installer->add_subcommand("keygen", "Make a signing key pair; prints the public key");
    keygenCommand->add_option("--out", options->keyFile, "Where to write the secret key (never overwritten)")
        ->required();
    keygenCommand->callback([&ctx, options] { ctx.status = keygen(ctx, *options); });

    auto* signCommand = installer->add_subcommand("sign", "Write a signed copy of an installer");
    signCommand->add_option("--key", options->keyFile, "The secret key file made by keygen")->required();
    // Positional arguments are filled in the order they are added, so the input must be registered
    // before the output.
    signCommand->add_option("in", options->input, "The installer")->required();
    signCommand->add_option("out", options->output, "The signed installer to write")->required();
    signCommand->callback([&ctx, options] { ctx.status = sign(ctx, *options); });

    auto* verifyCommand =
        installer->add_subcommand("verify", "Check an installer's signature (exit 0 accepted)");
    verifyCommand->add_option("--public-key", options->publicKey,
                              "Public key in hex (default: the built-in one)");
    verifyCommand->add_option("file", options->file, "The signed installer")->required();
    verifyCommand->callback([&ctx, options] { ctx.status = verify(ctx, *options); });
}

}  // namespace quorvel::cli
