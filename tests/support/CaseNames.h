#pragma once

#include <cctype>
#include <cstddef>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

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

namespace detail
{
template <typename T, typename = void>
struct HasName : std::false_type {};

template <typename T>
struct HasName<T, std::void_t<decltype (std::declval<const T&>().name)>> : std::true_type {};

template <typename T, typename = void>
struct HasToString : std::false_type {};

template <typename T>
struct HasToString<T, std::void_t<decltype (std::declval<std::ostream&>() << std::declval<const T&>().toString())>> : std::true_type {};

// Stands in for any one field when counting how many initialisers an aggregate takes.
struct AnyField
{
    template <typename T>
    operator T&() const;
};

template <typename T, typename... Fields>
constexpr auto takes (int) -> decltype (T { std::declval<Fields>()... }, true) { return true; }

template <typename T, typename... Fields>
constexpr bool takes (...) { return false; }

template <typename T, size_t... I>
constexpr bool takesFields (std::index_sequence<I...>) { return takes<T, decltype ((void) I, AnyField {})...> (0); }

template <typename T, size_t n = 10>
constexpr size_t fieldCount()
{
    if constexpr (n == 0 || takesFields<T> (std::make_index_sequence<n> {}))
        return n;
    else
        return fieldCount<T, n - 1>();
}

template <typename T>
constexpr bool isCase = std::is_class_v<T> && std::is_aggregate_v<T> && ! std::is_array_v<T>;

template <typename Case>
void printCase (std::ostream& os, const Case& c);

template <typename Field>
void printField (std::ostream& os, const Field& field)
{
    if constexpr (std::is_same_v<Field, bool>)
        os << (field ? "true" : "false");
    else if constexpr (std::is_enum_v<Field> || (std::is_integral_v<Field> && sizeof (Field) == 1))
        os << (long long) field;
    else if constexpr (std::is_arithmetic_v<Field>)
        os << field;
    else if constexpr (isCase<Field>)
        printCase (os, field);
    else if constexpr (HasToString<Field>::value)
        os << field.toString();
    else
        os << ::testing::PrintToString (field);
}

template <typename... Fields>
void printRow (std::ostream& os, const Fields&... fields)
{
    const char* separator = "{ ";
    ((os << separator, printField (os, fields), separator = ", "), ...);
    os << " }";
}

template <typename Case>
void printCase (std::ostream& os, const Case& c)
{
    if constexpr (HasName<Case>::value)
    {
        os << c.name;
    }
    else
    {
        constexpr auto n = fieldCount<Case>();
        static_assert (n >= 1 && n <= 10, "a case without a name prints as a row of one to ten fields");

        if constexpr (n == 1) { const auto& [a] = c; printRow (os, a); }
        else if constexpr (n == 2) { const auto& [a, b] = c; printRow (os, a, b); }
        else if constexpr (n == 3) { const auto& [a, b, d] = c; printRow (os, a, b, d); }
        else if constexpr (n == 4) { const auto& [a, b, d, e] = c; printRow (os, a, b, d, e); }
        else if constexpr (n == 5) { const auto& [a, b, d, e, f] = c; printRow (os, a, b, d, e, f); }
        else if constexpr (n == 6) { const auto& [a, b, d, e, f, g] = c; printRow (os, a, b, d, e, f, g); }
        else if constexpr (n == 7) { const auto& [a, b, d, e, f, g, h] = c; printRow (os, a, b, d, e, f, g, h); }
        else if constexpr (n == 8) { const auto& [a, b, d, e, f, g, h, i] = c; printRow (os, a, b, d, e, f, g, h, i); }
        else if constexpr (n == 9) { const auto& [a, b, d, e, f, g, h, i, j] = c; printRow (os, a, b, d, e, f, g, h, i, j); }
        else { const auto& [a, b, d, e, f, g, h, i, j, k] = c; printRow (os, a, b, d, e, f, g, h, i, j, k); }
    }
}
} // namespace detail

/** How GoogleTest shows a case of a table-driven test: by its name when it has one (the other
    fields may be long or have no printable form), otherwise as its fields in order, the way its
    row in the table reads. A test file brings it in with `using testSupport::operator<<;` in the
    namespace of its case structs, where GoogleTest's lookup finds it. */
template <typename Case, typename = std::enable_if_t<detail::isCase<Case>>>
std::ostream& operator<< (std::ostream& os, const Case& c)
{
    detail::printCase (os, c);
    return os;
}
} // namespace testSupport
