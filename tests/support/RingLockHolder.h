#pragma once

#include "tests/support/SharedRingFileReader.h"
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

/** Another process holding the shared ring's lock, as one does while it builds the ring. */
namespace ringlock
{
/** True while some process holds the ring's lock (we cannot take it without waiting). */
inline bool isHeldElsewhere()
{
    const auto path = ringreader::ringFile().getSiblingFile ("plomsan.ring.lock").getFullPathName();
    const auto fd = ::open (path.toRawUTF8(), O_RDWR);

    if (fd < 0)
        return false;

    const auto taken = ::flock (fd, LOCK_EX | LOCK_NB) == 0;
    ::close (fd);
    return ! taken;
}

/** A child process that takes the lock (creating the ring's folder first) and holds it until
    `release`, or for 5 s at most: an open that waited for the lock would come back only after
    that, with the lock free again. */
class Holder
{
public:
    Holder()
    {
        const auto folder = ringreader::ringFile().getParentDirectory();
        folder.createDirectory();
        const auto lockPath = folder.getChildFile ("plomsan.ring.lock").getFullPathName().toStdString();

        int locked[2];
        if (::pipe (released) != 0 || ::pipe (locked) != 0)
            return;

        pid = ::fork();

        if (pid == 0)
        {
            // Only calls that are safe in the child of a process with threads.
            ::close (released[1]);
            ::close (locked[0]);
            const auto fd = ::open (lockPath.c_str(), O_RDWR | O_CREAT, 0644);

            if (fd < 0 || ::flock (fd, LOCK_EX) != 0)
                ::_exit (2);

            [[maybe_unused]] const auto sent = ::write (locked[1], "L", 1);
            pollfd wait { released[0], POLLIN, 0 };
            ::poll (&wait, 1, 5000);
            ::_exit (0);
        }

        ::close (locked[1]);
        ::close (released[0]);
        char byte = 0;
        holding = pid > 0 && ::read (locked[0], &byte, 1) == 1;
        ::close (locked[0]);
    }

    ~Holder() { release(); }

    /** The child took the lock and holds it. */
    bool isHolding() const noexcept { return holding; }

    /** Lets go of the lock and waits for the child to end. */
    void release()
    {
        if (pid <= 0)
            return;

        ::close (released[1]);
        int status = 0;
        ::waitpid (pid, &status, 0);
        pid = -1;
        holding = false;
    }

private:
    int released[2] { -1, -1 };
    pid_t pid = -1;
    bool holding = false;

    Holder (const Holder&) = delete;
    Holder& operator= (const Holder&) = delete;
};
} // namespace ringlock
