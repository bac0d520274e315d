#include "common/FiniteNumber.h"
#include <charconv>
#include <cmath>
#include <limits>

namespace
{
bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** Digits with at most one point and at least one digit, then an optional exponent with a
    sign and digits. */
bool isDecimal (std::string_view text) noexcept
{
    size_t i = 0;
    int digits = 0;
    bool point = false;

    for (; i < text.size(); ++i)
    {
        if (isDigit (text[i]))
            ++digits;
        else if (text[i] == '.' && ! point)
            point = true;
        else
            break;
    }

    if (digits == 0)
        return false;

    if (i == text.size())
        return true;

    if (text[i] != 'e' && text[i] != 'E')
        return false;

    if (++i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;

    if (i == text.size())
        return false;

    for (; i < text.size(); ++i)
        if (! isDigit (text[i]))
            return false;

    return true;
}
} // namespace

std::optional<double> finiteNumber (std::string_view text)
{
    while (! text.empty() && isBlank (text.front()))
        text.remove_prefix (1);
    while (! text.empty() && isBlank (text.back()))
        text.remove_suffix (1);

    bool negative = false;
    if (! text.empty() && (text.front() == '-' || text.front() == '+'))
    {
        negative = text.front() == '-';
        text.remove_prefix (1);
    }

    if (! isDecimal (text))
        return std::nullopt;

    // from_chars reads only these characters, whatever the locale, and reports an exponent
    // too large for a double instead of overflowing on it.
    double value = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), value, std::chars_format::general);

    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;

    if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
        return std::nullopt;

    return negative ? -value : value;
}
