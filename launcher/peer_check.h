// Which local process may talk to the listener.
//
// Webstarter appends its own native-client options (user name and password
// among them) to every launch request, so a connection from another user's
// process on a shared computer must not be served. The owner of the peer's
// end is looked up through a function that tests can replace.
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

enum class PeerDecision { Serve, Reject };

// Serves the portal client that Webstarter started (whatever account it runs
// as) and any process of Webstarter's own user; rejects another user's
// process and a known process whose user cannot be read. When the owner is
// not known (process 0) the connection is served: the check cannot tell.
PeerDecision decidePeer(const PeerOwner& owner, DWORD portalClientProcessId);

// The system's answer: the connection row of the TCP table whose local end
// is the peer's address and port (GetExtendedTcpTable with
// TCP_TABLE_OWNER_PID_CONNECTIONS), then the token user of that process
// compared with Webstarter's own. Wine reports process 0 for every row, so
// there every connection is served as before.
PeerOwner lookupPeerOwner(const sockaddr_in& peer, const sockaddr_in& local);
