/*
 * Formats UTF-16 text with printf-like directives, taking the values from a typed list instead of
 * C varargs. formatMessage scans the format once, collects the flags, width and precision of each
 * directive in a Directive, and hands it to convert with the next argument. convert turns the
 * value into text, and layoutNumber or pad applies the width. Arguments are used strictly in
 * order, and the result never exceeds `limit` code units.
 */
#include "core/message_format.h"

#include <string_view>
#include <vector>

namespace quorvel {

namespace {

struct Directive {
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool alternate = false;
    bool zero = false;
    std::size_t width = 0;
    // -1 means that no precision was given, which differs from an explicit 0.
    int precision = -1;
};

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Digits come out lowest first and are inserted at the front. The loop body runs before the test,
// so that zero gives "0" and not an empty text.
std::u16string digits(std::uint64_t value, unsigned base, bool upper) {
    const char* table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(table[value % base]));
        value /= base;
    } while (value != 0);
    return out;
}

// Sign or prefix, digits with precision, then width padding, as printf lays a number out.
std::u16string layoutNumber(const Directive& directive, std::u16string prefix, std::u16string body) {
    // Precision is a minimum number of digits: 7 with `%.3d` becomes "007", and 0 with `%.0d`
    // leaves no digits at all.
    if (directive.precision >= 0) {
        if (directive.precision == 0 && body == u"0")
            body.clear();
        while (body.size() < static_cast<std::size_t>(directive.precision))
            body.insert(body.begin(), u'0');
    }
    std::size_t length = prefix.size() + body.size();
    if (length >= directive.width)
        return prefix + body;
    const std::u16string pad(directive.width - length, u' ');
    if (directive.left)
        return prefix + body + pad;
    // Zeros go between sign and digits: -42 with `%05d` has length 3 and becomes "-0042". An
    // explicit precision turns zero filling off, as does left alignment above.
    if (directive.zero && directive.precision < 0)
        return prefix + std::u16string(directive.width - length, u'0') + body;
    return pad + prefix + body;
}

std::u16string pad(const Directive& directive, std::u16string_view text) {
    std::u16string out(text);
    // For text, precision is a maximum: "abcdef" with `%5.3s` is cut to "abc" and then padded to "
    // abc".
    if (directive.precision >= 0 && out.size() > static_cast<std::size_t>(directive.precision))
        out.resize(directive.precision);
    if (out.size() < directive.width) {
        const std::u16string fill(directive.width - out.size(), u' ');
        out = directive.left ? out + fill : fill + out;
    }
    return out;
}

std::u16string convert(char16_t conversion, const Directive& directive, const FormatArgument& argument) {
    // The argument's type outranks the conversion letter, so text given to `%d` is still laid out
    // as text.
    if (const auto* text = std::get_if<std::u16string_view>(&argument))
        return pad(directive, *text);
    const std::int64_t value = std::get<std::int64_t>(argument);
    switch (conversion) {
        case u'd':
        case u'i': {
            const auto v = static_cast<std::int32_t>(value);
            const std::u16string sign = v < 0 ? u"-" : directive.plus ? u"+" : directive.blank ? u" " : u"";
            // Widened to 64 bits before negation, because the magnitude of the smallest value,
            // 2147483648, does not fit in 32 signed bits.
            const std::uint64_t magnitude = v < 0 ? -static_cast<std::int64_t>(v) : v;
            return layoutNumber(directive, sign, digits(magnitude, 10, false));
        }
        case u'u':
            return layoutNumber(directive, u"", digits(static_cast<std::uint32_t>(value), 10, false));
        case u'x':
        case u'X': {
            const auto v = static_cast<std::uint32_t>(value);
            std::u16string prefix = directive.blank ? u" " : u"";
            if (directive.alternate && v != 0)
                prefix += conversion == u'x' ? u"0x" : u"0X";
            return layoutNumber(directive, prefix, digits(v, 16, conversion == u'X'));
        }
        case u'o':
            return layoutNumber(directive, directive.alternate ? u"0" : u"",
                                digits(static_cast<std::uint32_t>(value), 8, false));
        case u'c':
            return pad(directive, std::u16string(1, static_cast<char16_t>(value)));
        default:  // 's' with a number
            return pad(directive, digits(static_cast<std::uint64_t>(value), 10, false));
    }
}

}  // namespace

std::u16string formatMessage(std::u16string_view format, std::initializer_list<FormatArgument> arguments,
                             std::size_t limit) {
    std::u16string out;
    auto next = arguments.begin();
    std::size_t i = 0;
    while (i < format.size() && out.size() < limit) {
        if (format[i] != u'%') {
            out += format[i++];
            continue;
        }
        const std::size_t start = i++;
        Directive directive;
        for (; i < format.size(); ++i) {
            const char16_t c = format[i];
            if (c == u'-')
                directive.left = true;
            else if (c == u'+')
                directive.plus = true;
            else if (c == u' ')
                directive.blank = true;
            else if (c == u'#')
                directive.alternate = true;
            else if (c == u'0')
                directive.zero = true;
            else
                break;
        }
        // Clamping at each digit keeps a huge width from building padding that would be cut off
        // anyway: with a limit of 100, `%5000d` goes 5, 50, 100, 100.
        for (; i < format.size() && isDigit(format[i]); ++i)
            directive.width = std::min<std::size_t>(directive.width * 10 + (format[i] - u'0'), limit);
        if (i < format.size() && format[i] == u'.') {
            directive.precision = 0;
            for (++i; i < format.size() && isDigit(format[i]); ++i) {
                directive.precision =
                    std::min<int>(directive.precision * 10 + (format[i] - u'0'), static_cast<int>(limit));
            }
        }
        // Length modifiers are skipped without effect, since the arguments carry their own type.
        while (i < format.size() && (format[i] == u'h' || format[i] == u'l' || format[i] == u'z'))
            ++i;
        // A format that ends inside a directive shows it as written, so "50%" stays "50%".
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        const char16_t conversion = format[i++];
        // Only a bare `%%` gives a percent sign; `%5%` falls through to the last branch and is
        // copied unchanged.
        if (conversion == u'%' && i == start + 2) {
            out += u'%';
        } else if (std::u16string_view(u"diuxXocs").find(conversion) != std::u16string_view::npos) {
            // When the arguments have run out, the directive produces nothing.
            if (next != arguments.end())
                out += convert(conversion, directive, *next++);
        } else {
            // An unknown conversion is copied as it stands and uses up no argument, so later
            // directives keep their values.
            out.append(format.substr(start, i - start));
        }
    }
    // The loop checks the limit only between pieces, so the last one may have gone past it.
    if (out.size() > limit)
        out.resize(limit);
    // Never leave half of a surrogate pair at the cut.
    if (out.size() == limit && !out.empty() && out.back() >= 0xD800 && out.back() <= 0xDBFF)
        out.pop_back();
    return out;
}

}  // namespace quorvel
