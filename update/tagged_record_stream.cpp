/*
 * Splits a response into records and reports file data and group values to a visitor in stream
 * order. The class of the tag decides whether the second word is a length or part of a fixed
 * 8-byte record.
 */
#include "update/tagged_record_stream.h"

namespace quorvel {

namespace {

// A group ends at its end record or its declared length, whichever comes first.
void walkGroup(std::span<const std::uint8_t> body, TaggedRecordVisitor& visitor) {
    for (std::size_t gpos = 0; gpos + 8 <= body.size(); gpos += 8) {
        const std::uint32_t tag = readWord(body.data() + gpos) & kValueTagMask;
        const std::uint32_t value = readWord(body.data() + gpos + 4);
        if (tag == kGroupEndTag)
            return;
        visitor.onValue(tag, value);
    }
}

}  // namespace

bool TaggedRecordStream::walk(TaggedRecordVisitor& visitor) const {
    const std::size_t n = bytes_.size();
    std::size_t pos = 0;
    while (pos + 4 <= n) {
        const std::uint32_t tag = readWord(bytes_.data() + pos);
        const std::uint32_t recordClass = tag & kTagClassMask;
        // Tested before the 8-byte check, since an end record may be a lone tag.
        if (recordClass == kEndTag)
            return true;
        if (pos + 8 > n)
            return false;
        const std::uint32_t value = readWord(bytes_.data() + pos + 4);
        if (recordClass == kFileTag || recordClass == kGroupTag) {
            // pos + 8 <= n holds here, so the subtraction cannot wrap, and neither can the later
            // step by value.
            if (value > n - pos - 8)
                return false;
            const auto body = bytes_.subspan(pos + 8, value);
            if (recordClass == kFileTag) {
                visitor.onFile(static_cast<std::uint16_t>(tag & kFileIdMask), body);
            } else {
                walkGroup(body, visitor);
            }
            pos += 8 + static_cast<std::size_t>(value);
        } else {
            pos += 8;
        }
    }
    // One to three leftover bytes count as a cut; an empty stream is whole.
    return pos == n;
}

}  // namespace quorvel
