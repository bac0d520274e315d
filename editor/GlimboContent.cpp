/*
 * Builds the editor surface and places it in fixed design-space rectangles. The constructor
 * creates every card, knob, choice, switch and die, and binds each one to its processor parameter
 * through small bind helpers. It adds the children in a fixed order, and that order is also their
 * stacking order. resized() sets fixed bounds and spreads the knob rows inside the cards with
 * placeKnobRow. The constructor starts the content's poll and the timeline's timer together, and
 * the destructor stops the poll and lets go of a freeze that is still held.
 */
#include "editor/GlimboContent.h"
#include "editor/KeyboardFocus.h"
#include "editor/Palette.h"
#include "language/Language.h"
#include "processor/FactoryPresets.h"
#include "processor/GlimboProcessor.h"

namespace
{
// Takes a UTF-8 literal as it stands, without translation; it is used for fixed parts such as the
// version suffix.
juce::String sv (const char* utf8)   { return juce::String::fromUTF8 (utf8); }
// Passes the Swedish literal to sprak::translateLiteral, so the Swedish text itself is the key
// that gets translated.
juce::String tr (const char* utf8)   { return sprak::translateLiteral (utf8); }

// Alphas for the tinted base colours of KASTA NU, SLUMPA ALLT and AVFROST at rest.
constexpr float throwNowAlpha = 0.35f;
constexpr float randomizeAllAlpha = 0.3f;
constexpr float freezeRestAlpha = 0.18f;

// One throw toggle: the label key and the parameter it is attached to. Row k sets up
// throwToggles[k] and takes Palette::eventColours[k] as its on-colour.
struct ThrowToggleRow
{
    const char* label;
    ToggleParameter parameter;
};

/** In hit-class order; the on-colours are the hit colours. */
constexpr ThrowToggleRow throwToggleRows[glb::numHitClasses]
{
    { "KLICK", Parameters::kastKlick },
    { "TICK",  Parameters::kastTick },
    { "RÖST",  Parameters::kastRost },
    { "TON",   Parameters::kastTon },
    { "BRUS",  Parameters::kastBrus },
};

//==============================================================================
// Layout, in design units.
const juce::Rectangle<int> logoBounds            { 16, 10, 190, 54 };
// Each rectangle is x, y, width and height in the 900 x 680 design space, and resized() applies it
// unchanged; for example, the preset box spans x 214 to 434.
const juce::Rectangle<int> presetBoxBounds       { 214, 18, 220, 26 };
const juce::Rectangle<int> dnaBoxBounds          { 442, 18, 132, 26 };
const juce::Rectangle<int> customGrooveBounds    { 578, 18, 58, 26 };
const juce::Rectangle<int> tonartBoxBounds       { 642, 18, 56, 26 };
const juce::Rectangle<int> mixKnobBounds         { 770, 6, 52, 58 };
const juce::Rectangle<int> utKnobBounds          { 828, 6, 52, 58 };
const juce::Rectangle<int> randomizeAllBounds    { 214, 48, 104, 20 };
const juce::Rectangle<int> undoBounds            { 322, 48, 64, 20 };
const juce::Rectangle<int> svangCardBounds       { 12, 72, 280, 150 };
const juce::Rectangle<int> andningCardBounds     { 12, 228, 280, 160 };
const juce::Rectangle<int> kastCardBounds        { 608, 72, 280, 150 };
const juce::Rectangle<int> rumCardBounds         { 608, 228, 280, 160 };
// The 300-pixel square sits between the left cards (x 12 to 292) and the right cards (x 608 to
// 888), leaving an 8-pixel gap on each side.
const juce::Rectangle<int> dialBounds            { 300, 68, 300, 300 };
const juce::Rectangle<int> avfrostCardBounds     { 300, 372, 180, 104 };
const juce::Rectangle<int> slingaCardBounds      { 484, 372, 116, 104 };
const juce::Rectangle<int> makroBounds           { 12, 394, 280, 80 };
const juce::Rectangle<int> howItWorksBounds      { 608, 394, 280, 80 };
// Spans the full width less 12-pixel margins (12 to 888); the feed controls that follow lie inside
// it.
const juce::Rectangle<int> matningCardBounds     { 12, 482, 876, 86 };
const juce::Rectangle<int> loadFolderBounds      { 24, 512, 112, 24 };
const juce::Rectangle<int> clearBounds           { 24, 540, 112, 22 };
// Also kept as feedStatusArea in resized().
const juce::Rectangle<int> feedStatusBounds      { 146, 506, 330, 56 };
const juce::Rectangle<int> nextBounds            { 486, 512, 64, 24 };
const juce::Rectangle<int> byteTagBounds         { 560, 498, 90, 14 };
const juce::Rectangle<int> byteBoxBounds         { 560, 512, 90, 20 };
const juce::Rectangle<int> overgangTagBounds     { 560, 534, 90, 14 };
const juce::Rectangle<int> overgangBoxBounds     { 560, 548, 90, 18 };
const juce::Rectangle<int> matningKnobBounds     { 666, 498, 62, 66 };
const juce::Rectangle<int> variationKnobBounds   { 734, 498, 62, 66 };
const juce::Rectangle<int> timelineBounds        { 12, 574, 876, 100 };

// These constants are used only by placeKnobRow and by the dice placement in resized().
constexpr int knobRowInset = 8;       // left margin of a knob row, and half the width it loses
constexpr int knobRowTop = 37;        // below the card's title row
constexpr int knobWidthMax = 62;
constexpr int knobHeight = 64;
// Keeps the right part of the KAST card free: the knob row there ends at x 808, which is where
// kasttidBox starts in resized().
constexpr int kasttidReserve = 72;    // right part of the KAST card kept for the delay-time box
constexpr int dieSize = 22;
constexpr int dieRightInset = 32;
constexpr int dieTopInset = 6;

constexpr juce::uint8 timelineWaveAlpha = 0xcc;   // 0.8

// Built once for each content and handed to the timeline in the constructor's initialiser list.
opl::GuldColours timelineColours()
{
    return { Palette::well, Palette::track, Palette::accent.withAlpha (timelineWaveAlpha), Palette::ember,
             Palette::ice, Palette::text, Palette::textDim, Palette::accent };
}
} // namespace

