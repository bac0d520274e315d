#pragma once

#include <juce_core/juce_core.h>

/** Why the saved state cannot carry a loop's path, told from the path as it is shown (bytes
    that are not UTF-8 shown as U+FFFD): the state separates paths by line breaks, cannot hold
    the other control characters, and holds only text XML can carry. */
enum class RefusedPathReason { lineBreak, controlCharacter, notUtf8, notXmlText };

RefusedPathReason refusedPathReason (const juce::String& shownPath);

/** The text that tells the user which loops were left out, grouped by their reason, in the
    interface language. */
juce::String refusedFeedFilesMessage (const juce::StringArray& refusedPaths);

/** Message thread: tells the user which chosen loops were left out and why (an alert window).
    The editor hands it to the processor while it is open. */
void showRefusedFeedFiles (const juce::StringArray& refusedPaths);
