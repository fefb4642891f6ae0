/*
 * Lists the HID devices of the programmer's vendor and asks a connected programmer for its version
 * and serial number. Both commands first get a HID layer from chooseBackend, which may be a
 * simulator, and stop with an error status when there is none. Listing works on the backend
 * directly and opens just the devices whose product id matches; the version query hands the
 * backend over to a ProgrammerDevice. The callbacks put the result in ctx.status.
 */
#include <iostream>
#include <memory>
#include <optional>

#include "build_settings.h"
#include "core/utf.h"
#include "programmer/programmer_device.h"
#include "programmer/version_line.h"
#include "simulator/backend_selection.h"
#include "tools/commands.h"

namespace quorvel::cli {

namespace {

// Pads to at least four digits, so a two-digit result gets two zeros in front. The size is
// unsigned, so without the test a longer text would wrap the subtraction round to a huge count.
std::string hex4(std::uint16_t value) {
    std::string digits = hex(value);
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

// The HID layer the program would use; a simulator that was asked for but cannot be set up is an error.
std::unique_ptr<HidBackend> chooseBackend(CliContext& ctx) {
    BackendSelection selection = selectProgrammerBackend();
    if (selection.error != kSuccess) {
        std::cerr << kSimulatorVariable << ": " << selection.detail << "\n";
        reportError(ctx, selection.error);
        return nullptr;
    }
    // Ownership goes to the caller; a null pointer instead tells it that the error is already
    // reported.
    return std::move(selection.backend);
}

int listProgrammers(CliContext& ctx) {
    std::unique_ptr<HidBackend> backend = chooseBackend(ctx);
    if (!backend) {
        return kExitError;
    }
    auto devices = nlohmann::json::array();
    bool found = false;
    for (const HidDeviceInfo& info : backend->enumerate()) {
        if (info.vendorId != build::kProgrammerVendorId) {
            continue;
        }
        const bool matches = info.productId == build::kProgrammerProductId;
        found = found || matches;
        // reportLengths starts as null and stays so for other products and for devices that do not
        // open, so each JSON entry has the key and the text output can test it.
        nlohmann::json entry{{"path", info.path},
                             {"vendorId", info.vendorId},
                             {"productId", info.productId},
                             {"matches", matches},
                             {"reportLengths", nullptr}};
        // The lengths show why a programmer is refused; a device this user may not open shows none.
        if (matches) {
            if (std::unique_ptr<HidDevice> device = backend->open(info.path)) {
                if (const std::optional<HidReportLengths> lengths = device->reportLengths()) {
                    entry["reportLengths"] = {{"input", lengths->input}, {"output", lengths->output}};
                }
            }
        }
        devices.push_back(entry);
    }
    if (ctx.json) {
        // The status is kExitOk with or without a programmer, so a script has to read matches,
        // which is true as soon as one listed device has the right product id.
        printJson({{"devices", devices}, {"matches", found}});
        return kExitOk;
    }
    for (const auto& entry : devices) {
        std::cout << entry["path"].get<std::string>() << "\t" << hex4(entry["vendorId"]) << ":"
                  << hex4(entry["productId"]) << "\t" << (entry["matches"] ? "programmer" : "other product");
        if (!entry["reportLengths"].is_null()) {
            std::cout << "\tinput " << entry["reportLengths"]["input"] << ", output "
                      << entry["reportLengths"]["output"] << " bytes";
        }
        std::cout << "\n";
    }
    std::cout << (found ? "A programmer is present.\n" : "No programmer is present.\n");
    return kExitOk;
}

int showVersion(CliContext& ctx) {
    std::unique_ptr<HidBackend> backend = chooseBackend(ctx);
    if (!backend) {
        return kExitError;
    }
    // The local backend pointer is empty after this move; the device owns the HID layer from here
    // on.
    ProgrammerDevice programmer(std::move(backend));
    ErrorCode result = programmer.port().open(build::kProgrammerProductId, build::kProgrammerProductId);
    std::uint16_t versionHigh = 0;
    std::uint16_t versionLow = 0;
    std::uint32_t serial = 0;
    if (result == kSuccess) {
        // Asked only when the port opened, so a failed open keeps its own code and is not replaced
        // by a transfer code.
        result = programmer.queryVersion(versionHigh, versionLow, serial);
        // No reply at all says more as the transfer's code (not taken, or nothing came back in time).
        if (result != kSuccess && programmer.lastTransfer() != kSuccess) {
            result = programmer.lastTransfer();
        }
    }
    if (result != kSuccess) {
        return reportError(ctx, result);
    }
    const std::string line = toUtf8(versionLine(ctx.texts, versionHigh, versionLow, serial));
    if (ctx.json) {
        printJson(
            {{"versionHigh", versionHigh}, {"versionLow", versionLow}, {"serial", serial}, {"line", line}});
    } else {
        std::cout << line << "\n";
    }
    return kExitOk;
}

}  // namespace

// The callbacks hold ctx by reference and run during the parse, so ctx has to live until then, as
// the one in main does.
void addProgrammerCommands(CLI::App& app, CliContext& ctx) {
    auto* programmer = app.add_subcommand("programmer", "The USB infrared programmer");
    programmer->require_subcommand(1);
    programmer->add_subcommand("list", "HID devices with the programmer's vendor id, and whether one matches")
        ->callback([&ctx] { ctx.status = listProgrammers(ctx); });
    programmer->add_subcommand("version", "The programmer's version and serial number (text 112)")
        ->callback([&ctx] { ctx.status = showVersion(ctx); });
}

}  // namespace quorvel::cli