// The order matches `dice`, diceColours in addDice and diceCards in resized(). The last key,
// "matning", belongs to the die that bindMatningCard adds.
const std::array<const char*, 6> GlimboContent::sectionKeys { "svang", "andning", "kast", "rum", "frost", "matning" };

// Members are built in their declaration order in the header, and the bind calls below then fix
// the order of the children.
GlimboContent::GlimboContent (GlimboProcessor& processorToUse)
    : processor (processorToUse),
      svangCard (tr ("SVÄNG"), {}),
      andningCard ("ANDNING", {}),
      kastCard ("KAST", {}),
      rumCard ("RUM", {}),
      avfrostCard ("AVFROST", {}),
      slingaCard ("SLINGA", {}),
      matningCard ("MATNING", {}),
      dial (processorToUse),
      timeline (&processorToUse.engine.getHistory(), timelineColours()),
      about ("GLIMBO", tr ("expansionsglimboen i Orbenplan") + sv (" · v1.1")),
      dice { { DiceButton (tr ("Slumpa svängen")),
               DiceButton (tr ("Slumpa andningen")),
               DiceButton (tr ("Slumpa kasten")),
               DiceButton (tr ("Slumpa rummet")),
               DiceButton (tr ("Slumpa frysningen")),
               DiceButton (tr ("Slumpa mixen: bytestakt, övergång och variation")) } },
      feedStatus (processorToUse),
      byteTag ("BYTE"),
      overgangTag (tr ("ÖVERGÅNG"))
{
    // Added first, so the top row lies beneath everything added after it.
    bindTopRow();

    // The cards are added before their bind calls, so their knobs and boxes stack above them. The
    // MATNING card is left out here and added later with its die.
    for (auto* card : { &svangCard, &andningCard, &kastCard, &rumCard, &avfrostCard, &slingaCard })
        addAndMakeVisible (card);

    bindSvangCard();
    bindAndningCard();
    bindKastCard();
    bindRumCard();
    bindAvfrostCard();
    bindSlingaCard();

    addAndMakeVisible (dial);
    addTimeline();
    addDice();
    bindMatningCard();

    // Front-most, and hidden until the logo is clicked.
    addChildComponent (about);

    // No click anywhere in here, the About overlay's included, may hand the keyboard to a
    // control: the keys belong to the host.
    keepOutOfKeyboardFocus (*this);

    // The background covers every pixel, so the windows and components behind the content
    // are not painted under each of the many small repaints.
    setOpaque (true);

    // Runs the poll every 33 ms; showingChanged stops and restarts it as the content is hidden and
    // shown.
    startTimer (timerPeriodMs);

    // Started again with the poll, so every other poll and the timeline's tick fall on the same
    // turn of the message loop and their repaints share one paint.
    timeline.startTimer (opl::GuldTimeline::timerPeriodMs);
}

