#pragma once

#include "editor/GlimboContent.h"
#include "editor/HoverTooltip.h"
#include "editor/QevLnF.h"
#include "language/SprakKnapp.h"
#include <juce_audio_processors/juce_audio_processors.h>

class GlimboProcessor;

/** The plug-in editor: a thin shell that scales one GlimboContent from its 900 x 680 design
    space to the window (675 x 510 up to 1350 x 1020 at a fixed ratio), decides the interface
    language when it opens, switches it with the SV | EN button (rebuilding the content), and
    takes a drum loop dropped on the groove controls. Message thread only; the processor
    outlives it. */
class GlimboEditor : public juce::AudioProcessorEditor,
                     public juce::FileDragAndDropTarget,
                     public juce::DragAndDropContainer
{
public:
    explicit GlimboEditor (GlimboProcessor& processorToUse);
    ~GlimboEditor() override;

    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    /** x and y are in the editor's own (scaled) coordinates. */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Replaces the content with a new one built in the current language. */
    void rebuildContent();
    /** Flips the language, stores it in the family settings file at once and posts a rebuild. */
    void toggleLanguage();

    /** True when a drop of these files at (x, y), in the editor's scaled coordinates, is one
        existing file on the groove-DNA choice or the EGEN… button (each grown by 4 design
        pixels on every side). */
    bool isDrumLoopDrop (const juce::StringArray& files, int x, int y) const;

    static constexpr int designWidth = 900;
    static constexpr int designHeight = 680;

private:
    /** The size factor from design space to the window. */
    float scaleFactor() const noexcept;
    void decideLanguage();

    GlimboProcessor& processor;
    QevLnF lookAndFeel;
    std::unique_ptr<GlimboContent> content;
    sprak::Knapp languageButton;
    /** Lives only while the pointer is over the editor. */
    HoverTooltip tooltipWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlimboEditor)
};
