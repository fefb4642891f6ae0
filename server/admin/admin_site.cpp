/*
 * Routes each dashboard request to the stylesheet, the login, the logout or a page. handle()
 * settles the method, stylesheet, form size and login before it looks up the session, so these
 * work without one; whatever follows needs an open session. The login compares a form token with a
 * cookie, while the logout compares it with a value derived from the session token. page() fills a
 * frame and a report, then renders them as HTML or one section as CSV. handle() passes each
 * response through withHeaders().
 */
#include "server/admin/admin_site.h"

#include <charconv>

#include "server/admin/csv.h"
#include "server/admin/form_fields.h"
#include "server/admin/page_layout.h"
#include "server/admin/pages.h"

namespace quorvel::admin {

namespace {

constexpr std::string_view kSessionCookie = "quorvel_admin";
constexpr std::string_view kLoginCookie = "quorvel_login";
constexpr std::string_view kLoginPath = "/admin/login";
// Lifetime of the login cookie. After 30 minutes the browser drops it, and a form sent later fails
// the token comparison.
constexpr std::int64_t kLoginFormSeconds = 30 * 60;
// Measured on the body as handle() gets it, so when the HTTP handler has encoded the fields again,
// the escapes count too.
constexpr std::size_t kLargestForm = 64 * 1024;
constexpr std::string_view kInstallationsPath = "/admin/installations";

constexpr std::string_view kUnavailable =
    "The store does not answer at the moment. Try again in a minute; if it stays so, look at the server's "
    "log.";

AdminResponse withHeaders(AdminResponse response) {
    // No script runs on these pages at all; styles come from the dashboard's own stylesheet.
    response.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
                                  "frame-ancestors 'none'; base-uri 'none'");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Referrer-Policy", "same-origin");
    bool cacheable = false;
    // A response that brings its own Cache-Control keeps it, as the stylesheet does; the others
    // get no-store. The name is compared with exact case.
    for (const auto& [name, value] : response.headers)
        cacheable = cacheable || name == "Cache-Control";
    if (!cacheable)
        response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

AdminResponse redirect(std::string location, std::vector<std::pair<std::string, std::string>> headers = {}) {
    // Status 303 makes the browser fetch the target with GET, so reloading after a login does not
    // send the password again. The body copies the location first, because the next line moves it
    // away.
    AdminResponse r{303, "text/plain; charset=utf-8", std::move(headers), "See " + location + "\n"};
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

AdminResponse notice(int status, std::string_view title, std::string_view message) {
    return {status, "text/html; charset=utf-8", {}, renderNoticePage(title, message)};
}

bool isForm(const AdminRequest& request) {
    // Only the start is compared, so a type followed by "; charset=UTF-8" still counts as a form.
    return request.contentType.starts_with("application/x-www-form-urlencoded");
}

std::optional<std::uint32_t> installationId(std::string_view text) {
    std::uint32_t id = 0;
    if (text.empty())
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be a decimal number that fits 32 bits: "12x" stops early, "-1" is no
    // unsigned number and "4294967296" overflows, so all three give nullopt.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return id;
}

}  // namespace

std::string AdminSite::cookie(std::string_view name, std::string_view value, std::string_view path,
                              std::int64_t maxAge, const AdminRequest& request) const {
    // The value is written unescaped, which suits the base64url tokens because they contain no ";"
    // or space. A maxAge of 0 makes the browser delete the cookie, provided the name and path are
    // the ones it was set with.
    std::string text = std::string(name) + "=" + std::string(value) + "; Path=" + std::string(path) +
                       "; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=Strict";
    if (request.overTls || settings_.secureCookies)
        text += "; Secure";
    return text;
}

AdminResponse AdminSite::handle(const AdminRequest& request) {
    const std::size_t question = request.target.find('?');
    // Without a query, find() gives npos and substr() takes the whole target.
    const std::string path = request.target.substr(0, question);
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
        AdminResponse r = notice(405, "Not allowed", "This address answers GET and POST only.");
        r.headers.emplace_back("Allow", "GET, HEAD, POST");
        return withHeaders(std::move(r));
    }
    const bool post = request.method == "POST";
    // Answered before the session check, so a browser that is not logged in can load the styles
    // too.
    if (path == "/admin/style.css" && !post) {
        AdminResponse r{
            200, "text/css; charset=utf-8", {{"Cache-Control", "max-age=3600"}}, std::string(stylesheet())};
        return withHeaders(std::move(r));
    }
    if (path == kAdminPrefix)
        return withHeaders(redirect("/admin/"));
    // Must stay ahead of login and logout, which search the body for fields.
    if (post && request.body.size() > kLargestForm)
        return withHeaders(notice(413, "Too large", "The form sent more than the dashboard reads."));
    if (path == kLoginPath)
        return withHeaders(post ? login(request) : loginForm(request, {}, 200));