// Releases the freeze here because the button will not report a release once the content is gone.
GlimboContent::~GlimboContent()
{
    // Stops the poll before the freeze is written, so no tick runs during teardown.
    stopTimer();

    // A content torn down while AVFROST is held (editor closed, language switched) never sees
    // the release; without this the freeze would stay on and be saved with the project.
    if (freezeHeld)
    {
        // The flag is cleared before the write, so freezeHeld already says released while
        // writeFreeze runs.
        freezeHeld = false;
        writeFreeze (false);
    }
}

// Item IDs are the preset index plus one, because a ComboBox cannot use ID 0. A heading is added
// each time the category differs from the one before it, so categories A, A, B give headings A and
// B. An empty category adds no heading but still counts as a change.
void GlimboContent::fillPresetList()
{
    presetBox.setTextWhenNothingSelected ("PRESET");

    // Names and headings go in as written: the editor's translation pass translates the names
    // and leaves the category headings Swedish.
    juce::String lastCategory;
    const auto& presets = factoryPresets();

    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (presets[i].category != lastCategory)
        {
            lastCategory = presets[i].category;

            if (lastCategory.isNotEmpty())
                presetBox.addSectionHeading (lastCategory);
        }

        presetBox.addItem (presets[i].name, (int) i + 1);
    }

    // Set only once every item has been added.
    presetBox.onChange = [this] { presetChosen(); };
    addAndMakeVisible (presetBox);
}

void GlimboContent::bindTopRow()
{
    logo.onClick = [this] { logoClicked(); };
    addAndMakeVisible (logo);

    fillPresetList();

    // Each combo is attached by parameter id and gets a translated tooltip.
    bindCombo (dnaBox, Parameters::dna, tr ("Groove-DNA som slagen svängs om till."));
    bindCombo (tonartBox, Parameters::tonart, tr ("Tonart för RUM-ackordet."));

    customGrooveButton.setButtonText (tr ("EGEN…"));
    customGrooveButton.setTooltip (tr ("Dra in eller välj ett trumloop: GLIMBO plockar ut dess sväng till EGEN."));
    customGrooveButton.onClick = [this] { chooseDrumLoop(); };
    addAndMakeVisible (customGrooveButton);

    // The captions MIX and UT are given as written, not translated.
    bindKnob (mixKnob, Parameters::mix, "MIX", Palette::text, tr ("Torr/våt."));
    bindKnob (utKnob, Parameters::ut, "UT", Palette::text, tr ("Utnivå. Golvgarantin håller toppen under -0,3 dBFS."));
}

void GlimboContent::bindSvangCard()
{
    // Captions that contain Swedish letters go through tr, and plain ones such as BAND or TID are
    // given as written.
    bindKnob (svangKnob, Parameters::svang, tr ("SVÄNG"), Palette::accent, tr ("Hur mycket av DNA:ts mikrotiming. 120 = lite förbi."));
    bindKnob (mangdKnob, Parameters::mangd, tr ("MÄNGD"), Palette::accent, tr ("Hur hårt slagen dras mot den nya svängen."));
    bindKnob (stokaKnob, Parameters::stoka, tr ("STÖKA"), Palette::accent, tr ("Lägger till spökslag på tomma 16-delar och tar ibland bort svaga."));
    bindKnob (kanslighetKnob, Parameters::kanslighet, tr ("KÄNSLIGHET"), Palette::textDim, tr ("Hur lätt ett slag räknas som slag."));
}

