#pragma once

#include <string>
#include <string_view>

namespace quorvel::admin {

// Text for an HTML element's content or a quoted attribute value: & < > " ' become references, so nothing an
// upload holds can open a tag, end an attribute or start an entity.
std::string escapeHtml(std::string_view text);
void appendEscaped(std::string& out, std::string_view text);

// A query-string component: everything but unreserved characters percent-encoded.
std::string encodeUrlComponent(std::string_view text);

}  // namespace quorvel::admin
