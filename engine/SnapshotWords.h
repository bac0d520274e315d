#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace glb
{
/** A 32-bit word that may alias any record, for the word-wise copies below. */
typedef std::uint32_t SnapshotWord __attribute__ ((__may_alias__));

/** Whether a record can be copied word by word: plain bytes, a whole number of aligned words. */
template <typename Record>
constexpr bool copiesAsWords = std::is_trivially_copyable<Record>::value
                               && sizeof (Record) % sizeof (SnapshotWord) == 0
                               && alignof (Record) >= alignof (SnapshotWord);

/** A record published under a sequence counter is read while it may be being written; the
    counter tells the reader afterwards whether to keep its copy. Both sides therefore copy it
    word by word with relaxed atomic stores and loads, so the crossing is never a data race and
    costs no more than a plain copy. Never locks or allocates: safe on the audio thread. */
template <typename Record>
void storeWords (Record& shared, const Record& value) noexcept
{
    static_assert (copiesAsWords<Record>, "the record is copied as whole words");

    auto* const to = reinterpret_cast<SnapshotWord*> (&shared);
    const auto* const from = reinterpret_cast<const SnapshotWord*> (&value);

    for (std::size_t i = 0; i < sizeof (Record) / sizeof (SnapshotWord); ++i)
        __atomic_store_n (to + i, from[i], __ATOMIC_RELAXED);
}

/** The reading side of `storeWords`. */
template <typename Record>
void loadWords (const Record& shared, Record& copy) noexcept
{
    static_assert (copiesAsWords<Record>, "the record is copied as whole words");

    const auto* const from = reinterpret_cast<const SnapshotWord*> (&shared);
    auto* const to = reinterpret_cast<SnapshotWord*> (&copy);

    for (std::size_t i = 0; i < sizeof (Record) / sizeof (SnapshotWord); ++i)
        to[i] = __atomic_load_n (from + i, __ATOMIC_RELAXED);
}
} // namespace glb
