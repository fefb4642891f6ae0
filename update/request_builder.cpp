/*
 * Serialises an update request as 32-bit words into a buffer the caller supplies.
 * buildUpdateRequest sets the order: group header, nine tag and value pairs, the event log behind
 * its header, the end word. The parts share written_ as their cursor, so they must be called in
 * stream order.
 */
#include "update/request_builder.h"

#include "update/tagged_record_stream.h"

namespace quorvel {

// A word is written whole or dropped: a 10-byte area takes two words and length() stays at 8.
void RequestBuilder::put(std::uint32_t word) {
    if (area_.size() - written_ < 4)
        return;
    writeWord(area_.data() + written_, word);
    written_ += 4;
}

void RequestBuilder::openGroup(std::uint32_t length) {
    written_ = 0;
    put(kGroupTag);
    put(length);
}

void RequestBuilder::addValue(std::uint32_t tag, std::uint32_t value) {
    put(tag);
    put(value);
}

void RequestBuilder::attachEventLog(const EventLog& log) {
    const std::size_t header = written_;
    put(kFileTag | kEventLogFileId);
    put(0);
    // If either header word was dropped, there is no complete header to fill in, so the log is
    // left out.
    if (written_ != header + 8)
        return;
    // Room stays for the end word behind the log.
    const std::size_t room = area_.size() - written_;
    const std::size_t logLength = log.readForUpload(area_.subspan(written_, room >= 4 ? room - 4 : 0));
    // The log's length is known only after reading, so it replaces the 0 written above; the end
    // word is not counted.
    writeWord(area_.data() + header + 4, static_cast<std::uint32_t>(logLength));
    written_ += logLength;
}

void RequestBuilder::end() {
    put(kEndTag);
}

// Version 1.2.3 gives 0x01020003. A minor above 255 or a build above 65535 would run into the
// field above it.
std::uint32_t programVersionWord(int major, int minor, int build) {
    return static_cast<std::uint32_t>(major) << 24 | static_cast<std::uint32_t>(minor) << 16 |
           static_cast<std::uint32_t>(build);
}

// The nine records, group end included, take 9 * 8 = 72 bytes; adding or removing one means
// changing kUpdateRequestGroupLength too.
void buildUpdateRequest(RequestBuilder& builder, const UpdateRequestValues& values, const EventLog& log) {
    builder.openGroup(kUpdateRequestGroupLength);
    builder.addValue(kClientIdentityTag, values.clientIdentity);
    builder.addValue(kClientCodeTag, values.clientCode);
    builder.addValue(kProgramVersionTag, values.programVersion);
    builder.addValue(kFormatCodeTag, kFormatCode);
    builder.addValue(kDatabaseDateTag, values.databaseDate);
    builder.addValue(kInstallationIdTag, values.id);
    builder.addValue(kProgrammingCountTag, values.prog);
    builder.addValue(kLanguageTag, values.language);
    builder.addValue(kGroupEndTag, 1);
    builder.attachEventLog(log);
    builder.end();
}

}  // namespace quorvel
