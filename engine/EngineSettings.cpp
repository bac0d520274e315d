#include "engine/EngineSettings.h"

EngineSettings defaultEngineSettings() noexcept
{
    EngineSettings s {};
    s.glimbo = 0.6f;
    s.dna = 3;
    s.svang = 0.8f;
    s.mangd = 0.6f;
    s.stoka = 0.3f;
    s.kanslighet = 0.6f;
    s.band = 0.3f;
    s.tonhojd = 0.3f;
    s.tid = 0.3f;
    s.filter = 0.25f;
    s.frasBars = 8;
    s.kast = 0.35f;
    s.kasttid = 0;
    s.aterkoppling = 0.55f;
    s.kastmorker = 0.5f;
    s.throwClass[0] = false;
    s.throwClass[1] = false;
    s.throwClass[2] = true;
    s.throwClass[3] = true;
    s.throwClass[4] = false;
    s.rum = 0.25f;
    s.storlek = 0.6f;
    s.rummorker = 0.5f;
    s.ackord = 1;
    s.tonart = 9;
    s.avfrost = false;
    s.frostlangd = 1;
    s.isbildning = 0.15f;
    s.slinga = 0.5f;
    s.ringSlot = 0;
    s.mix = 1.0f;
    s.outGain = 1.0f;
    return s;
}
