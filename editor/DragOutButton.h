#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace opl
{
/** A text button that hands a file to another application. A press that moves 6 px or more
    asks `fileProvider` for a file once and starts an external drag of it; a press released
    within 5 px over the button asks for a file and reports it to `onSavedByClick`. Message
    thread only. */
class DragOutButton : public juce::TextButton
{
public:
    explicit DragOutButton (const juce::String& buttonText);
    ~DragOutButton() override;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** Writes the file to hand out; an empty File means there is nothing to hand out. */
    std::function<juce::File()> fileProvider;

    /** Given the file that a click produced. */
    std::function<void (const juce::File&)> onSavedByClick;

    /** True from the moment a drag gesture asked the provider until the external drag ends or
        the mouse is released; one gesture writes at most one file. */
    bool dragging = false;

    /** Distance in pixels from the press at which a gesture becomes a drag. */
    static constexpr int dragThreshold = 6;

    /** Starts the operating system's drag of the files at these full paths from `source`, and
        calls `finished` when it ends; false when no drag could start. */
    using ExternalDrag = std::function<bool (const juce::StringArray& paths, juce::Component& source,
                                             std::function<void()> finished)>;

    /** The drag starter the buttons use; the default is startExternalDrag. Tests replace it. */
    static ExternalDrag& externalDragHook();

    /** Hands the files over as percent-encoded file:// URLs: the names hold blanks, which a
        receiver of a raw path in a URI list would cut or reject. */
    static bool startExternalDrag (const juce::StringArray& paths, juce::Component& source,
                                   std::function<void()> finished);

    /** The percent-encoded file:// URL of a file, as handed over in a drag. */
    static juce::String fileUrlForDrag (const juce::File& file);

private:
    /** The end of the external drag: lets a new gesture drag again. */
    void dragFinished();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragOutButton)
};
} // namespace opl