void GlimboContent::bindAndningCard()
{
    bindKnob (bandKnob, Parameters::band, "BAND", Palette::ice, tr ("Bandets wow och flutter."));
    bindKnob (tonhojdKnob, Parameters::tonhojd, tr ("TONHÖJD"), Palette::ice, tr ("Långsam tonhöjdsdrift, upp till ±15 cent."));
    bindKnob (tidKnob, Parameters::tid, "TID", Palette::ice, tr ("Slagen rör sig ±4 ms men landar alltid på ettan."));
    bindKnob (filterKnob, Parameters::filter, "FILTER", Palette::ice, tr ("Filtret andas i takt med fraserna."));
    bindCombo (frasBox, Parameters::fras, tr ("Hur långa fraser filtret andas över."));
}

void GlimboContent::bindKastCard()
{
    bindKnob (kastKnob, Parameters::kast, "KAST", Palette::ember, tr ("Hur ofta. Oftast på sista slaget i en fras, som vid ett mixerbord."));
    bindCombo (kasttidBox, Parameters::kasttid, tr ("Delay-tid i takt."));
    bindKnob (aterkopplingKnob, Parameters::aterkoppling, "EKO", Palette::ember, tr ("Hur länge ekot lever. Kan självsvänga försiktigt men begränsas alltid."));
    bindKnob (kastmorkerKnob, Parameters::kastmorker, tr ("MÖRKER"), Palette::ember, tr ("Filtrering i återkopplingen."));

    // Sets up the five hit-class toggles before KASTA NU, so they stack beneath it.
    configureThrowToggles();

    throwNowButton.setButtonText ("KASTA NU");
    throwNowButton.setColour (juce::TextButton::buttonColourId, Palette::ember.withAlpha (throwNowAlpha));
    throwNowButton.setTooltip (tr ("Nästa slag kastas, oavsett låda."));
    throwNowButton.onClick = [this] { throwNowClicked(); };
    addAndMakeVisible (throwNowButton);
}

void GlimboContent::bindRumCard()
{
    bindKnob (rumKnob, Parameters::rum, "RUM", Palette::accent, tr ("Hur mycket som går in i rummet."));
    bindKnob (storlekKnob, Parameters::storlek, "STORLEK", Palette::accent, tr ("Rummets storlek och svans."));
    bindKnob (rummorkerKnob, Parameters::rummorker, tr ("MÖRKER"), Palette::accent, tr ("Dämpning av diskanten i svansen."));
    bindCombo (ackordBox, Parameters::ackord, tr ("Rummets kamfilter stäms till ett ackord, så svansen blir en ton (dub techno)."));
}

void GlimboContent::bindAvfrostCard()
{
    // Uses onStateChange instead of onClick, so the press and the release each reach
    // freezeButtonStateChanged for hold-to-freeze.
    freezeButton.setButtonText ("AVFROST");
    freezeButton.setColour (juce::TextButton::buttonColourId, Palette::ice.withAlpha (freezeRestAlpha));
    freezeButton.setTooltip (tr ("Håll in: fryser senaste biten exakt på rutnätet. Släpp: den smälter tillbaka med fallande tonhöjd."));
    freezeButton.onStateChange = [this] { freezeButtonStateChanged(); };
    addAndMakeVisible (freezeButton);
    bindCombo (frostlangdBox, Parameters::frostlangd, tr ("Hur lång bit som fryses."));
    bindKnob (isbildningKnob, Parameters::isbildning, "ISBILDNING", Palette::ice, tr ("Korta automatiska frysningar inför fraser, som mikroredigeringar."));
}

void GlimboContent::bindSlingaCard()
{
    // Both SLINGA knobs are violet, like the MATNING controls and the SLINGA die colour in
    // addDice.
    bindKnob (slingaKnob, Parameters::slinga, "SLINGA", Palette::violet, tr ("Hur mycket som skickas till BLOSK (spöken)."));
    bindKnob (slingakanalKnob, Parameters::slingakanal, "KANAL", Palette::violet, tr ("Kanal 1–4. Välj samma i BLOSK."));
    saveToSiblingButton.setButtonText (tr ("SPARA TILL BLOSK"));
    saveToSiblingButton.setTooltip (tr ("Reserv: sparar de senaste 2 minuterna så BLOSK kan hämta dem med HÄMTA GLIMBO."));
    saveToSiblingButton.onClick = [this] { saveBackupNow(); };
    addAndMakeVisible (saveToSiblingButton);
}

