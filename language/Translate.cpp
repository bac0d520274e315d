/*
 * Translates Swedish texts to English through a hash map built once from translationPairs and
 * keyed by views of the UTF-8 bytes. translate tries the exact text first, then its trimmed form,
 * and puts the original leading and trailing white space back around the English. When English is
 * inactive, the text is empty, or no form matches, the text comes back unchanged.
 */
#include "language/Language.h"
#include "language/TranslationTable.h"
#include <string_view>
#include <unordered_map>

namespace sprak
{
namespace
{
using TableMap = std::unordered_map<std::string_view, const char*>;

/** Built on first use; the views point into the table's own literals, so nothing is copied. */
const TableMap& translationTable()
{
    static const TableMap table = []
    {
        TableMap map;
        map.reserve (std::size (translationPairs));

        for (const auto& pair : translationPairs)
            map.emplace (std::string_view (pair.swedish), pair.english);   // the first row of a key wins

        return map;
    }();

    return table;
}

const char* lookUp (const juce::String& text)
{
    const auto& table = translationTable();
    const auto found = table.find (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    return found != table.end() ? found->second : nullptr;
}
} // namespace

juce::String translate (const juce::String& text)
{
    if (! englishActive() || text.isEmpty())
        return text;

    if (const auto* english = lookUp (text))
        return juce::String::fromUTF8 (english);

    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || trimmed == text)
        return text;

    const auto* english = lookUp (trimmed);

    if (english == nullptr)
        return text;

    // Trimming removes only outer white space, so the first occurrence starts right after the
    // leading blanks. For example, "  Spara " with "Spara" mapped to "Save" gives lead 2 and
    // returns "  Save ".
    const auto lead = text.indexOf (trimmed);
    return text.substring (0, lead) + juce::String::fromUTF8 (english)
         + text.substring (lead + trimmed.length());
}

juce::String translateLiteral (const char* utf8Text)
{
    return sprak::translate (utf8Text != nullptr ? juce::String::fromUTF8 (utf8Text) : juce::String());
}
} // namespace sprak
