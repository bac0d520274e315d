#pragma once

#include <cctype>
#include <string>

namespace testSupport
{
/** A case description as a GoogleTest name: every character other than a letter or digit
    becomes '_', and the index keeps two descriptions that differ only there apart. */
inline std::string caseName (std::string description, size_t index)
{
    for (auto& character : description)
        if (! std::isalnum ((unsigned char) character))
            character = '_';

    return std::to_string (index) + "_" + description;
}
} // namespace testSupport
