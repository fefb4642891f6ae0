#pragma once

#include <string>
#include <string_view>

namespace quorvel::admin {

// The value of `name` in an application/x-www-form-urlencoded text (a query string or a form body), decoded
// ('+' as a blank, %XX as the byte); "" when absent. The first occurrence wins.
std::string formField(std::string_view encoded, std::string_view name);

// The value of cookie `name` in a Cookie header; "" when absent.
std::string cookieValue(std::string_view header, std::string_view name);

}  // namespace quorvel::admin