void GlimboContent::addTimeline()
{
    // The exported files are named after the product in every language.
    timeline.sourceName = "GLIMBO";
    // The timeline draws no MIDI here.
    timeline.showMidi = false;
    addAndMakeVisible (timeline);
}

void GlimboContent::addDice()
{
    // Indexed like sectionKeys: SVÄNG, ANDNING, KAST, RUM, AVFROST, MATNING.
    const juce::Colour diceColours[] { Palette::accent, Palette::ice, Palette::ember, Palette::accent, Palette::ice, Palette::violet };

    // All six dice get their colour and click handler here, and only the adding of the MATNING die
    // waits.
    for (size_t i = 0; i < dice.size(); ++i)
        bindDice (dice[i], sectionKeys[i], diceColours[i]);

    // The MATNING die waits for its card, so that it lies above it.
    for (size_t i = 0; i + 1 < dice.size(); ++i)
        addAndMakeVisible (dice[i]);

    randomizeAllButton.setButtonText ("SLUMPA ALLT");
    randomizeAllButton.setColour (juce::TextButton::buttonColourId, Palette::accent.withAlpha (randomizeAllAlpha));
    randomizeAllButton.setTooltip (tr ("Slumpa allt i GLIMBO, inom gränser som låter bra. ÅNGRA tar tillbaka."));
    randomizeAllButton.onClick = [this] { randomizeAllClicked(); };
    addAndMakeVisible (randomizeAllButton);

    undoButton.setButtonText (tr ("ÅNGRA"));
    undoButton.setTooltip (tr ("Tillbaka till hur det var före senaste slumpen eller presetet."));
    undoButton.onClick = [this] { undoClicked(); };
    // Enabled from the processor's undo state at build time; after that the poll keeps it current.
    undoButton.setEnabled (processor.hasUndo());
    addAndMakeVisible (undoButton);
}

void GlimboContent::bindMatningCard()
{
    // Added after the dial, the timeline and the other dice, with its die right after, so the die
    // stacks above the card.
    addAndMakeVisible (matningCard);
    addAndMakeVisible (dice.back());

    loadFolderButton.setButtonText (tr ("LADDA MAPP…"));
    loadFolderButton.setTooltip (tr ("Välj en mapp (eller filer). GLIMBO spelar ljuden själv i takt och mixar "
                                     "mellan dem som en DJ. Du kan också dra in en mapp i fönstret."));
    loadFolderButton.onClick = [this] { chooseFeedFolder(); };
    addAndMakeVisible (loadFolderButton);

    clearButton.setButtonText ("RENSA");
    clearButton.onClick = [this] { clearClicked(); };
    addAndMakeVisible (clearButton);

    nextButton.setButtonText (tr ("NÄSTA"));
    nextButton.setTooltip (tr ("Börja mixa över till nästa ljud nu (vid nästa takt)."));
    nextButton.onClick = [this] { nextClicked(); };
    addAndMakeVisible (nextButton);

    bindKnob (matningKnob, Parameters::matning, "MATNING", Palette::violet,
              tr ("Hur mycket av mappens ljud som går in i GLIMBO. 0 = bara spåret GLIMBO ligger på."));
    bindKnob (variationKnob, Parameters::variation, "VARIATION", Palette::violet,
              tr ("Låg = nästa ljud liknar det som spelas. Hög = större kliv."));

    bindCombo (byteBox, Parameters::byte, tr ("Hur ofta mixen byter ljud."));
    bindCombo (overgangBox, Parameters::overgang, tr ("Hur lång övertoningen är. Basen byts rent i mitten, diskanten tonas över."));

    addAndMakeVisible (feedStatus);
    addAndMakeVisible (byteTag);
    addAndMakeVisible (overgangTag);
}

