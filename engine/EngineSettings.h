#pragma once

/** The 32 per-block parameter values in engine units, copied from the parameter tree at the
    start of every non-empty block (audio thread only). A plain record: the processor's
    constructor writes the parameter defaults into it. */
struct EngineSettings
{
    float glimbo;
    int dna;
    float svang;
    float mangd;
    float stoka;
    float kanslighet;
    float band;
    float tonhojd;
    float tid;
    float filter;
    int frasBars;
    float kast;
    int kasttid;
    float aterkoppling;
    float kastmorker;
    bool throwClass[5];   // indexed by hit class: KLICK, TICK, RÖST, TON, BRUS
    float rum;
    float storlek;
    float rummorker;
    int ackord;
    int tonart;
    bool avfrost;
    int frostlangd;
    float isbildning;
    float slinga;
    int ringSlot;         // 0..3, slot of the shared ring file
    float mix;
    float outGain;        // linear
};

/** The parameter defaults in engine units. */
EngineSettings defaultEngineSettings() noexcept;
