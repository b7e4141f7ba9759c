/*
 * Tests a registry key wrapper, its reference-counted handle holder, the exceptions it raises and
 * the functions that turn error codes into text. The registry fixture keeps two routes to one
 * scratch key: the plain handle raw_ prepares and inspects values, while the wrapper under test
 * gets a handle of its own from Open, so a wrapper fault cannot hide behind itself. Expected error
 * texts are asked from Windows at run time. The last part runs a small FTP server on a second
 * thread, because WinINet only has a response text after a server has answered. winsock2.h has to
 * precede headers that pull in windows.h, whose older winsock.h would clash with it.
 */
#include <winsock2.h>

#include "registry_key.h"

#include <aclapi.h>
#include <wininet.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "test_support.h"

namespace {

using kaltClasses::Win32::CCountedRegKey;
using kaltClasses::Win32::CException;
using kaltClasses::Win32::CRegistryKey;
using kaltClasses::Win32::CWin32Exception;
using kaltClasses::Win32::FormatSystemMessage;
using kaltClasses::Win32::GetErrorText;
using kaltClasses::Win32::TReferenceCounted;

// What FormatMessageW itself says for a code: the expected texts come from
// the system at hand, not from literals (Wine words them differently).
std::wstring SystemText(DWORD code, HMODULE module = nullptr) {
    // Ignoring inserts keeps placeholders such as %1 as they are; no arguments are passed that
    // could fill them.
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // With both sources set, the module's message table is searched first and the system's only if
    // the code is not found there.
    if (module != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t buffer[1024];
    DWORD n = FormatMessageW(flags, module, code, 0, buffer, 1024, nullptr);
    // On failure n is 0, which gives an empty string, and the reason stays in GetLastError for the
    // caller.
    return std::wstring(buffer, n);
}

// A scratch key of this test process under HKCU, deleted with its tree.
class RegistryKeyTest : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's values.
        path_ = L"Software\\OrvexReceiverTests\\" + std::to_wstring(GetCurrentProcessId());
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &raw_, nullptr));
    }
    void TearDown() override {
        RegCloseKey(raw_);
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        // RegDeleteKeyW refuses a key that still has subkeys, so the shared parent survives while
        // another test process has its scratch key below it. The result is ignored for that
        // reason.
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OrvexReceiverTests");  // when empty
    }
    void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        // A fatal assertion returns from this helper only: the failure is recorded, but the
        // calling test carries on.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(raw_, name, 0, type, static_cast<const BYTE*>(data), size));
    }
    // The scratch key opened afresh with the given access, wrapped.
    CRegistryKey Open(REGSAM access) {
        HKEY key = nullptr;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The wrapper takes over the handle and closes it.
        EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, access, &key));
        return CRegistryKey(key);
    }
    bool RawExists(const wchar_t* name) {
        // With no output buffers the call only reports whether the name is there, and it does so
        // without going through the wrapper.
        return RegQueryValueExW(raw_, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

    std::wstring path_;
    HKEY raw_ = nullptr;
};

// Runs `operation`, which must raise CRegistryKey::Exception, and checks it.
template <class Operation>
void ExpectRegistryException(Operation operation, const wchar_t* context, DWORD code) {
    try {
        operation();
        // Reached only if the operation returns normally. An exception of an unrelated type is not
        // caught here, so it leaves the helper and googletest reports it.
        ADD_FAILURE() << "no exception";
    } catch (const CRegistryKey::Exception& e) {
        EXPECT_EQ(context, e.GetContext());
        EXPECT_EQ(code, e.GetErrorCode());
        EXPECT_EQ(SystemText(code), e.GetDescription());
        // Without this check, two empty strings would count as a match in the comparison above.
        EXPECT_FALSE(e.GetDescription().empty());
    }
}

TEST_F(RegistryKeyTest, ReadsBothDwordTypesAsStored) {
    const DWORD little = 0x11223344;
    // In memory this is 02 00 00 00, which a true big-endian reading would turn into 0x02000000.
    // The test expects plain 2 back, so the stored bytes are taken in host order.
    const DWORD big = 0x00000002;
    SetRaw(L"little", REG_DWORD, &little, 4);
    SetRaw(L"big", REG_DWORD_BIG_ENDIAN, &big, 4);
    CRegistryKey key = Open(KEY_READ);
    DWORD value = 0;
    EXPECT_TRUE(key.QueryValue(L"little", value));
    EXPECT_EQ(little, value);
    EXPECT_TRUE(key.QueryValue(L"big", value));
    EXPECT_EQ(big, value) << "no byte swap";
}

TEST_F(RegistryKeyTest, OtherValueTypesAreNotReadAndLeaveTheOutputAlone) {
    // Two wide characters with the terminator make four bytes, as many as the binary value below.
    // Both have the size of a DWORD, so only the type can make QueryValue turn them down.
    const wchar_t text[] = L"2";
    const unsigned char bytes[4] = {2, 0, 0, 0};
    SetRaw(L"sz", REG_SZ, text, sizeof text);
    SetRaw(L"binary", REG_BINARY, bytes, 4);
    CRegistryKey key = Open(KEY_READ);
    for (const wchar_t* name : {L"sz", L"binary"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        // The marker value shows whether a refused read wrote to the output. A type mismatch is
        // reported by returning false, not by an exception.
        DWORD value = 0xdeadbeef;
        EXPECT_TRUE(key.ValueExists(name));
        EXPECT_FALSE(key.QueryValue(name, value));
        EXPECT_EQ(0xdeadbeefu, value);
    }
}

TEST_F(RegistryKeyTest, ADwordOfTwoBytesRaisesWithCodeZero) {
    // The type is right but the data is two bytes instead of four. The read itself meets no
    // Windows error, so the exception carries code 0, and the output must stay untouched.
    const WORD shortValue = 2;
    SetRaw(L"short", REG_DWORD, &shortValue, 2);
    CRegistryKey key = Open(KEY_READ);
    DWORD value = 0xdeadbeef;
    ExpectRegistryException([&] { key.QueryValue(L"short", value); }, L"CRegistryKey::QueryValue()",
                            0);
    EXPECT_EQ(0xdeadbeefu, value);
}

TEST_F(RegistryKeyTest, AMissingValueRaisesFromQueryAndDoesNotExist) {
    CRegistryKey key = Open(KEY_READ);
    DWORD value = 0;
    EXPECT_FALSE(key.ValueExists(L"absent"));
    // A missing value raises, unlike one of another type, which gives false. Callers that expect
    // absence can ask ValueExists first.
    ExpectRegistryException([&] { key.QueryValue(L"absent", value); },
                            L"CRegistryKey::QueryValue()", ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryKeyTest, SetValueWritesDwordsOnly) {
    CRegistryKey key = Open(KEY_ALL_ACCESS);
    key.SetValue(L"LogType", 2, REG_DWORD);
    DWORD value = 0;
    EXPECT_TRUE(key.QueryValue(L"LogType", value));
    EXPECT_EQ(2u, value);
    // The refusal has the code ERROR_INVALID_FLAGS, and the check through raw_ afterwards shows
    // that it comes before anything is stored.
    ExpectRegistryException([&] { key.SetValue(L"text", 1, REG_SZ); }, L"CRegistryKey::SetValue()",
                            ERROR_INVALID_FLAGS);
    EXPECT_FALSE(RawExists(L"text")) << "nothing is written for a refused type";
}

TEST_F(RegistryKeyTest, AKeyOpenedForReadingRefusesWrites) {
    CRegistryKey key = Open(KEY_READ);
    // KEY_READ does not include the right to set values, so Windows denies the write and its code
    // reaches the exception.
    ExpectRegistryException([&] { key.SetValue(L"DocumentAction", 1, REG_DWORD); },
                            L"CRegistryKey::SetValue()", ERROR_ACCESS_DENIED);
    EXPECT_FALSE(RawExists(L"DocumentAction"));
}

TEST_F(RegistryKeyTest, CreateOrOpenKeyReportsItsDisposition) {
    CRegistryKey parent = Open(KEY_ALL_ACCESS);
    DWORD disposition = 0;
    {
        // The inner block closes this handle before the key is opened again, so the 7 read back
        // below comes through a separate handle and proves that both calls reached the same key.
        CRegistryKey child =
            parent.CreateOrOpenKey(L"child", &disposition, L"", 0, KEY_ALL_ACCESS, nullptr);
        EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
        child.SetValue(L"v", 7, REG_DWORD);
    }
    CRegistryKey again = parent.CreateOrOpenKey(L"child", &disposition, L"", 0, KEY_READ, nullptr);
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    DWORD value = 0;
    EXPECT_TRUE(again.QueryValue(L"v", value));
    EXPECT_EQ(7u, value);
    // No disposition asked for.
    CRegistryKey third = parent.CreateOrOpenKey(L"child", nullptr, L"", 0, KEY_READ, nullptr);
    // Passing null for the disposition is allowed; the caller then just gets the key.
    EXPECT_NE(nullptr, third.GetHandle());
}

TEST_F(RegistryKeyTest, CreateOrOpenKeyRaisesWhenFullAccessIsDenied) {
    // A key whose security grants everyone reading only.
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The P protects the list from inherited entries, which could otherwise bring back the full
    // access that this test needs to be missing.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"D:P(A;;KR;;;WD)", SDDL_REVISION_1, &sd, nullptr));
    HKEY locked = nullptr;
    // The key is created with full access first, because changing its security needs a handle with
    // the right to do so. The restriction then applies to later opens.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(raw_, L"locked", 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &locked, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegSetKeySecurity(locked, DACL_SECURITY_INFORMATION, sd));
    RegCloseKey(locked);
    // The conversion function allocates the descriptor, and LocalFree is the matching release.
    LocalFree(sd);

    CRegistryKey parent = Open(KEY_ALL_ACCESS);
    ExpectRegistryException(
        [&] { parent.CreateOrOpenKey(L"locked", nullptr, L"", 0, KEY_ALL_ACCESS, nullptr); },
        L"CRegistryKey::CreateOrOpenKey()", ERROR_ACCESS_DENIED);
    // The same call with reading access succeeds, so the failure above is due to the access asked
    // for and not to the key or its name.
    CRegistryKey reading = parent.CreateOrOpenKey(L"locked", nullptr, L"", 0, KEY_READ, nullptr);
    EXPECT_NE(nullptr, reading.GetHandle());
}

TEST_F(RegistryKeyTest, ExceptionsAreCaughtAsEachOfTheirClasses) {
    CRegistryKey key = Open(KEY_READ);
    DWORD value = 0;
    // Two separate calls, because one raised exception is handled by a single handler. If a class
    // did not match, the exception would escape and fail the test.
    try {
        key.QueryValue(L"absent", value);
    } catch (const CWin32Exception& e) {
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), e.GetErrorCode());
    }
    try {
        key.QueryValue(L"absent", value);
    } catch (const CException& e) {
        EXPECT_EQ(L"CRegistryKey::QueryValue()", e.GetContext());
    }
}

TEST_F(RegistryKeyTest, TheHandleIsClosedWithTheKeyObject) {
    HKEY handle = nullptr;
    {
        CRegistryKey key = Open(KEY_READ);
        // A bare copy of the handle value, kept to probe it after its owner is gone. It must not
        // be closed here.
        handle = key.GetHandle();
        CRegistryKey moved = std::move(key);
        // The move has to empty the source; otherwise both objects would close the same handle at
        // the end of the block.
        EXPECT_EQ(nullptr, key.GetHandle());
        EXPECT_EQ(handle, moved.GetHandle());
    }
    DWORD values = 0;
    // Querying a closed handle fails with ERROR_INVALID_HANDLE, which is how the test sees that
    // the close took place.
    EXPECT_EQ(ERROR_INVALID_HANDLE,
              RegQueryInfoKeyW(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &values, nullptr, nullptr, nullptr, nullptr));
}

// A counted resource that records its destruction and may fail in it.
struct Probe {
    // The counters live outside the counted object, since it no longer exists when they are
    // checked. One counts DestroyResource calls, the other destructor runs.
    int destroyed = 0;
    int deleted = 0;
};
class CountedProbe : public TReferenceCounted<Probe*, CountedProbe> {
  public:
    CountedProbe(Probe* probe, bool failInDestroy)
        : TReferenceCounted(probe), fail_(failInDestroy) {}
    ~CountedProbe() override { ++resource_->deleted; }
    void DestroyResource() override {
        ++resource_->destroyed;
        // A thrown int belongs to no exception class, so Release has to stop everything, not just
        // the usual types.
        if (fail_) throw 42;
    }

  private:
    bool fail_;
};

TEST(ReferenceCounted, DestroysOnceWithTheLastReference) {
    for (bool failInDestroy : {false, true}) {
        SCOPED_TRACE(failInDestroy ? "DestroyResource raises" : "DestroyResource succeeds");
        Probe probe;
        CountedProbe* first = new CountedProbe(&probe, failInDestroy);
        EXPECT_EQ(1, first->GetCount());
        // The count goes from 1 to 2 here. Copying the pointer on the next line adds nothing by
        // itself, so each extra pointer needs its own AddRef.
        first->AddRef();
        CountedProbe* second = first;
        CountedProbe::Release(first);
        // Release takes the pointer by reference and clears it. The count is back to 1, so the
        // resource must still be alive.
        EXPECT_EQ(nullptr, first);
        EXPECT_EQ(0, probe.destroyed);
        // The last reference destroys the resource and then the object. Even when DestroyResource
        // raises, nothing may escape, the object must still be deleted and the pointer cleared.
        EXPECT_NO_THROW(CountedProbe::Release(second));
        EXPECT_EQ(nullptr, second);
        EXPECT_EQ(1, probe.destroyed);
        EXPECT_EQ(1, probe.deleted);
        CountedProbe::Release(second);  // an empty pointer is left alone
        EXPECT_EQ(1, probe.deleted);
    }
}

TEST(RegistryKeyHolder, NewHolderStartsWithOneReference) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key));
    CCountedRegKey* holder = CRegistryKey::NewCCountedRegKey(key, true);
    EXPECT_EQ(1, holder->GetCount());
    EXPECT_EQ(key, holder->Get());
    // The holder owns the handle by now, so the last release closes it and the test makes no
    // RegCloseKey call of its own.
    CCountedRegKey::Release(holder);
    EXPECT_EQ(ERROR_INVALID_HANDLE,
              RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr));
}

