#include "engine/EffectEngine.h"

// The engine's two records of its own output: the GULD history in memory and the shared ring
// file that the sibling program reads.

void EffectEngine::prepareRecorders (double fs, int guldMinutes)
{
    history.allocate (fs, guldMinutes);

    // A failed open is tried again at the next prepare; an open file stays open for good.
    ringMapped = openSharedRing (ringFile);

    // Every slot is brought into memory here, so the audio thread's first writes do not fault
    // whichever slot "slingakanal" chooses once the blocks start.
    if (ringMapped)
        for (int slot = 0; slot < SharedRing::slotCount; ++slot)
            touchSharedRingSlot (*ringFile, slot);

    ringSlot = 0;
    ringRatio = SharedRing::ratioFor (fs);
}

void EffectEngine::beginRecordingBlock (double bpm, const EngineSettings& settings, float ringSend) noexcept
{
    history.tempo.exchange (bpm);

    ringSlot = juce::jlimit (0, SharedRing::slotCount - 1, settings.ringSlot);
    ringRatio = SharedRing::ratioFor ((double) sampleRate);
    ringSendLevel = ringSend;
}

void EffectEngine::recordSample (float yLeft, float yRight, bool playing) noexcept
{
    history.write (yLeft, yRight, playing);

    // While the send is closed the accumulator keeps its fraction.
    if (ringSendActive() && ringFile != nullptr)
        SharedRing::writeSample (ringFile->getData(), ringSlot, yLeft * ringSendLevel, yRight * ringSendLevel,
                                 ringRatio, ringAccumulator);
}

void EffectEngine::finishRecordingBlock() noexcept
{
    if (ringSendActive() && ringFile != nullptr)
        SharedRing::stamp (ringFile->getData(), ringSlot);
}

bool EffectEngine::ringSendActive() const noexcept
{
    return ringMapped && ringSendLevel > SharedRing::minimumSend;
}

void EffectEngine::releaseRecorders() noexcept
{
    // Unmaps the view and closes the file; the file stays on disk with its contents.
    ringFile.reset();
    ringMapped = false;
}
