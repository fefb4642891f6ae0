/*
 * Translates between the HTTP server's requests and responses and the dashboard's own types. Query
 * and form fields are encoded back into text, the site answers, and its status, headers and body
 * go into the server's response.
 */
#include "server/admin/admin_http.h"

#include "server/admin/html.h"

namespace quorvel::admin {

namespace {

// The HTTP layer hands over query and form fields decoded; the site reads them from their encoded text.
std::string encodeFields(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields)
        out += (out.empty() ? "" : "&") + encodeUrlComponent(name) + "=" + encodeUrlComponent(value);
    return out;
}

}  // namespace

server::HttpResponse AdminHttpHandler::handle(const server::HttpRequest& request) {
    AdminRequest admin;
    admin.method = request.method;
    admin.target = request.path;
    if (!request.query.empty())
        admin.target += "?" + encodeFields(request.query);
    const std::string* cookie = request.header("Cookie");
    admin.cookie = cookie ? *cookie : std::string();
    const std::string* type = request.header("Content-Type");
    admin.contentType = type ? *type : std::string();
    // Without usable parsed fields the raw body goes through, and the site still judges its size,
    // content type and token.
    if (request.form.empty() || request.formMalformed) {
        admin.body = request.body;
    } else {
        std::vector<std::pair<std::string, std::string>> fields;
        for (const server::FormPart& part : request.form)
            fields.emplace_back(part.name, part.data);
        admin.body = encodeFields(fields);
    }
    admin.clientAddress = request.remoteAddress;

    AdminResponse answer = site_.handle(admin);
    server::HttpResponse response;
    response.status = answer.status;
    response.headers.emplace_back("Content-Type", answer.contentType);
    for (auto& header : answer.headers)
        response.headers.push_back(std::move(header));
    // HEAD keeps the status and headers that GET would give, only without the body.
    if (request.method != "HEAD")
        response.body = std::move(answer.body);
    return response;
}

}  // namespace quorvel::admin
