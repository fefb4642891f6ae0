/*
 * Runs the HTTP server on libmicrohttpd and turns its callbacks into calls of HttpHandler. The
 * library calls answer several times per request: first with the head, then with each piece of the
 * body, then once more with no data, when the handler runs and its reply is queued. An Exchange,
 * kept in the library's per-request state pointer, carries the request between these calls, and
 * completed deletes it. Threads share the route list, which is fixed before start, and the atomic
 * count of buffered body bytes, which each Exchange draws on and gives back when destroyed.
 */
#include "server/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace quorvel::server {

namespace {

constexpr std::size_t kFormParserBuffer = 64 * 1024;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first so that std::equal cannot run past the end of b. The casts matter
    // because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Only the start of the header is compared, so parameters do no harm: "multipart/form-data;
// boundary=x" is a form. Without a content type the body is kept raw.
bool isFormBody(const char* contentType) {
    if (!contentType)
        return false;
    const std::string_view type(contentType);
    const auto starts = [&](std::string_view prefix) {
        return type.size() >= prefix.size() && equalsIgnoringCase(type.substr(0, prefix.size()), prefix);
    };
    return starts(MHD_HTTP_POST_ENCODING_MULTIPART_FORMDATA) ||
           starts(MHD_HTTP_POST_ENCODING_FORM_URLENCODED);
}

// What one request collects while its head and body arrive.
constexpr std::string_view kEpilogue = "\r\n";

struct Exchange {
    HttpServer* server = nullptr;
    const HttpServer::Route* route = nullptr;
    HttpRequest request;
    MHD_PostProcessor* form = nullptr;
    std::size_t held = 0;  // bytes reserved from the server's body budget
    // Set by reserve when a budget is exceeded. The reply goes out only after the rest of the body
    // has been read, in the last call of answer.
    std::optional<int> refusal;
    // The last bytes of a form body are held back one chunk: a blank line after the closing delimiter (the
    // update client writes one) is an epilogue, which the form parser would take for a fault.
    std::string formTail;
    std::string formFedEnd;

    // Feeds all but the last two bytes collected so far. A first piece "abc" feeds "a" and keeps
    // "bc"; a following "d" then feeds "b" and keeps "cd". Pieces may be cut anywhere, so the end
    // of the body is known only in finishForm.
    void feedForm(std::string_view data) {
        formTail.append(data);
        if (formTail.size() <= kEpilogue.size())
            return;
        const std::size_t feed = formTail.size() - kEpilogue.size();
        feedFormParser(std::string_view(formTail).substr(0, feed));
        formTail.erase(0, feed);
    }

    // Settles the held-back tail and closes the parser; it must run before the handler reads the
    // parts. A body ending in "--b--\r\n\r\n" leaves "\r\n" after a fed "--\r\n", so the tail is
    // dropped. One ending in "--b--\r\n" leaves "\r\n" after "-b--", so the tail belongs to the
    // delimiter line and is fed.
    void finishForm() {
        if (!form)
            return;
        const bool epilogue = formTail == kEpilogue && formFedEnd.ends_with("--\r\n");
        if (!epilogue)
            feedFormParser(formTail);
        // Destroying the parser also reports whether the form was complete, so a body cut short is
        // marked malformed here. Clearing the pointer keeps the destructor from destroying it
        // twice.
        if (MHD_destroy_post_processor(form) != MHD_YES)
            request.formMalformed = true;
        form = nullptr;
    }

    // Also covers requests that end early, such as a dropped connection, where finishForm never
    // ran. The reserved bytes go back to the process budget here and nowhere else, so they stay
    // counted while the handler runs.
    ~Exchange() {
        if (form)
            MHD_destroy_post_processor(form);
        if (held)
            server->bufferedBytes -= held;
    }

    void feedFormParser(std::string_view data) {
        // One failure is final: later data is skipped, and the handler sees formMalformed together
        // with the parts found before it.
        if (data.empty() || request.formMalformed)
            return;
        if (MHD_post_process(form, data.data(), data.size()) != MHD_YES)
            request.formMalformed = true;
        // Keeps the last four bytes fed, even across small pieces: "ab--" followed by "\r\n"
        // becomes "--\r\n", which finishForm looks for.
        formFedEnd.append(data.substr(data.size() > 4 ? data.size() - 4 : 0));
        if (formFedEnd.size() > 4)
            formFedEnd.erase(0, formFedEnd.size() - 4);
    }

