#pragma once

#include "engine/SharedRingLayout.h"
#include "files/SharedRingMapping.h"
#include <juce_core/juce_core.h>
#include <cstdint>
#include <functional>
#include <memory>

/** The ring file's folder: the user's application-data folder / "Trolvik" / "Plomsan"
    (on Linux ~/.config/Trolvik/Plomsan). Not created here. An empty File when the
    application-data folder is unknown, so that nothing is ever made at a path built on an
    empty base. */
juce::File sharedRingFolder();

enum class SharedRingOpen
{
    mapped,          // the mapping is held
    lockedElsewhere, // another process holds the ring's lock (it may be building the ring)
    failed           // anything else: no folder, something other than a file in the ring's place, ...
};

/** Opens and maps the ring file into `ringFile` without ever waiting for another process,
    creating it when it is missing or of another size, and initialises every slot whose magic is
    not "SMLP". An object already held is kept as it is.

    A file of the right size is never truncated or rewritten, since other processes may have it
    mapped; a new file is built beside it and renamed into place, and only when the file-size
    limit lets it grow to the ring's size. A link, a folder or anything else that is not a
    regular file in the ring's place is left alone, and the ring stays off. Opens are serialised
    within this process and, through an flock on "plomsan.ring.lock" in the same folder, between
    processes: the ring is built once and mapped only once it is in place. When another process
    holds that lock the call returns lockedElsewhere at once. Build files left by a process that
    died while building are removed. Any thread but the audio thread. */
SharedRingOpen tryOpenSharedRing (std::unique_ptr<SharedRingMapping>& ringFile);

/** tryOpenSharedRing, true when the mapping is held. */
bool openSharedRing (std::unique_ptr<SharedRingMapping>& ringFile);

/** Off the host's thread: tries again every few milliseconds while another process holds the
    lock, until the ring is mapped (true), an open fails for another reason, or keepTrying
    (asked between tries) returns false. */
bool openSharedRingWhenFree (std::unique_ptr<SharedRingMapping>& ringFile, const std::function<bool()>& keepTrying);

/** Touches every page of one slot once, so that the audio thread's first writes into it do not
    fault. The contents are left as they are. Not on the audio thread. */
void touchSharedRingSlot (SharedRingMapping& ringFile, int slot) noexcept;
