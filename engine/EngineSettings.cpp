/*
 * Builds the default settings record: zeroed first, then handed to convertDefaults with every
 * index below numEngineParameters.
 */
#include "engine/EngineSettings.h"
#include "engine/ParameterConversion.h"

EngineSettings defaultEngineSettings() noexcept
{
    // Value-initialised, so any field convertDefaults leaves unwritten stays zero or false.
    EngineSettings s {};
    glb::convertDefaults (s, std::make_index_sequence<numEngineParameters>());
    return s;
}
