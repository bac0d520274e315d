#pragma once

#include "editor/AboutOverlay.h"
#include "editor/Card.h"
#include "editor/Dial.h"
#include "editor/DiceButton.h"
#include "editor/FeedStatus.h"
#include "editor/GuldTimeline.h"
#include "editor/Knob.h"
#include "editor/LayerCache.h"
#include "editor/Logo.h"
#include "editor/ParamCombo.h"
#include "editor/ParamToggle.h"
#include "editor/ShowingWatcher.h"
#include "editor/Tag.h"
#include "engine/GuldHistory.h"
#include "engine/ParameterTable.h"
#include "engine/View.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <cstdint>
#include <memory>

class GlimboProcessor;

/** The whole editor surface in its fixed 900 x 680 design space (the editor scales it to the
    window): the logo, the preset list, the section cards with their knobs, choices, switches
    and dice, the dial, the MAKRO and SÅ FUNKAR DEN panels, the feed panel, the GULD timeline
    and the About overlay.

    Every text is set in the language active when the content is built; the editor builds a new
    content when the language changes. A 33 ms timer copies the engine's snapshot without
    locking and refreshes what shows it. Message thread only; the processor outlives it. */
class GlimboContent : public juce::Component,
                      public juce::Timer
{
public:
    explicit GlimboContent (GlimboProcessor& processorToUse);
    /** Lets go of a held AVFROST, so the freeze does not stay on once the content is gone. */
    ~GlimboContent() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** One poll: reads the snapshot (at most 4 attempts), refreshes the dial, the AVFROST glow,
        the MAKRO bars, the feed status, ÅNGRA and the SLINGA strip when a copy came, and keeps
        the preset list on the current preset in any case. Each region is repainted only when
        what it shows differs from what it was last asked to show. */
    void timerCallback() override;

    /** Runs the poll while the content can be seen and stops it while it cannot (hidden,
        minimised, off the desktop); on showing again the next tick redraws every region it
        refreshes. */
    void showingChanged (bool showing);

    /** Takes a consistent copy of the engine's snapshot as the content's own. */
    void viewReceived (const glb::View& snapshot);

    //==============================================================================
    // Actions (ContentActions.cpp).
    void presetChosen();
    void throwNowClicked();
    /** Hold-to-freeze: a press writes "avfrost" = 1, leaving the pressed state writes 0, each
        in a gesture of its own; nothing happens while the pressed state is unchanged. */
    void freezeButtonStateChanged();
    void diceClicked (const juce::String& sectionKey);
    void randomizeAllClicked();
    void undoClicked();
    void clearClicked();
    void nextClicked();
    /** Shows the About overlay in front of everything; any press on it hides it again. */
    void logoClicked();

    //==============================================================================
    // File choosers and the backup (ContentFileChoosers.cpp).
    /** Opens the chooser for loop files and folders (several at once), starting in the Music
        folder, else in the home folder. */
    void chooseFeedFolder();
    /** Opens the chooser for one drum loop. */
    void chooseDrumLoop();
    void feedFolderChosen (const juce::FileChooser& finished);
    void drumLoopChosen (const juce::FileChooser& finished);
    /** Starts a feed load of these files and folders at the current tempo; an empty list (a
        cancelled chooser) keeps the feed as it is. */
    void feedFilesChosen (const juce::Array<juce::File>& filesAndFolders);
    /** Hands an existing file to the groove analysis; anything else is ignored. */
    void drumLoopFileChosen (const juce::File& file);
    /** Writes the last two minutes of the output history for BLOSK and shows the outcome in the
        status line above the SLINGA card. */
    void saveBackupNow();

    /** Writes the newest stretch (at most two minutes) of a history as a 24-bit WAV file into
        `folder`, replacing the previous backup. Returns the file written, or an empty File when
        nothing has been recorded or the file could not be written; a failed write leaves the
        previous backup as it was. */
    static juce::File writeBackup (const GuldHistory& history, const juce::File& folder);

    /** The backup's fixed file name in the ring file's folder. */
    static constexpr const char* backupFileName = "GLIMBO reserv.wav";
    /** How much of the history a backup holds, in seconds. */
    static constexpr int backupSeconds = 120;

    /** True while a status text set at `setAt` (millisecond counter) is still shown at `now`;
        works across the counter's wrap. */
    static bool statusLineShown (std::uint32_t now, std::uint32_t setAt) noexcept;

    /** The AVFROST button's colour for a freeze level 0..1. */
    static juce::Colour freezeGlow (float freezeLevel);

    static constexpr int timerPeriodMs = 33;
    static constexpr std::uint32_t statusLifeMs = 3000;

    //==============================================================================
    GlimboProcessor& processor;
    glb::View view {};
    Logo logo;
    juce::ComboBox presetBox { juce::String() };
    ParamCombo dnaBox, tonartBox, frasBox, kasttidBox, ackordBox, frostlangdBox;
    juce::TextButton customGrooveButton, throwNowButton, freezeButton, saveToSiblingButton;
    bool freezeHeld = false;
    Knob mixKnob, utKnob, svangKnob, mangdKnob, stokaKnob, kanslighetKnob, bandKnob, tonhojdKnob,
         tidKnob, filterKnob, kastKnob, aterkopplingKnob, kastmorkerKnob, rumKnob, storlekKnob,
         rummorkerKnob, isbildningKnob, slingaKnob, slingakanalKnob;
    /** Indexed by hit class: KLICK, TICK, RÖST, TON, BRUS. */
    std::array<ParamToggle, glb::numHitClasses> throwToggles;
    Card svangCard, andningCard, kastCard, rumCard, avfrostCard, slingaCard, matningCard;
    Dial dial;
    opl::GuldTimeline timeline;
    AboutOverlay about;
    juce::Rectangle<int> makroArea, howItWorksArea, feedStatusArea;
    /** One per section, in the order of sectionKeys. */
    std::array<DiceButton, 6> dice;
    juce::TextButton randomizeAllButton, undoButton, loadFolderButton, clearButton, nextButton;
    Knob matningKnob, variationKnob;
    FeedStatus feedStatus;
    Tag byteTag, overgangTag;
    ParamCombo byteBox, overgangBox;
    juce::String statusMessage;
    std::uint32_t statusTime = 0;
    std::unique_ptr<juce::FileChooser> chooser;

    /** The section keys of the dice, in the order of `dice`. */
    static const std::array<const char*, 6> sectionKeys;

private:
    // One per part of the surface, in the order the constructor adds them: the order of the
    // children is their stacking order.
    void bindTopRow();
    void bindSvangCard();
    void bindAndningCard();
    void bindKastCard();
    void bindRumCard();
    void bindAvfrostCard();
    void bindSlingaCard();
    void addTimeline();
    /** Every die but MATNING's, with SLUMPA ALLT and ÅNGRA. */
    void addDice();
    /** The MATNING card, its die and the feed controls. */
    void bindMatningCard();

    void bindKnob (Knob& knob, RealParameter parameter, const juce::String& caption,
                   juce::Colour fill, const juce::String& tooltip);
    void bindCombo (ParamCombo& box, ChoiceParameter parameter, const juce::String& tooltip);
    void bindDice (DiceButton& die, const juce::String& sectionKey, juce::Colour colour);
    void fillPresetList();
    void configureThrowToggles();
    /** Writes "avfrost" (1 held, 0 released) inside one gesture; nothing when it is missing. */
    void writeFreeze (bool held);
    void placeKnobRow (juce::Rectangle<int> card, std::initializer_list<Knob*> knobs, int perRow,
                       int reservedRight);
    void paintMakroPanel (juce::Graphics&);
    void paintHowItWorksPanel (juce::Graphics&);

    /** The text of the status line above the SLINGA card at a millisecond counter value;
        empty while none is shown. */
    juce::String shownStatusLine (std::uint32_t now) const;
    /** The area the timer repaints around the SLINGA card. */
    juce::Rectangle<int> slingaStrip() const;
    /** Fill heights of the MAKRO bars for the content's view, in design pixels. */
    std::array<int, 5> makroFills() const;
    void forgetShown();

    // What the timer last asked each region to show; a region is repainted only when its
    // values differ. Message thread only.
    std::array<int, 5> shownMakroFills {};
    bool shownRingActive = false;
    juce::Colour shownGlow;
    juce::String shownStatus;
    bool shownValid = false;

    LayerCache makroPanelLayer, howItWorksLayer;

    ShowingWatcher showingWatcher { *this, [this] (bool showing) { showingChanged (showing); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlimboContent)
};
