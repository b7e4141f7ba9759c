// Which local process may talk to the listener.
//
// Webstarter appends its own native-client options (user name and password
// among them) to every launch request, so only the portal client it started
// may be served: a web page in the user's browser runs as the same user and
// reaches 127.0.0.1 too, and the port is easy to guess. The owner of the
// peer's end and the parents of processes are looked up through functions
// that tests can replace.
#pragma once

#include <winsock2.h>
#include <windows.h>

enum class PeerUser {
    Same,     // the owner runs as Webstarter's own user
    Other,    // it runs as another user
    Unknown,  // its user could not be read (process gone, access denied)
};

struct PeerOwner {
    DWORD processId = 0;  // 0: the owner is not known
    PeerUser user = PeerUser::Unknown;
};

// peer: the remote end of the accepted connection; local: our end of it.
using PeerOwnerLookup = PeerOwner (*)(const sockaddr_in& peer, const sockaddr_in& local);
// The process that started processId; 0 when it is not known.
using ParentProcessLookup = DWORD (*)(DWORD processId);

enum class PeerDecision {
    Serve,
    RejectOtherUser,            // no portal client is known: another user's process
    RejectOutsidePortalClient,  // neither the portal client nor a program it started
};

// How many parents are asked before a process counts as not started by the
// portal client.
constexpr int kParentChainLimit = 32;

// With a known portal client (portalClientProcessId not 0): serves that
// process and the processes it started, found through parentOf, and nobody
// else, whatever account they run as. Without one (it was not started, or
// its id is not known): serves the processes of Webstarter's own user, and
// rejects another user's process and a known process whose user cannot be
// read. When the owner is not known (process 0) the connection is served:
// the check cannot tell.
PeerDecision decidePeer(const PeerOwner& owner, DWORD portalClientProcessId,
                        ParentProcessLookup parentOf);

// The system's answer: the connection row of the TCP table whose local end
// is the peer's address and port (GetExtendedTcpTable with
// TCP_TABLE_OWNER_PID_CONNECTIONS), then the token user of that process
// compared with Webstarter's own. Wine reports process 0 for every row, so
// there every connection is served as before.
PeerOwner lookupPeerOwner(const sockaddr_in& peer, const sockaddr_in& local);

// The system's answer: the parent process id of the process snapshot, taken
// only when that process began before its child. A parent id stays in the
// child's record after the parent ended, and the id can meanwhile belong to
// another process; 0 when the times cannot be read.
DWORD parentProcessOf(DWORD processId);
