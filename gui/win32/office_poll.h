#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace pelunar::win32 {

// Looks at the office folder's files that the window follows (the lists, the office's
// intended rates, the follower's state), once a second from the window's timer:
// whether any of them was made, replaced, written or removed since the last look, by
// its size and time of last writing. Polling needs no thread and no handle that a
// folder on a network share may refuse; a second is soon enough for a cashier. What
// changed, and what the window does about it, is the presenter's.
class OfficePoll {
public:
    // `folder` is the office folder as the system's file functions take it.
    explicit OfficePoll(std::string folder);

    // True when a file looks different from the last look (the first look counts as
    // the start-up load's).
    bool changed();

private:
    struct Stamp {
        bool exists = false;
        FILETIME written{};
        ULONGLONG size = 0;
        bool operator==(const Stamp& other) const;
    };
    std::vector<Stamp> look() const;

    std::string folder_;
    std::vector<Stamp> last_;
};

} // namespace pelunar::win32