// Attaches the knob to the parameter by id, colours the rotary fill and adds the knob as a visible
// child.
void GlimboContent::bindKnob (Knob& knob, RealParameter parameter, const juce::String& caption,
                              juce::Colour fill, const juce::String& tooltip)
{
    knob.attach (processor.parameters, parameter.id(), caption);
    knob.slider.setColour (juce::Slider::rotarySliderFillColourId, fill);
    knob.slider.setTooltip (tooltip);
    addAndMakeVisible (knob);
}

// Attaches the combo to the choice parameter by id, so the parameter supplies its items and
// selection.
void GlimboContent::bindCombo (ParamCombo& box, ChoiceParameter parameter, const juce::String& tooltip)
{
    box.attach (processor.parameters, parameter.id());
    box.setTooltip (tooltip);
    addAndMakeVisible (box);
}

// The section key is copied into the lambda, so each die reports its own section when clicked.
void GlimboContent::bindDice (DiceButton& die, const juce::String& sectionKey, juce::Colour colour)
{
    die.accent = colour;
    die.onClick = [this, sectionKey] { diceClicked (sectionKey); };
}

// k indexes throwToggles, throwToggleRows and Palette::eventColours together, over
// glb::numHitClasses entries.
void GlimboContent::configureThrowToggles()
{
    for (size_t k = 0; k < throwToggles.size(); ++k)
    {
        auto& toggle = throwToggles[k];
        const auto& row = throwToggleRows[k];

        toggle.setButtonText (tr (row.label));
        toggle.setClickingTogglesState (true);

        // The attachment is made only when the parameter exists; without one, the toggle flips
        // only its own state.
        if (processor.parameters.getParameter (row.parameter.id()) != nullptr)
            toggle.attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
                processor.parameters, row.parameter.id(), toggle);

        toggle.setColour (juce::TextButton::buttonOnColourId, Palette::eventColours[k]);

        // Translated piece by piece: in Swedish the label stands between the two pieces.
        toggle.setTooltip (tr ("Får ") + tr (row.label) + tr ("-ljud kastas iväg?"));
        addAndMakeVisible (toggle);
    }
}

//==============================================================================
void GlimboContent::placeKnobRow (juce::Rectangle<int> card, std::initializer_list<Knob*> knobs, int perRow,
                                  int reservedRight)
{
    // Example: the SVÄNG card is 280 wide, giving 280 - 16 = 264 and a slot of 264 / 4 = 66, so
    // knobs are 62 wide and the first stands at 20 + 2 = 22. For KAST, 264 - 72 = 192 gives a slot
    // of 64.
    const auto rowWidth = juce::jmax (juce::jmax (card.getWidth() - 2 * knobRowInset, 0) - reservedRight, 0);
    const auto slot = rowWidth / perRow;
    const auto knobWidth = juce::jmin (slot, knobWidthMax);

    auto x = card.getX() + knobRowInset;
    auto remaining = rowWidth;

    for (auto* knob : knobs)
    {
        // Knobs beyond perRow get a share of zero once remaining runs out. Any remainder of the
        // integer division stays unused at the right end of the row.
        const auto share = juce::jmin (slot, remaining);
        knob->setBounds (x + (share - knobWidth) / 2, card.getY() + knobRowTop, knobWidth, knobHeight);
        remaining -= share;
        x += share;
    }
}

