#pragma once

#include <optional>
#include <string_view>

/** A decimal number as JUCE writes one ("0.5", "124.0", "1e-05"), read in the "C" locale and
    never past the text: optional blanks around an optional sign, digits with at most one
    point, an optional exponent. Nothing when the text is anything else (hex, "nan", "inf",
    empty) or when the number does not fit a finite float, which every parameter is. */
std::optional<double> finiteNumber (std::string_view text);
