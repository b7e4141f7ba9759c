#include "peer_check.h"

#include <iphlpapi.h>
#include <tlhelp32.h>

#include <vector>

#include "unique_resource.h"

PeerDecision decidePeer(const PeerOwner& owner, DWORD portalClientProcessId,
                        ParentProcessLookup parentOf) {
    if (owner.processId == 0) return PeerDecision::Serve;
    if (portalClientProcessId == 0) {
        return owner.user == PeerUser::Same ? PeerDecision::Serve : PeerDecision::RejectOtherUser;
    }
    DWORD process = owner.processId;
    for (int step = 0; step <= kParentChainLimit && process != 0; ++step) {
        if (process == portalClientProcessId) return PeerDecision::Serve;
        process = parentOf != nullptr ? parentOf(process) : 0;
    }
    return PeerDecision::RejectOutsidePortalClient;
}

namespace {

// The TOKEN_USER of a process, in a buffer that keeps its SID alive; empty
// when it cannot be read.
std::vector<BYTE> processTokenUser(HANDLE process) {
    win32::UniqueHandle token;
    if (!OpenProcessToken(process, TOKEN_QUERY, token.out())) return {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    return buffer;
}

PeerUser userOfProcess(DWORD processId) {
    // PROCESS_QUERY_LIMITED_INFORMATION also opens elevated processes of our
    // own user; PROCESS_QUERY_INFORMATION is the fallback before Vista.
    HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (opened == nullptr) opened = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    win32::UniqueHandle process(opened);
    if (process.get() == nullptr) return PeerUser::Unknown;
    std::vector<BYTE> theirs = processTokenUser(process.get());
    std::vector<BYTE> ours = processTokenUser(GetCurrentProcess());
    if (theirs.empty() || ours.empty()) return PeerUser::Unknown;
    PSID theirSid = reinterpret_cast<TOKEN_USER*>(theirs.data())->User.Sid;
    PSID ourSid = reinterpret_cast<TOKEN_USER*>(ours.data())->User.Sid;
    return EqualSid(theirSid, ourSid) ? PeerUser::Same : PeerUser::Other;
}

// iphlpapi is loaded when the first connection comes, not with the program:
// a native-client start never needs it. Null when it cannot be loaded.
using GetExtendedTcpTableFunction = DWORD(WINAPI*)(void*, DWORD*, BOOL, ULONG, TCP_TABLE_CLASS,
                                                   ULONG);
GetExtendedTcpTableFunction tcpTableFunction() {
    static GetExtendedTcpTableFunction function = nullptr;
    if (function == nullptr) {
        HMODULE module = LoadLibraryA("iphlpapi.dll");
        if (module == nullptr) return nullptr;
        function = reinterpret_cast<GetExtendedTcpTableFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetExtendedTcpTable")));
    }
    return function;
}

}  // namespace

PeerOwner lookupPeerOwner(const sockaddr_in& peer, const sockaddr_in& local) {
    PeerOwner owner;
    GetExtendedTcpTableFunction getExtendedTcpTable = tcpTableFunction();
    if (getExtendedTcpTable == nullptr) return owner;
    std::vector<BYTE> table;
    DWORD size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    // The table can grow between the size query and the read.
    for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        table.resize(size > 0 ? size : sizeof(MIB_TCPTABLE_OWNER_PID));
        size = static_cast<DWORD>(table.size());
        status = getExtendedTcpTable(table.data(), &size, FALSE, AF_INET,
                                     TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (status != NO_ERROR) return owner;
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = rows->table[i];
        // Addresses and ports are in network order on both sides; the port
        // sits in the low 16 bits of the row's DWORD.
        if (row.dwLocalAddr == peer.sin_addr.s_addr &&
            static_cast<u_short>(row.dwLocalPort) == peer.sin_port &&
            row.dwRemoteAddr == local.sin_addr.s_addr &&
            static_cast<u_short>(row.dwRemotePort) == local.sin_port) {
            owner.processId = row.dwOwningPid;
            break;
        }
    }
    if (owner.processId != 0) owner.user = userOfProcess(owner.processId);
    return owner;
}

namespace {

// The creation time of a process; false when it cannot be read.
bool processCreationTime(DWORD processId, ULONGLONG& time) {
    win32::UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    FILETIME created, exited, kernel, user;
    if (process.get() == nullptr ||
        !GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
        return false;
    }
    time = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return true;
}

}  // namespace

DWORD parentProcessOf(DWORD processId) {
    win32::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == processId) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    if (parent == 0 || parent == processId) return 0;
    ULONGLONG parentStarted = 0;
    ULONGLONG childStarted = 0;
    if (!processCreationTime(parent, parentStarted) ||
        !processCreationTime(processId, childStarted) || parentStarted > childStarted) {
        return 0;
    }
    return parent;
}