    // Takes `size` more bytes from the budget of the route and of the process.
    bool reserve(std::size_t size) {
        if (held + size > route->maxBody) {
            refusal = MHD_HTTP_CONTENT_TOO_LARGE;
            return false;
        }
        // Adding first and checking the sum keeps threads from passing the limit together. With a
        // limit of 100 and 90 in use, two requests for 8 see 98 and 106; the second takes its 8
        // back and is refused with 503.
        if (server->bufferedBytes.fetch_add(size) + size > server->limits.bufferedBodyLimit) {
            server->bufferedBytes -= size;
            refusal = MHD_HTTP_SERVICE_UNAVAILABLE;
            return false;
        }
        held += size;
        return true;
    }
};

enum MHD_Result collectValue(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
    auto* list = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
    list->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// The parser may deliver one part in several calls. Offset 0 starts a new part, and later offsets
// append to the last one, so two fields of the same name stay separate parts.
enum MHD_Result collectFormPart(void* cls, enum MHD_ValueKind, const char* key, const char* filename,
                                const char* contentType, const char*, const char* data, uint64_t offset,
                                size_t size) {
    auto* exchange = static_cast<Exchange*>(cls);
    auto& form = exchange->request.form;
    if (offset == 0 || form.empty() || form.back().name != (key ? key : "")) {
        form.push_back({key ? key : "", filename ? filename : "", contentType ? contentType : "", {}});
    }
    form.back().data.append(data, size);
    return MHD_YES;
}

// The body is handed over, not copied: a response may carry a whole db.dat.
enum MHD_Result queue(MHD_Connection* connection, HttpResponse reply) {
    // The string lives on the heap because the library sends it after this function has returned.
    // The callback frees it with the response; if no response could be created, it is deleted here
    // instead.
    auto* body = new std::string(std::move(reply.body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.c_str(), value.c_str());
    const enum MHD_Result result =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Drops only this function's reference; a queued response is kept by the library until it has
    // been sent.
    MHD_destroy_response(response);
    return result;
}

HttpResponse statusOnly(int status) {
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = std::to_string(status) + "\n";
    return response;
}

std::string remoteAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return {};
    char host[NI_MAXHOST] = {};
    const socklen_t length =
        info->client_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    // NI_NUMERICHOST gives the address as digits, so no request waits for a name lookup. Failure
    // yields an empty string.
    if (getnameinfo(info->client_addr, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return host;
}

// Returning MHD_YES without queuing a response asks for the next call; MHD_NO makes the library
// close the connection.
enum MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                       const char*, const char* uploadData, size_t* uploadSize, void** state) {
    auto* server = static_cast<HttpServer*>(cls);
    auto* exchange = static_cast<Exchange*>(*state);
    if (!exchange) {
        // The head is complete: pick the route, refuse what it cannot take before any body is read.
        exchange = new Exchange;
        *state = exchange;
        exchange->server = server;
        HttpRequest& request = exchange->request;
        request.method = method;
        request.target = url;
        request.path = targetPath(url);
        request.remoteAddress = remoteAddress(connection);
        MHD_get_connection_values(connection, MHD_HEADER_KIND, collectValue, &request.headers);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collectValue, &request.query);
        exchange->route = server->findRoute(request.path);
        if (!exchange->route)
            return queue(connection, statusOnly(MHD_HTTP_NOT_FOUND));
        // Refuses early on the announced length. A body without this header, as with chunked
        // encoding, passes here and is bounded by reserve, which counts the bytes that really
        // arrive.
        if (const std::string* length = request.header(MHD_HTTP_HEADER_CONTENT_LENGTH)) {
            const unsigned long long announced = std::strtoull(length->c_str(), nullptr, 10);
            if (announced > exchange->route->maxBody)
                return queue(connection, statusOnly(MHD_HTTP_CONTENT_TOO_LARGE));
        }
        const std::string* type = request.header(MHD_HTTP_HEADER_CONTENT_TYPE);
        if (isFormBody(type ? type->c_str() : nullptr)) {
            exchange->form =
                MHD_create_post_processor(connection, kFormParserBuffer, collectFormPart, exchange);
            if (!exchange->form)
                request.formMalformed = true;
        }
        return MHD_YES;
    }
    if (*uploadSize) {
        // The size is copied first, because setting *uploadSize to 0 is what tells the library
        // that the whole piece was consumed.
        const std::size_t size = *uploadSize;
        *uploadSize = 0;
        if (exchange->refusal || !exchange->route)
            return MHD_YES;  // the rest of a refused body is read and dropped
        if (!exchange->reserve(size))
            return MHD_YES;
        if (exchange->form) {
            exchange->feedForm({uploadData, size});
        } else if (!exchange->request.formMalformed) {
            // Reached only by bodies that are not forms. If the form parser could not be created,
            // formMalformed is already set and the bytes are dropped.
            exchange->request.body.append(uploadData, size);
        }
        return MHD_YES;
    }
    if (!exchange->route)
        return queue(connection, statusOnly(MHD_HTTP_NOT_FOUND));
    if (exchange->refusal)
        return queue(connection, statusOnly(*exchange->refusal));
    exchange->finishForm();
    return queue(connection, exchange->route->handler->handle(exchange->request));
}

// The library calls this when a request ends, whether answered or aborted, so it is the one place
// an Exchange is deleted.
void completed(void*, MHD_Connection*, void** state, enum MHD_RequestTerminationCode) {
    delete static_cast<Exchange*>(*state);
    *state = nullptr;
}

void logLibraryMessage(void*, const char* format, va_list arguments) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::cerr << "quorvel-server: " << line;
    // Messages over 511 characters are cut and may lose their newline, so one is added when
    // missing. The test for an empty line comes first, since strlen(line) - 1 would wrap around.
    if (!*line || line[std::strlen(line) - 1] != '\n')
        std::cerr << '\n';
}

}  // namespace

