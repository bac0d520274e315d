#include "processor/FeedJobs.h"
#include "processor/GlimboProcessor.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

// A block of the feed player reads its loop set from the first sample to the last, while the
// message thread may publish any number of new sets meanwhile (short loads finishing while the
// audio thread is preempted, an offline render with long blocks). No set may be freed under a
// block that still reads it.

#if defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define GLIMBO_TEST_WITH_ASAN 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
 #define GLIMBO_TEST_WITH_ASAN 1
#endif

namespace
{
#if GLIMBO_TEST_WITH_ASAN
/** AddressSanitizer reports any read of a freed set, so sets are really freed. */
constexpr bool reallyFree = true;
#else
/** Without AddressSanitizer a freed set is painted instead: its loops are overwritten with a
    value no loop holds and the memory is kept, so a block that reads it plays the paint. */
constexpr bool reallyFree = false;
#endif

constexpr float paint = 1000.0f;
constexpr int loopSamples = 64;
constexpr int blockSamples = 16384;
// Sets published while the blocks run: at least the first number, and on until the audio
// thread has played enough blocks (a loaded machine may hold either thread back), but no more
// than the second.
constexpr int fewestSets = 3000;
constexpr int mostSets = 30000;
constexpr int fewestBlocks = 200;

/** Counts the sets the library lets go of, and keeps the painted ones until the test ends. */
struct FreedSets
{
    std::mutex lock;
    std::vector<std::unique_ptr<glb::LoopSet>> painted;
    std::atomic<int> count { 0 };

    void take (glb::LoopSet* set)
    {
        ++count;

        if (reallyFree)
        {
            delete set;
            return;
        }

        for (auto& loop : set->loops)
        {
            std::fill (loop->left.begin(), loop->left.end(), paint);
            std::fill (loop->right.begin(), loop->right.end(), paint);
        }

        const std::lock_guard<std::mutex> guard (lock);
        painted.emplace_back (set);
    }
};

/** Two short loops of their own, so freeing the set frees its loops too. */
std::shared_ptr<glb::LoopSet> makeSet (FreedSets& freed)
{
    auto set = std::shared_ptr<glb::LoopSet> (new glb::LoopSet(), [&freed] (glb::LoopSet* s) { freed.take (s); });

    for (int i = 0; i < 2; ++i)
    {
        auto loop = std::make_shared<glb::Loop>();
        loop->left.assign ((size_t) loopSamples, 0.1f);
        loop->right.assign ((size_t) loopSamples, -0.1f);
        loop->bars = 1;
        set->loops.push_back (std::move (loop));
    }

    return set;
}
} // namespace

TEST (LoopSetLifetime, ManyPublicationsDuringOneBlockNeverFreeTheSetItPlays)
{
    FreedSets freed;
    int published = 0;

    {
        GlimboProcessor processor;
        processor.prepareToPlay (48000.0, blockSamples);
        processor.setParameterPlain ("matning", 1.0f);

        FeedParams params;
        params.mix = 1.0f;
        params.changeBars = 0;

        std::atomic<int> blocksPlayed { 0 };
        std::atomic<int> paintedBlocks { 0 };
        std::atomic<bool> allPublished { false };

        // The audio thread: long blocks back to back, as an offline render plays them.
        std::thread audio ([&]
        {
            std::vector<float> left ((size_t) blockSamples), right ((size_t) blockSamples);
            auto beat = 0.0;

            while (! allPublished.load())
            {
                std::fill (left.begin(), left.end(), 0.0f);
                std::fill (right.begin(), right.end(), 0.0f);
                processor.feedPlayer.process (params, 120.0, beat, true, left.data(), right.data(), blockSamples);
                beat += blockSamples * 120.0 / 60.0 / 48000.0;

                const auto loudest = std::max (*std::max_element (left.begin(), left.end()),
                                               *std::max_element (right.begin(), right.end()));
                if (loudest > 1.0f)
                    ++paintedBlocks;

                ++blocksPlayed;
            }
        });

        // The message thread: one short load after another arrives while the blocks run.
        while (blocksPlayed.load() == 0)
            std::this_thread::yield();

        for (; published < fewestSets || (blocksPlayed.load() < fewestBlocks && published < mostSets); ++published)
        {
            LoopSetPublisher { &processor, processor.aliveToken, makeSet (freed), { "/loops/a.wav", "/loops/b.wav" } }();
        }

        allPublished = true;
        audio.join();

        EXPECT_EQ (paintedBlocks.load(), 0) << "blocks that played a set freed under them, of " << blocksPlayed.load();

        // With no block running, the sets let go of are freed; the newest four stay.
        processor.clearFeed();
        EXPECT_EQ (freed.count.load(), published - 4);
    }

    EXPECT_EQ (freed.count.load(), published);
}