// Every bound is a fixed design-space rectangle, because the editor scales the whole content to
// the window.
void GlimboContent::resized()
{
    logo.setBounds (logoBounds);
    presetBox.setBounds (presetBoxBounds);
    dnaBox.setBounds (dnaBoxBounds);
    customGrooveButton.setBounds (customGrooveBounds);
    tonartBox.setBounds (tonartBoxBounds);
    mixKnob.setBounds (mixKnobBounds);
    utKnob.setBounds (utKnobBounds);
    randomizeAllButton.setBounds (randomizeAllBounds);
    undoButton.setBounds (undoBounds);

    svangCard.setBounds (svangCardBounds);
    andningCard.setBounds (andningCardBounds);
    kastCard.setBounds (kastCardBounds);
    rumCard.setBounds (rumCardBounds);
    dial.setBounds (dialBounds);
    avfrostCard.setBounds (avfrostCardBounds);
    slingaCard.setBounds (slingaCardBounds);
    makroArea = makroBounds;
    howItWorksArea = howItWorksBounds;
    matningCard.setBounds (matningCardBounds);

    loadFolderButton.setBounds (loadFolderBounds);
    clearButton.setBounds (clearBounds);
    feedStatusArea = feedStatusBounds;
    feedStatus.setBounds (feedStatusArea);
    nextButton.setBounds (nextBounds);
    byteTag.setBounds (byteTagBounds);
    byteBox.setBounds (byteBoxBounds);
    overgangTag.setBounds (overgangTagBounds);
    overgangBox.setBounds (overgangBoxBounds);
    matningKnob.setBounds (matningKnobBounds);
    variationKnob.setBounds (variationKnobBounds);
    timeline.setBounds (timelineBounds);
    // The overlay covers the whole content, so any press on it reaches the overlay.
    about.setBounds (getLocalBounds());

    // Runs only after the card bounds are set above, because it reads them.
    placeKnobRow (svangCard.getBounds(), { &svangKnob, &mangdKnob, &stokaKnob, &kanslighetKnob }, 4, 0);
    placeKnobRow (andningCard.getBounds(), { &bandKnob, &tonhojdKnob, &tidKnob, &filterKnob }, 4, 0);
    placeKnobRow (kastCard.getBounds(), { &kastKnob, &aterkopplingKnob, &kastmorkerKnob }, 3, kasttidReserve);
    placeKnobRow (rumCard.getBounds(), { &rumKnob, &storlekKnob, &rummorkerKnob }, 3, 0);

    const auto andning = andningCard.getBounds();
    // Example: the ANDNING card's x is 12 and its bottom is 388, so the box goes to (72, 350), 120
    // by 24.
    frasBox.setBounds (andning.getX() + 60, andning.getBottom() - 38, 120, 24);

    const auto rum = rumCard.getBounds();
    ackordBox.setBounds (rum.getX() + 60, rum.getBottom() - 38, 120, 24);

    const auto kast = kastCard.getBounds();
    // The KAST card's right edge is 888, so the box spans 808 to 878, inside the 72-pixel reserve.
    kasttidBox.setBounds (kast.getRight() - 80, kast.getY() + 56, 70, 24);

    for (int k = 0; k < (int) throwToggles.size(); ++k)
        throwToggles[(size_t) k].setBounds (kast.getX() + 11 + 40 * k, kast.getBottom() - 36, 38, 22);

    throwNowButton.setBounds (kast.getX() + 212, kast.getBottom() - 36, 56, 22);

    const auto avfrost = avfrostCard.getBounds();
    // The tall hold button fills the left of the AVFROST card, with the length box and the
    // ISBILDNING knob stacked to its right.
    freezeButton.setBounds (avfrost.getX() + 10, avfrost.getY() + 32, 100, 62);
    frostlangdBox.setBounds (avfrost.getX() + 116, avfrost.getY() + 32, 56, 22);
    isbildningKnob.setBounds (avfrost.getX() + 114, avfrost.getY() + 54, 60, 50);

    const auto slinga = slingaCard.getBounds();
    slingaKnob.setBounds (slinga.getX() + 4, slinga.getY() + 28, 54, 52);
    slingakanalKnob.setBounds (slinga.getX() + 58, slinga.getY() + 28, 54, 52);
    saveToSiblingButton.setBounds (slinga.getX() + 6, slinga.getBottom() - 24, 104, 20);

    // The dice sit in the top-right corner of their cards; SLINGA has none.
    const Card* diceCards[] { &svangCard, &andningCard, &kastCard, &rumCard, &avfrostCard, &matningCard };

    // diceCards[i] matches dice[i]. For SVÄNG, with right edge 292 and top 72, the die is a
    // 22-pixel square at (260, 78).
    for (size_t i = 0; i < dice.size(); ++i)
    {
        const auto card = diceCards[i]->getBounds();
        dice[i].setBounds (card.getRight() - dieRightInset, card.getY() + dieTopInset, dieSize, dieSize);
    }
}

void GlimboContent::logoClicked()
{
    about.setVisible (true);
    // Passing false brings the overlay to the front without giving it keyboard focus.
    about.toFront (false);
}
