/*
 * Walks a response once with a visitor that writes nothing and merely notes which file records
 * carry data, so a caller learns what arrived apart from what applying it did.
 */
#include "update/response_contents.h"

#include "update/tagged_record_stream.h"

namespace quorvel {

namespace {

class Survey : public TaggedRecordVisitor {
  public:
    void onValue(std::uint32_t, std::uint32_t) override {}
    void onFile(std::uint16_t fileId, std::span<const std::uint8_t> data) override {
        // An empty record writes nothing, so it delivers nothing either.
        if (data.empty())
            return;
        if (fileId == kDatabaseFileId)
            contents.database = true;
        else if (fileId == kInstallerFileId)
            contents.installer = true;
    }

    ResponseContents contents;
};

}  // namespace

ResponseContents surveyResponse(std::span<const std::uint8_t> body) {
    Survey survey;
    // Records met before the cut keep their flags, so database and cutShort can both be set.
    survey.contents.cutShort = !TaggedRecordStream(body).walk(survey);
    return survey.contents;
}

}  // namespace quorvel