TEST(ErrorTexts, ComeFromTheSystemNetmsgOrWinInet) {
    EXPECT_EQ(SystemText(ERROR_ACCESS_DENIED), FormatSystemMessage(ERROR_ACCESS_DENIED));
    EXPECT_EQ(SystemText(ERROR_ACCESS_DENIED), GetErrorText(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(GetErrorText(ERROR_ACCESS_DENIED).empty());
    EXPECT_EQ(SystemText(ERROR_SHARING_VIOLATION), GetErrorText(ERROR_SHARING_VIOLATION));

    // The system has no text for 2102; the netmsg.dll beside the program has.
    HMODULE netmsg = LoadLibraryExW(L"netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, netmsg) << "netmsg.dll belongs beside the test program";
    // The text is copied into a string before the library is unloaded.
    const std::wstring fromNetmsg = SystemText(2102, netmsg);
    FreeLibrary(netmsg);
    // Guards the comparison below against matching an empty expectation.
    ASSERT_FALSE(fromNetmsg.empty());
    EXPECT_EQ(fromNetmsg, GetErrorText(2102));

    // No server has answered in this process: WinINet has no response text.
    EXPECT_EQ(L"", GetErrorText(12003));
}

TEST(ErrorTexts, AnUnknownCodeFallsBackToTheTextOfTheFailure) {
    // Bit 29 is set, which Windows reserves for application-defined codes, so the system has no
    // message for it.
    const DWORD unknown = 0x2000BEEF;
    ASSERT_EQ(L"", SystemText(unknown));
    // Reads the error left by the failed FormatMessageW call in the line above; another API call
    // in between could replace it.
    ASSERT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());
    const std::wstring notFound = SystemText(ERROR_MR_MID_NOT_FOUND);
    // When no text is found, the result describes the failed lookup itself and is not empty.
    EXPECT_EQ(notFound, FormatSystemMessage(unknown));
    EXPECT_EQ(notFound, GetErrorText(unknown));
    EXPECT_FALSE(notFound.empty());
}

}  // namespace

namespace {

// A one-shot FTP server on the loopback address that refuses the login with
// a text of its own, so that WinINet holds a last server response.
class RefusingFtpServer {
  public:
    static constexpr const char* kRefusal = "530 The stand-in server refuses this login.";

    RefusingFtpServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Listening starts before the constructor returns, so a client can connect even if the
        // thread has not reached accept yet.
        listen(listener_, 1);
        int size = sizeof address;
        // The port was left at 0 when binding, so the system chose a free one. It is read back
        // here for the client to use.
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        // Started last, since Serve uses the listener at once.
        thread_ = std::thread([this] { Serve(); });
    }
    ~RefusingFtpServer() {
        // Closing the listener first ends an accept that is still waiting, so Serve returns and
        // the join cannot hang when no client ever came. Destroying a thread that was not joined
        // would terminate the program.
        closesocket(listener_);
        thread_.join();
    }
    INTERNET_PORT port() const { return port_; }

  private:
    void Serve() {
        SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        const std::string greeting = "220 stand-in ready\r\n";
        send(client, greeting.data(), static_cast<int>(greeting.size()), 0);
        char buffer[512];
        recv(client, buffer, sizeof buffer, 0);  // USER ...
        const std::string refusal = std::string(kRefusal) + "\r\n";
        send(client, refusal.data(), static_cast<int>(refusal.size()), 0);
        // Keeps the connection open while the client reads the refusal, instead of closing
        // straight after sending it.
        recv(client, buffer, sizeof buffer, 0);  // until the client closes
        closesocket(client);
    }

    // First in, last out: Winsock outlives the socket and the thread.
    orvex_test::WinsockUser winsock_;
    SOCKET listener_ = INVALID_SOCKET;
    INTERNET_PORT port_ = 0;
    std::thread thread_;
};

TEST(ErrorTexts, WinInetTextIsTheLastServerResponse) {
    RefusingFtpServer server;
    // Direct access bypasses any configured proxy, which could not reach this loopback server.
    HINTERNET internet =
        InternetOpenW(L"receiver_tests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(nullptr, internet);
    // For FTP the login happens inside this call, so the 530 reply shows up as a null handle.
    HINTERNET ftp = InternetConnectW(internet, L"127.0.0.1", server.port(), nullptr, nullptr,
                                     INTERNET_SERVICE_FTP, 0, 0);
    EXPECT_EQ(nullptr, ftp) << "the login was refused";
    if (ftp != nullptr) InternetCloseHandle(ftp);

    // What WinINet itself reports as the last response of this thread.
    DWORD error = 0;
    wchar_t expected[1024] = {};
    // The length goes in as the buffer's size in characters and comes back as the length of the
    // text.
    DWORD length = 1024;
    ASSERT_TRUE(InternetGetLastResponseInfoW(&error, expected, &length));
    // Makes sure the expected text really is the server's refusal, so that the comparison below
    // cannot pass on two empty strings.
    ASSERT_NE(std::wstring::npos, std::wstring(expected).find(L"stand-in server refuses"))
        << orvex_test::Narrow(expected);
    EXPECT_EQ(std::wstring(expected), GetErrorText(ERROR_INTERNET_EXTENDED_ERROR));
    InternetCloseHandle(internet);
}

}  // namespace
