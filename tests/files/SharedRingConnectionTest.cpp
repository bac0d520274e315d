#include "files/SharedRing.h"
#include "files/SharedRingConnection.h"
#include "tests/support/RingLockHolder.h"
#include "tests/support/SharedRingFileReader.h"
#include <gtest/gtest.h>
#include <atomic>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <utility>

namespace
{
/** What the receiver was handed, and on which thread. */
struct Received
{
    std::atomic<int> calls { 0 };
    std::atomic<void*> ring { nullptr };
    std::atomic<bool> onAnotherThread { false };
    std::thread::id caller = std::this_thread::get_id();

    SharedRingConnection::Receiver receiver()
    {
        return [this] (void* r)
        {
            onAnotherThread.store (std::this_thread::get_id() != caller);
            ring.store (r);
            calls.fetch_add (1);
        };
    }
};

class SharedRingConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makerFolder = ringreader::ringFile().getParentDirectory().getParentDirectory();
        makerFolder.deleteRecursively();
    }

    void TearDown() override { makerFolder.deleteRecursively(); }

    juce::File makerFolder;
};
} // namespace

TEST_F (SharedRingConnectionTest, ConnectMapsTheRingAndHandsItOverOnce)
{
    Received received;
    SharedRingConnection connection (received.receiver());
    EXPECT_FALSE (connection.isConnected());
    EXPECT_EQ (connection.getRing(), nullptr);

    connection.connect();

    ASSERT_EQ (received.calls.load(), 1);
    EXPECT_FALSE (received.onAnotherThread.load()) << "mapped at once, on the thread that asked";
    EXPECT_TRUE (connection.isConnected());
    EXPECT_EQ (received.ring.load(), connection.getRing());

    const auto file = ringreader::ringFile();
    ASSERT_EQ (file.getSize(), ringreader::fileBytes);

    for (int slot = 0; slot < 4; ++slot)
    {
        EXPECT_EQ (ringreader::readHeader (file, slot).magic, "SMLP") << slot;
        EXPECT_EQ (ringreader::readHeader (file, slot).version, 1u) << slot;
    }

    // What is written into the ring handed over is in the file.
    double accumulator = 0.0;
    SharedRing::writeSample (received.ring.load(), 3, 0.25f, -0.75f, 1.0, accumulator);
    EXPECT_EQ (ringreader::readHeader (file, 3).framesWritten, 1u);
    EXPECT_EQ (ringreader::readFrames (file, 3, 0, 1)[0].right, -0.75f);

    // A later prepare keeps the ring as it is.
    connection.connect();
    EXPECT_EQ (received.calls.load(), 1);
}

TEST_F (SharedRingConnectionTest, AFailedOpenHandsNothingOverAndTheNextConnectTriesAgain)
{
    // A folder in the ring's place: the ring stays off, until it is gone.
    ASSERT_TRUE (ringreader::ringFile().createDirectory());

    Received received;
    SharedRingConnection connection (received.receiver());
    connection.connect();

    EXPECT_EQ (received.calls.load(), 0);
    EXPECT_FALSE (connection.isConnected());

    ASSERT_TRUE (ringreader::ringFile().deleteRecursively());
    connection.connect();

    EXPECT_EQ (received.calls.load(), 1);
    EXPECT_TRUE (connection.isConnected());
}

TEST_F (SharedRingConnectionTest, TheFirstWritesIntoTheRingHandedOverDoNotFault)
{
    Received received;
    SharedRingConnection connection (received.receiver());
    connection.connect();
    ASSERT_NE (received.ring.load(), nullptr);

    // Two seconds of frames spread over a hundred and more pages of the slot.
    const auto faultsWriting = [] (void* base)
    {
        double accumulator = 0.0;
        rusage before {}, after {};
        getrusage (RUSAGE_THREAD, &before);

        for (int i = 0; i < 96000; ++i)
            SharedRing::writeSample (base, 0, 0.1f, 0.1f, 1.0, accumulator);

        getrusage (RUSAGE_THREAD, &after);
        return std::make_pair (after.ru_minflt - before.ru_minflt, after.ru_majflt - before.ru_majflt);
    };

    // The same writes into memory whose pages are all present, touched as the connection touches
    // the ring's. That costs nothing in a plain build; the thread sanitizer faults in pages of its
    // own bookkeeping for memory written for the first time, which the ring's writes pay alike.
    const auto bytes = (size_t) SharedRing::slotSize;
    void* const present = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (present, MAP_FAILED);
    const auto pageSize = (size_t) sysconf (_SC_PAGESIZE);

    for (size_t offset = 0; offset < bytes; offset += pageSize)
        __atomic_fetch_add (reinterpret_cast<uint32_t*> (static_cast<char*> (present) + offset), 0u, __ATOMIC_RELAXED);

    const auto overhead = faultsWriting (present);
    ::munmap (present, bytes);

    const auto faults = faultsWriting (received.ring.load());

    EXPECT_LT (faults.first, overhead.first + 5) << overhead.first << " faults in memory already present";
    EXPECT_EQ (faults.second, 0);
}

TEST_F (SharedRingConnectionTest, ConnectNeverWaitsForAnotherProcessAndTheRingFollows)
{
    // Another process holds the ring's lock. The host's thread must not wait for it: connect
    // comes back while the lock is still held, and once the lock is free a thread of the
    // connection's own maps the ring and hands it over.
    ringlock::Holder other;
    ASSERT_TRUE (other.isHolding());

    Received received;
    SharedRingConnection connection (received.receiver());
    connection.connect();

    EXPECT_TRUE (ringlock::isHeldElsewhere()) << "connect came back only once the other process let go";
    EXPECT_EQ (received.calls.load(), 0);
    EXPECT_FALSE (connection.isConnected());

    connection.connect();     // a prepare while the retry waits starts no second one
    other.release();

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (received.calls.load() == 0 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (2);

    ASSERT_EQ (received.calls.load(), 1);
    EXPECT_TRUE (received.onAnotherThread.load());
    EXPECT_TRUE (connection.isConnected());
    EXPECT_EQ (received.ring.load(), connection.getRing());
    EXPECT_EQ (ringreader::readHeader (ringreader::ringFile(), 0).magic, "SMLP");

    connection.connect();
    EXPECT_EQ (received.calls.load(), 1);
}

TEST_F (SharedRingConnectionTest, AConnectionThatGoesStopsItsRetry)
{
    ringlock::Holder other;
    ASSERT_TRUE (other.isHolding());

    Received received;
    {
        SharedRingConnection connection (received.receiver());
        connection.connect();
    }

    EXPECT_TRUE (ringlock::isHeldElsewhere()) << "the retry was stopped, not waited out";
    other.release();
    juce::Thread::sleep (50);
    EXPECT_EQ (received.calls.load(), 0);
}
