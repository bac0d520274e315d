#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The page about the maker and the product. It covers the whole content, dims it and shows a
    centred 680 x 520 panel (design pixels) with the family's and the maker's names, a heading,
    the maker's short story and a footer of title, subtitle and close hint. Any press on it, with
    any button and anywhere, hides it and goes no further. The title and subtitle are shown as
    given; every other text is translated when painting. Message thread only. */
class AboutOverlay : public juce::Component
{
public:
    AboutOverlay (const juce::String& titleToShow, const juce::String& subtitleToShow);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The story as styled text in the active language: plain and bold runs in turn, the bold
        ones in the accent colour. */
    static juce::AttributedString makeStory();

    /** The story laid out at a width, starting at the layout's top-left corner. */
    static juce::TextLayout layoutStory (float width);

    static constexpr int panelWidth = 680;
    static constexpr int panelHeight = 520;
    static constexpr int columnInset = 44;
    static constexpr int columnWidth = 592;
    static constexpr int storyTop = 170;
    static constexpr int storyMaxHeight = 322;

    /** The story's text height that still fits its area with the area's 4 px of slack. */
    static constexpr int storyFitHeight = storyMaxHeight - 4;

    const juce::String title;
    const juce::String subtitle;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutOverlay)
};