    const std::string sessionToken = cookieValue(request.cookie, kSessionCookie);
    // A store that does not answer is kept apart from a missing session, so an outage shows as 503
    // and does not look like a logout.
    switch (access_.session(sessionToken, clock_())) {
        case AdminAccess::SessionState::open:
            break;
        case AdminAccess::SessionState::unavailable:
            return withHeaders(notice(503, "Not available", kUnavailable));
        case AdminAccess::SessionState::none:
            // A redirect would turn the POST into a GET and silently lose the form, so the user is
            // told instead.
            if (post)
                return withHeaders(notice(403, "Not logged in", "Log in first, then send the form again."));
            return withHeaders(redirect(std::string(kLoginPath)));
    }
    // Only a POST logs out. A GET of this address runs on into page(), which has no such page and
    // answers 404, so a plain link cannot end a session.
    if (path == "/admin/logout" && post)
        return withHeaders(logout(request, sessionToken));
    if (post)
        return withHeaders(notice(405, "Not allowed", "This page takes no form."));
    return withHeaders(page(request, path, sessionToken));
}

AdminResponse AdminSite::loginForm(const AdminRequest& request, std::string_view message, int status) {
    // The same fresh token goes into the page and the cookie. Each form shown replaces the cookie,
    // so a login page left open in another tab no longer matches.
    const std::string token = AdminAccess::newRandomToken();
    AdminResponse r{status, "text/html; charset=utf-8", {}, renderLoginPage(token, message)};
    r.headers.emplace_back("Set-Cookie", cookie(kLoginCookie, token, kLoginPath, kLoginFormSeconds, request));
    return r;
}

AdminResponse AdminSite::login(const AdminRequest& request) {
    const std::string formToken = formField(request.body, "token");
    // Comes before the password is looked at, so a POST without the matching cookie neither tries
    // a password nor counts as a failed login.
    if (!isForm(request) || !AdminAccess::sameToken(cookieValue(request.cookie, kLoginCookie), formToken))
        return loginForm(request, "The login form had expired. Enter the password again.", 403);
    const AdminAccess::Login result =
        access_.login(request.clientAddress, formField(request.body, "password"), clock_());
    switch (result.outcome) {
        case AdminAccess::LoginOutcome::opened:
            // The session cookie gets the same 12 hours as the store's entry, and the used login
            // cookie is deleted with a Max-Age of 0.
            return redirect("/admin/", {{"Set-Cookie", cookie(kSessionCookie, result.sessionToken,
                                                              kAdminPrefix, kSessionSeconds, request)},
                                        {"Set-Cookie", cookie(kLoginCookie, "", kLoginPath, 0, request)}});
        case AdminAccess::LoginOutcome::wrongPassword:
            return loginForm(request, "Wrong password.", 401);
        case AdminAccess::LoginOutcome::tooManyAttempts: {
            AdminResponse r = loginForm(
                request, "Too many wrong passwords from this address. Try again in 15 minutes.", 429);
            // This is the full window of 900 seconds, the longest wait possible. Failures leave
            // the sliding window one by one, so a login may be accepted sooner.
            r.headers.emplace_back("Retry-After", std::to_string(kLoginWindowSeconds));
            return r;
        }
        case AdminAccess::LoginOutcome::noPassword:
            return loginForm(request,
                             "No admin password is set. Set one on the server with quorvel-server "
                             "set-admin-password.",
                             503);
        case AdminAccess::LoginOutcome::unavailable:
            break;
    }
    return notice(503, "Not available", kUnavailable);
}

AdminResponse AdminSite::logout(const AdminRequest& request, const std::string& sessionToken) {
    // The session cookie alone is not enough: the form must also carry the token derived from it,
    // which page() put into the frame.
    if (!isForm(request) || !AdminAccess::formTokenMatches(sessionToken, formField(request.body, "token")))
        return notice(403, "Refused", "The form did not come from this dashboard. Nothing was changed.");
    // The store's entry goes first. If that fails, the cookie stays in the browser, so the user
    // can try the logout again.
    if (!access_.logout(sessionToken))
        return notice(503, "Not available", kUnavailable);
    return redirect(std::string(kLoginPath),
                    {{"Set-Cookie", cookie(kSessionCookie, "", kAdminPrefix, 0, request)}});
}

AdminResponse AdminSite::page(const AdminRequest& request, const std::string& path,
                              const std::string& sessionToken) {
    const std::size_t question = request.target.find('?');
    const std::string_view query = question == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(request.target).substr(question + 1);
    // The names are optional, so the pointer may be null. They are refreshed before the reports
    // that take them are built.
    if (names_)
        names_->refresh();
    PageFrame frame;
    frame.path = path;
    frame.formToken = AdminAccess::formToken(sessionToken);
    frame.range = dateRangeFrom(formField(query, "from"), formField(query, "to"), clock_());

    std::optional<Report> report;
    std::string name;
    if (path == "/admin/") {
        // The new frame is built completely before it is assigned, so it can still read the form
        // token and range from the one it replaces. The other branches do the same.
        frame = {PageId::overview, "Overview", path, frame.formToken, frame.range, {}};
        report = overviewReport(data_, frame.range, clock_());
        name = "overview";
    } else if (path == "/admin/remotes") {
        frame = {PageId::remotes, "Remotes and models", path, frame.formToken, frame.range, {}};
        report = remotesReport(data_, names_, frame.range);
        name = "remotes";
    } else if (path == "/admin/failures") {
        frame = {PageId::failures, "Failures", path, frame.formToken, frame.range, {}};
        report = failuresReport(data_, frame.range);
        name = "failures";
    } else if (path == kInstallationsPath) {
        const std::string wanted = formField(query, "id");
        if (!wanted.empty()) {
            // Sends the finder's input to the installation's own address in plain form: "0042"
            // leads to ".../42". Input that does not parse falls through to the list with a
            // message.
            if (const auto id = installationId(wanted))
                return redirect(std::string(kInstallationsPath) + "/" + std::to_string(*id));
        }
        frame = {PageId::installations, "Installations", path, frame.formToken, frame.range, {}};
        // Set after the assignment above, which would otherwise overwrite these two fields.
        frame.installationFinder = true;
        if (!wanted.empty())
            frame.message = "An installation Id is a number.";
        report = installationsReport(data_, frame.range);
        name = "installations";
    } else if (path.starts_with(std::string(kInstallationsPath) + "/")) {
        // The extra 1 skips the slash. "/admin/installations/" leaves an empty text, which is no
        // id and gives 404.
        const auto id = installationId(std::string_view(path).substr(kInstallationsPath.size() + 1));
        if (!id)
            return notice(404, "Not found", "There is no such installation.");
        frame = {PageId::installations,
                 "Installation " + std::to_string(*id),
                 path,
                 frame.formToken,
                 frame.range,
                 {}};
        report = installationReport(data_, names_, *id, frame.range);
        // Uses the parsed number, not the text from the path, because the name ends up in a
        // response header.
        name = "installation-" + std::to_string(*id);
    } else {
        return notice(404, "Not found", "The dashboard has no such page.");
    }
    // Must precede both outputs below, since the HTML and the CSV each dereference the report.
    if (!report)
        return notice(503, "Not available", kUnavailable);

    const std::string csv = formField(query, "csv");
    if (csv.empty())
        return {200, "text/html; charset=utf-8", {}, renderPage(frame, *report)};
    // The csv parameter only selects a section of the report just built, so an export covers the
    // same date range as the page.
    const Section* section = report->section(csv);
    if (!section)
        return notice(404, "Not found", "This page has no such table.");
    AdminResponse r{200, "text/csv; charset=utf-8", {}, sectionCsv(*section)};
    // The file name takes the section's own id, not the raw query text, along with the first and
    // last day of the range.
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "-" + section->id + "-" +
                                                      formatDay(frame.range.firstDay) + "-" +
                                                      formatDay(frame.range.lastDay) + ".csv\"");
    return r;
}

}  // namespace quorvel::admin