struct HttpServer::Daemon {
    MHD_Daemon* daemon = nullptr;
    ~Daemon() {
        if (daemon)
            MHD_stop_daemon(daemon);
    }
};

const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return &value;
    }
    return nullptr;
}

const FormPart* HttpRequest::formPart(std::string_view name) const {
    for (const FormPart& part : form) {
        if (part.name == name)
            return &part;
    }
    return nullptr;
}

std::string targetPath(std::string_view target) {
    if (const std::size_t scheme = target.find("://"); scheme != std::string_view::npos && target[0] != '/') {
        const std::size_t path = target.find('/', scheme + 3);
        target = path == std::string_view::npos ? std::string_view("/") : target.substr(path);
    }
    return std::string(target.substr(0, target.find('?')));
}

HttpServer::HttpServer(HttpLimits limits) : limits(limits) {}

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::route(std::string path, HttpHandler& handler, std::size_t maxBody) {
    routes_.push_back({std::move(path), &handler, maxBody});
}

// The first match in the order of registration wins, so a broad path ending in "/" hides more
// specific ones added after it. The pointer returned goes into routes_ and would dangle if a route
// were added later.
const HttpServer::Route* HttpServer::findRoute(std::string_view path) const {
    for (const Route& route : routes_) {
        const bool below = route.path.ends_with('/') && path.starts_with(route.path);
        if (path == route.path || below)
            return &route;
    }
    return nullptr;
}

// Binds the first address that host resolves to. An empty host is passed as null, which with
// AI_PASSIVE means the wildcard address.
bool HttpServer::start(const std::string& host, std::uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
        rc != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const bool v6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG;
    // The flag has to agree with the family of the address given in MHD_OPTION_SOCK_ADDR.
    if (v6)
        flags |= MHD_USE_IPv6;
    auto daemon = std::make_unique<Daemon>();
    daemon->daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, answer, this, MHD_OPTION_EXTERNAL_LOGGER, logLibraryMessage, nullptr,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address), MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned>(std::max<std::size_t>(limits.threads, 1)), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(limits.maxConnections), MHD_OPTION_CONNECTION_TIMEOUT,
        limits.idleTimeoutSeconds, MHD_OPTION_NOTIFY_COMPLETED, completed, nullptr,
        MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024u, MHD_OPTION_END);
    if (!daemon->daemon) {
        error = "cannot listen on " + host + ":" + service + ": " + std::strerror(errno);
        return false;
    }
    // Asks for the port really bound, which differs from the argument when that was 0.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon->daemon, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : port;
    daemon_ = std::move(daemon);
    return true;
}

// Destroying the Daemon stops the library and its threads. Calling it again, or after a failed
// start, does nothing, so the destructor can call it too.
void HttpServer::stop() {
    daemon_.reset();
}

}  // namespace quorvel::server
