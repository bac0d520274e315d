#pragma once

#include <juce_graphics/juce_graphics.h>
#include <array>

/** The editor's colours (ARGB), constant for the life of the process. */
namespace Palette
{
inline const juce::Colour ink      { 0xff101315 };  ///< window and content background
inline const juce::Colour well     { 0xff171c1f };  ///< panels, popup menus, list boxes
inline const juce::Colour body     { 0xff1f2629 };  ///< bodies of buttons, boxes, discs, dice
inline const juce::Colour track    { 0xff283035 };  ///< rotary tracks and panel outlines
inline const juce::Colour edge     { 0xff333d43 };  ///< outlines of controls at rest
inline const juce::Colour text     { 0xffd9dcd8 };  ///< normal text
inline const juce::Colour textDim  { 0xff8a959a };  ///< captions, subtitles, disabled fills
inline const juce::Colour accent   { 0xff6fd3e8 };  ///< fills, highlights, focus and hover
inline const juce::Colour ice      { 0xffe8f6fa };  ///< breathing and freeze controls
inline const juce::Colour ember    { 0xffe07a3c };  ///< throw controls, GULD selection
inline const juce::Colour violet   { 0xffb0a4d6 };  ///< SLINGA and MATNING controls
inline const juce::Colour pointer  { 0xfff2efe8 };  ///< pointer bar of rotary sliders

/** One colour per hit class, in class order: KLICK, TICK, RÖST, TON, BRUS. */
inline const std::array<juce::Colour, 5> eventColours
{
    ember,
    juce::Colour (0xffe8c25a),
    juce::Colour (0xffd77fa1),
    accent,
    juce::Colour (0xff8fb59a),
};
} // namespace Palette
