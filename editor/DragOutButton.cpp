#include "editor/DragOutButton.h"

namespace opl
{
namespace
{
bool isFileToHandOut (const juce::File& file)
{
    return file != juce::File() && file.existsAsFile();
}
} // namespace

DragOutButton::DragOutButton (const juce::String& buttonText)
    : juce::TextButton (buttonText)
{
}

DragOutButton::~DragOutButton() = default;

DragOutButton::ExternalDrag& DragOutButton::externalDragHook()
{
    static ExternalDrag hook = &DragOutButton::startExternalDrag;
    return hook;
}

juce::String DragOutButton::fileUrlForDrag (const juce::File& file)
{
    return juce::URL (file).toString (false);
}

bool DragOutButton::startExternalDrag (const juce::StringArray& paths, juce::Component& source,
                                       std::function<void()> finished)
{
    juce::StringArray urls;

    for (const auto& path : paths)
        urls.add (fileUrlForDrag (juce::File (path)));

    // A string that already reads as a URL is passed on by the framework as it is.
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (urls, false, &source, std::move (finished));
}

void DragOutButton::mouseDrag (const juce::MouseEvent& e)
{
    // The text button's own drag handling is replaced, not extended.
    if (dragging || e.getDistanceFromDragStart() < dragThreshold || ! fileProvider)
        return;

    dragging = true;
    const auto file = fileProvider();

    if (! isFileToHandOut (file))
    {
        dragging = false;
        return;
    }

    // The flag stays set when no drag could start, so later moves of the same press write
    // nothing more; the release clears it.
    if (auto& startDrag = externalDragHook())
        startDrag (juce::StringArray (file.getFullPathName()), *this,
                   [safeThis = juce::Component::SafePointer<DragOutButton> (this)]
                   {
                       if (safeThis != nullptr)
                           safeThis->dragFinished();
                   });
}

void DragOutButton::mouseUp (const juce::MouseEvent& e)
{
    const auto distance = e.getDistanceFromDragStart();

    juce::TextButton::mouseUp (e);

    if (distance < dragThreshold && fileProvider && getLocalBounds().contains (e.getPosition()))
    {
        const auto file = fileProvider();

        if (isFileToHandOut (file) && onSavedByClick)
            onSavedByClick (file);
    }

    dragging = false;
}

void DragOutButton::dragFinished()
{
    dragging = false;
}
} // namespace opl
