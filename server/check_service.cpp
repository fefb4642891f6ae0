/*
 * Turns one HTTP upload into one stored exchange and its answer. handle() runs steps that each
 * need the one before: find the form part, inflate it, parse the frame, record the exchange, build
 * the records. A POST that fails at one of them ends in refuse(), so the store is handed only
 * requests that parsed.
 */
#include "server/check_service.h"

#include <iostream>

#include "server/server_errors.h"

namespace quorvel::server {

namespace {

constexpr std::string_view kUploadPart = "File";

}  // namespace

HttpResponse checkResponse(std::uint32_t returnCode, std::vector<std::uint8_t> body) {
    HttpResponse response;
    response.headers.emplace_back("ReturnCode", std::to_string(returnCode));
    response.headers.emplace_back("Content-Type", "application/data");
    response.body.assign(body.begin(), body.end());
    return response;
}

// The store is held by reference and has to outlive the service.
CheckService::CheckService(UpdateStore& store, std::uint32_t clientIdentity, std::uint32_t clientCode,
                           std::function<std::int64_t()> clock)
    : store_(store), clientIdentity_(clientIdentity), clientCode_(clientCode), clock_(std::move(clock)) {}

// The reason goes to the error stream alone; the client gets the code and a body built from an
// empty answer, without Id, orders or files.
HttpResponse CheckService::refuse(std::uint32_t returnCode, const HttpRequest& request,
                                  const std::string& why) const {
    std::cerr << "quorvel-server: refused an exchange from " << request.remoteAddress << " (ReturnCode "
              << returnCode << "): " << why << "\n";
    return checkResponse(returnCode, buildCheckResponse({}));
}

HttpResponse CheckService::handle(const HttpRequest& request) {
    if (request.method != "POST") {
        HttpResponse response;
        response.status = 405;
        response.headers.emplace_back("Allow", "POST");
        return response;
    }
    const FormPart* part = request.formPart(kUploadPart);
    if (request.formMalformed || !part)
        return refuse(kReturnMalformedUpload, request, "no multipart part \"File\"");
    // check.log will point into this buffer, so it has to stay alive and unchanged until
    // recordExchange returns.
    std::vector<std::uint8_t> stream;
    const auto* compressed = reinterpret_cast<const std::uint8_t*>(part->data.data());
    if (!gunzipBounded({compressed, part->data.size()}, kLargestRequest, stream))
        return refuse(kReturnBadCompression, request, "not one whole gzip stream within the largest request");
    CheckRequest check;
    // Relies on kReturnAccepted being zero: a non-zero code counts as a refusal and is passed on
    // unchanged.
    if (const std::uint32_t code = parseCheckRequest(stream, clientIdentity_, clientCode_, check); code)
        return refuse(code, request, "not an update request of this client");
    ExchangeOutcome outcome = store_.recordExchange(check, clock_());
    if (!outcome.answer)
        return refuse(kReturnStoreUnavailable, request,
                      "the store did not take it: " + outcome.error.message);
    return checkResponse(kReturnAccepted, buildCheckResponse(*outcome.answer));
}

}  // namespace quorvel::server
