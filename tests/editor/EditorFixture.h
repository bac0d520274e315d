#pragma once

#include "EditorTestSupport.h"
#include "editor/GlimboEditor.h"
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>

namespace editorTest
{
/** One processor for a whole suite (it outlives every editor, as in a host); each test makes
    its own editors. The language state and the settings file are put back after each test. */
class EditorFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()     { processor = std::make_unique<GlimboProcessor>(); }
    static void TearDownTestSuite()  { processor.reset(); }

    void SetUp() override    { sprak::familySettingsLocation().deleteFile(); }
    void TearDown() override { sprak::familySettingsLocation().deleteFile(); }

    static void pump (int milliseconds = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Writes the settings file with a "sprak" value (none when null) and a key of another
        product. */
    static void writeSettings (const char* sprak)
    {
        auto settings = sprak::familySettingsFile();
        settings.setValue ("blosk_fonster", "320 200");

        if (sprak != nullptr)
            settings.setValue ("sprak", sprak);

        settings.saveIfNeeded();
    }

    static juce::String storedLanguage()
    {
        return sprak::familySettingsFile().getValue ("sprak", "<none>");
    }

    template <typename Type>
    static Type* findChild (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* found = dynamic_cast<Type*> (child))
                return found;

        return nullptr;
    }

    static std::unique_ptr<GlimboProcessor> processor;
    ScopedLanguage restoreLanguage { false };
};

inline std::unique_ptr<GlimboProcessor> EditorFixture::processor;
} // namespace editorTest
