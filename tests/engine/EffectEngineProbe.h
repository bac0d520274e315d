#pragma once

#include "engine/EffectEngine.h"

/** Hands tests the engine's sections to drive or disturb directly, as no caller of the engine
    may. Reading goes through the engine's own const accessors. */
struct EffectEngineProbe
{
    static InputSplit& inputSplit (EffectEngine& e) noexcept      { return e.inputSplit; }
    static Room& room (EffectEngine& e) noexcept                  { return e.room; }
    static Hits& hits (EffectEngine& e) noexcept                  { return e.hits; }
    static DryWetMix& dryWetMix (EffectEngine& e) noexcept        { return e.dryWetMix; }
    static InputMeter& inputMeter (EffectEngine& e) noexcept      { return e.inputMeter; }
    static Reswing& reswing (EffectEngine& e) noexcept            { return e.reswing; }
    static GhostNotes& ghostNotes (EffectEngine& e) noexcept      { return e.ghostNotes; }
    static Tape& tape (EffectEngine& e) noexcept                  { return e.tape; }
    static Breath& breath (EffectEngine& e) noexcept              { return e.breath; }
    static Throws& throws (EffectEngine& e) noexcept              { return e.throws; }
    static Freeze& freeze (EffectEngine& e) noexcept              { return e.freeze; }
    static OutputStage& outputStage (EffectEngine& e) noexcept    { return e.outputStage; }
    static RingWriter& ringWriter (EffectEngine& e) noexcept      { return e.ringWriter; }
};
