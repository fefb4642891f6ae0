/*
 * Turns the numbers of logs and versions into readable text. The labels that look up a name also
 * work without a catalogue: a null pointer is treated like an id whose name is empty, and the text
 * falls back to the number or, for a brand alone, to fixed words.
 */
#include "server/admin/labels.h"

#include <cstdio>

#include "core/text_table.h"
#include "core/utf.h"
#include "server/admin/dates.h"

namespace quorvel::admin {

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string programVersionText(std::uint32_t version) {
    char text[32];
    // The top byte, the next byte and the low 16 bits: 0x010203E8 prints as 1.2.1000.
    std::snprintf(text, sizeof text, "%u.%u.%u", version >> 24, (version >> 16) & 0xFF, version & 0xFFFF);
    return text;
}

std::string databaseDateText(std::uint32_t date) {
    if (date == 0)
        return "none";
    // A stamp that falls exactly on midnight is shown as a day alone, others with their time.
    return date % kSecondsPerDay == 0 ? formatDay(dayOf(date)) : formatTime(date);
}

std::string remoteLabel(const CatalogueNames* names, std::uint32_t remoteId) {
    const std::string name = names ? names->remoteName(remoteId) : std::string();
    return name.empty() ? hex(remoteId) : name + " (" + hex(remoteId) + ")";
}

std::string modelLabel(const CatalogueNames* names, std::uint32_t modelId) {
    if (modelId == 0xFFFFFFFF)
        return "empty key";
    const std::string brand = names ? names->brandName(modelId) : std::string();
    const std::string model = names ? names->modelName(modelId) : std::string();
    const std::string id = "model " + std::to_string(modelId);
    if (brand.empty() && model.empty())
        return id;
    // The blank stands only between two names, so a missing brand gives "Model (model 7)" and a
    // missing model "Brand (model 7)".
    return brand + (brand.empty() || model.empty() ? "" : " ") + model + " (" + id + ")";
}

std::string modelOnlyLabel(const CatalogueNames* names, std::uint32_t modelId) {
    const std::string model = names ? names->modelName(modelId) : std::string();
    const std::string id = "model " + std::to_string(modelId);
    return model.empty() ? id : model + " (" + id + ")";
}

std::string brandLabel(const CatalogueNames* names, std::uint32_t modelId) {
    const std::string brand = names ? names->brandName(modelId) : std::string();
    return brand.empty() ? "unknown brand" : brand;
}

std::string errorCodeText(std::uint32_t code) {
    if (code == 0)
        return "Success";
    // The run composed its message from its own argument, which the log does not keep; the linker prepares
    // only the texts of codes the remote cannot take.
    if (code == kPreparedMessage)
        return "Prepared message: the codes of some device keys are not supported on the remote control.";
    TextTable table;
    table.setLanguage(0);
    std::string text = toUtf8(table.errorText(static_cast<ErrorCode>(code)));
    // A line break is swapped for one blank, so the length stays the same and the search can go on
    // from the same position, which no longer matches.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
        text.replace(at, 1, " ");
    return text;
}

}  // namespace quorvel::admin
