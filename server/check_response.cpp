/*
 * Builds the body of an answer in two steps. The values are first collected as tag and value
 * pairs, because the group header needs their total length. Then the group, the file records and
 * the end record are written, with the pairs in the order they were collected.
 */
#include "server/check_response.h"

#include "update/tagged_record_stream.h"

namespace quorvel::server {

namespace {

void appendWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    writeWord(out.data() + at, value);
}

void appendFile(std::vector<std::uint8_t>& out, std::uint16_t fileId, const std::vector<std::uint8_t>& data) {
    // An empty file gets no record at all, not one of length zero.
    if (data.empty())
        return;
    appendWord(out, kFileTag | fileId);
    appendWord(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

std::vector<std::uint8_t> buildCheckResponse(const CheckAnswer& answer) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> values;
    if (answer.installationId)
        values.emplace_back(kInstallationIdTag, *answer.installationId);
    if (answer.programmingCount)
        values.emplace_back(kProgrammingCountTag, *answer.programmingCount);
    // One save entry covers both settings and follows them; it is absent when neither was set.
    if (answer.installationId || answer.programmingCount)
        values.emplace_back(kSaveSettingsTag, 0);
    // After the Id, so that the client's new log begins with a record naming the new Id.
    if (answer.deleteLog)
        values.emplace_back(kDeleteLogTag, *answer.deleteLog);
    values.emplace_back(kProgramVersionTag, answer.newestProgramVersion);
    values.emplace_back(kDatabaseDateTag, answer.newestDatabaseDate);
    values.emplace_back(kGroupEndTag, 1);

    std::vector<std::uint8_t> out;
    // 12 is the group header and the end record, 16 the headers of two file records.
    out.reserve(12 + values.size() * 8 + answer.database.size() + answer.installer.size() + 16);
    appendWord(out, kGroupTag);
    // Each pair takes 8 bytes. An answer with no optional values and no files has three pairs, so
    // the length is 24 and the body 8 + 24 + 4 = 36 bytes.
    appendWord(out, static_cast<std::uint32_t>(values.size() * 8));
    for (const auto& [tag, value] : values) {
        appendWord(out, tag);
        appendWord(out, value);
    }
    appendFile(out, kDatabaseFileId, answer.database);
    appendFile(out, kInstallerFileId, answer.installer);
    appendWord(out, kEndTag);
    return out;
}

}  // namespace quorvel::server
