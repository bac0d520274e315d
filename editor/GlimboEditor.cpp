#include "editor/GlimboEditor.h"
#include "editor/FeedRefusal.h"
#include "editor/KeyboardFocus.h"
#include "editor/Palette.h"
#include "language/Language.h"
#include "processor/GlimboProcessor.h"

namespace
{
constexpr int tooltipDelayMs = 600;
constexpr int minimumWidth = 675, minimumHeight = 510;
constexpr int maximumWidth = 1350, maximumHeight = 1020;
constexpr double aspectRatio = 900.0 / 680.0;
const juce::Rectangle<int> languageButtonBounds { 164, 22, 38, 14 };
constexpr int dropMargin = 4;
constexpr const char* draggableExtensions = "wav;aif;aiff;flac;mp3;ogg";

bool containsPoint (juce::Rectangle<int> area, int x, int y)
{
    return area.getX() <= x && x < area.getRight() && area.getY() <= y && y < area.getBottom();
}
} // namespace

GlimboEditor::GlimboEditor (GlimboProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processor (processorToUse),
      tooltipWindow (*this, tooltipDelayMs)
{
    // Loops refused by a feed load are told while there is a window to tell them in.
    processor.refusedFeedFiles = showRefusedFeedFiles;

    setLookAndFeel (&lookAndFeel);
    decideLanguage();
    rebuildContent();

    languageButton.active = Palette::accent;
    languageButton.onClick = [this] { toggleLanguage(); };
    addAndMakeVisible (languageButton);

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    getConstrainer()->setFixedAspectRatio (aspectRatio);
    setSize (designWidth, designHeight);

    // The editor, the language button and the resize corner take no keys either: whatever is
    // typed over the window goes unused to the host.
    keepOutOfKeyboardFocus (*this);
}

GlimboEditor::~GlimboEditor()
{
    processor.refusedFeedFiles = nullptr;

    // Detached before the members go, so no child is left pointing at a destroyed
    // look-and-feel; the content (whose children use it) is deleted before it.
    setLookAndFeel (nullptr);
}

void GlimboEditor::decideLanguage()
{
    // A stored choice wins; without one the system language decides. Nothing is written here:
    // the system's language is not a choice the user made.
    const auto stored = sprak::storedLanguageChoice();
    const auto english = stored.isNotEmpty() ? stored == "en" : ! sprak::systemPrefersSwedish();

    sprak::englishSelected() = english;
    sprak::languageInitialised = true;
}

float GlimboEditor::scaleFactor() const noexcept
{
    return (float) getWidth() / (float) designWidth;
}

void GlimboEditor::resized()
{
    const auto transform = juce::AffineTransform::scale (scaleFactor());

    if (content != nullptr)
        content->setTransform (transform);

    languageButton.setTransform (transform);
    languageButton.setBounds (languageButtonBounds);
}

void GlimboEditor::rebuildContent()
{
    content.reset();

    content = std::make_unique<GlimboContent> (processor);
    sprak::translateTree (content.get());
    addAndMakeVisible (*content);
    content->setBounds (0, 0, designWidth, designHeight);

    languageButton.toFront (false);
    languageButton.repaint();

    if (getWidth() > 0)
        resized();
}

void GlimboEditor::toggleLanguage()
{
    const auto english = ! (sprak::languageInitialised && sprak::englishSelected());
    sprak::englishSelected() = english;
    sprak::languageInitialised = true;

    sprak::storeLanguageChoice (english);

    // The content is replaced on a later turn of the message loop, not inside the click that
    // belongs to a button of the editor.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<GlimboEditor> (this)]
    {
        if (editor != nullptr)
            editor->rebuildContent();
    });
}

bool GlimboEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
    {
        const juce::File file (path);

        if (file.isDirectory() || file.hasFileExtension (draggableExtensions))
            return true;
    }

    return false;
}

bool GlimboEditor::isDrumLoopDrop (const juce::StringArray& files, int x, int y) const
{
    if (files.size() != 1 || ! juce::File (files[0]).existsAsFile() || content == nullptr)
        return false;

    const auto scale = scaleFactor();

    if (scale <= 0.0f)
        return false;

    const auto designX = (int) ((float) x / scale);
    const auto designY = (int) ((float) y / scale);

    for (const auto* target : { static_cast<const juce::Component*> (&content->dnaBox),
                                static_cast<const juce::Component*> (&content->customGrooveButton) })
    {
        const auto bounds = target->getBounds();
        const juce::Rectangle<int> area (bounds.getX() - dropMargin, bounds.getY() - dropMargin,
                                         juce::jmax (bounds.getWidth() + 2 * dropMargin, 0),
                                         juce::jmax (bounds.getHeight() + 2 * dropMargin, 0));

        if (containsPoint (area, designX, designY))
            return true;
    }

    return false;
}

void GlimboEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    // A folder, several files or a drop beside the groove controls does nothing.
    if (isDrumLoopDrop (files, x, y))
        processor.startGrooveJob (juce::File (files[0]));
}
