// Which local process may talk to the listener.
//
// Webstarter appends its own native-client options (user name and password
// among them) to every launch request, so only the portal client may be
// served: a web page in the user's browser runs as the same user and
// reaches 127.0.0.1 too, and the port is easy to guess. The owner of the
// peer's end, the processes of the system and the program a process runs
// are looked up through functions that tests can replace.
//
// The system's connection table names the process that holds the peer's
// end. It names none for a connection whose peer has closed already (its row
// is gone, or left without an owner), and under Wine none for a Linux-side
// peer and none for a Wine process that has not yet used its socket since
// it connected (a send or a receive, or asking how many bytes wait, hands it
// the socket; reading a socket option does not).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <utility>
#include <vector>

#include "process_identity.h"
#include "unique_resource.h"

enum class OwnerFound {
    Yes,
    No,               // no row for the connection, or a row without an owner
    TableUnreadable,  // the connection table could not be read at all
};

struct PeerOwner {
    OwnerFound found = OwnerFound::No;
    DWORD processId = 0;  // when found
    PeerUser user = PeerUser::Unknown;
    FileIdentity program;  // the file the owner runs
    DWORD error = 0;       // with TableUnreadable: why
};

// peer: the remote end of the accepted connection; local: our end of it.
using PeerOwnerLookup = PeerOwner (*)(const sockaddr_in& peer, const sockaddr_in& local);

// The portal client that Webstarter started, as the listener knows it.
struct PortalClientRecord {
    DWORD processId = 0;   // 0: none was started, or its id is not known
    FileIdentity program;  // the file that "PortalClient" names
};

// How many parents are asked before a process counts as not started by the
// portal client.
constexpr int kParentChainLimit = 32;

// The processes of the system at one moment: each with the process that
// started it. One snapshot serves a whole parent chain, so that every step
// sees the same moment.
class ProcessSnapshot {
  public:
    struct Entry {
        DWORD processId;
        DWORD parentId;
    };
    // The creation time of a process as a FILETIME value; false when it
    // cannot be read.
    using CreationTimeLookup = bool (*)(DWORD processId, ULONGLONG& time);

    ProcessSnapshot() = default;
    ProcessSnapshot(std::vector<Entry> entries, CreationTimeLookup creationTime)
        : entries_(std::move(entries)), creationTime_(creationTime) {}

    // The system's processes now (CreateToolhelp32Snapshot); empty when the
    // snapshot cannot be taken.
    static ProcessSnapshot take();

    // The process that started processId, when it began before its child: a
    // parent id stays in the child's entry after the parent ended, and the id
    // can meanwhile belong to a newer process. 0 when there is none, it is
    // not older, or a creation time cannot be read.
    DWORD parentOf(DWORD processId) const;

    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
    CreationTimeLookup creationTime_ = nullptr;
};

enum class PeerDecision {
    Serve,
    RejectOtherUser,            // no portal client is known: another user's process
    RejectOutsidePortalClient,  // not the portal client, its descendants or its program
    RejectUnknownOwner,         // the portal client is known, the peer's owner is not
    RejectTableUnreadable,      // the portal client is known, the table cannot be read
};

// With a known portal client (processId not 0): serves that process and the
// processes it started (whatever account they run as), found through the
// snapshot, and a process of Webstarter's own user that runs the portal
// client's program (the same file): a single-instance portal client that is
// started again hands its arguments to the copy that runs already, which
// then connects. Anybody else is rejected, and so is a peer whose owner
// cannot be found. Without one (it was not started, or its id is not known):
// serves the processes of Webstarter's own user and rejects another user's
// process and a known process whose user cannot be read; a peer whose owner
// cannot be found is served.
PeerDecision decidePeer(const PeerOwner& owner, const PortalClientRecord& portalClient,
                        const ProcessSnapshot& processes);

// How the listener tells whom it serves.
struct PeerCheck {
    PeerOwnerLookup lookup;  // null: everybody is served
    ProcessSnapshot (*takeSnapshot)();
    PortalClientRecord portalClient;
};

// The decision for an accepted connection, with its owner as found. While
// the portal client is known, a peer whose owner the connection table does
// not name is looked up again for about a second: up to 20 times, 50 ms
// apart, and once more 50 ms after it sent its first bytes or closed.
PeerDecision checkConnection(SOCKET client, const PeerCheck& peerCheck, PeerOwner& owner);

// The system's answer: the connection row of the TCP table whose local end
// is the peer's address and port (GetExtendedTcpTable with
// TCP_TABLE_OWNER_PID_ALL), then the token user of that process
// compared with Webstarter's own and the file it runs.
PeerOwner lookupPeerOwner(const sockaddr_in& peer, const sockaddr_in& local);

// The processes of Webstarter's own user that run program, each held with
// SYNCHRONIZE so that its end can be waited for; at most maxCount.
using RunningCopiesLookup = std::vector<win32::UniqueHandle> (*)(const FileIdentity& program,
                                                                 size_t maxCount);
std::vector<win32::UniqueHandle> runningCopiesOf(const FileIdentity& program, size_t maxCount);
