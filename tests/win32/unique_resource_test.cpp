#include "unique_resource.h"

#include <gtest/gtest.h>

#include <utility>

#include "test_support.h"
#include "unique_socket.h"

namespace {

bool IsOpenHandle(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}

HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(UniqueHandle, ClosesWhatItHoldsOnEveryWayOut) {
    HANDLE first = NewEvent();
    HANDLE second = NewEvent();
    {
        win32::UniqueHandle holder(first);
        holder.reset(second);
        EXPECT_FALSE(IsOpenHandle(first)) << "reset closes the handle held before";
        EXPECT_TRUE(IsOpenHandle(second));
    }
    EXPECT_FALSE(IsOpenHandle(second)) << "destruction closes the handle held";

    HANDLE given = NewEvent();
    {
        win32::UniqueHandle holder(given);
        EXPECT_EQ(given, holder.release());
        EXPECT_FALSE(holder);
    }
    EXPECT_TRUE(IsOpenHandle(given)) << "a released handle stays open";
    CloseHandle(given);
}

TEST(UniqueHandle, NullAndInvalidHandleValueAreBothEmpty) {
    const struct {
        const char* name;
        HANDLE value;
    } cases[] = {{"null", nullptr}, {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        win32::UniqueHandle holder(c.value);
        EXPECT_FALSE(holder);
        EXPECT_EQ(c.value, holder.get());
        SetLastError(0xdeadbeef);
        holder.reset();
        EXPECT_EQ(0xdeadbeefu, GetLastError()) << "nothing was closed";
    }
}

TEST(UniqueHandle, MovesOwnership) {
    HANDLE event = NewEvent();
    win32::UniqueHandle from(event);
    win32::UniqueHandle to(std::move(from));
    EXPECT_FALSE(from);
    EXPECT_EQ(event, to.get());
    win32::UniqueHandle other(NewEvent());
    HANDLE replaced = other.get();
    other = std::move(to);
    EXPECT_FALSE(IsOpenHandle(replaced)) << "the assigned-to holder closes what it held";
    EXPECT_EQ(event, other.get());
    EXPECT_TRUE(IsOpenHandle(event));
}

TEST(UniqueHandle, OutClosesWhatIsHeldFirst) {
    HANDLE old = NewEvent();
    win32::UniqueHandle holder(old);
    HANDLE* slot = holder.out();
    EXPECT_FALSE(IsOpenHandle(old));
    EXPECT_EQ(nullptr, *slot);
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), slot,
                                0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(holder);
}

// A failed call's error must survive the close on the way out of it.
TEST(UniqueResource, ClosingKeepsTheLastError) {
    {
        win32::UniqueHandle handle(NewEvent());
        SetLastError(ERROR_FILE_NOT_FOUND);
        handle.reset();
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
    }
    {
        HKEY opened = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &opened));
        win32::UniqueRegKey key(opened);
        SetLastError(ERROR_ACCESS_DENIED);
        key.reset();
        EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
        EXPECT_EQ(ERROR_INVALID_HANDLE,
                  RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr))
            << "the key is closed";
    }
    {
        orvex_test::WinsockUser winsock;
        SOCKET raw = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(INVALID_SOCKET, raw);
        win32::UniqueSocket s(raw);
        SetLastError(ERROR_SHARING_VIOLATION);
        s.reset();
        EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
        int type = 0;
        int size = sizeof type;
        EXPECT_EQ(SOCKET_ERROR,
                  getsockopt(raw, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size))
            << "the socket is closed";
    }
}

TEST(SelectedObject, PutsThePreviousObjectBackAndWindowDCGivesTheContextBack) {
    win32::WindowDC dc(GetDesktopWindow());
    ASSERT_TRUE(dc);
    HGDIOBJ before = GetCurrentObject(dc.get(), OBJ_FONT);
    win32::UniqueGdiObject font(
        CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
    ASSERT_TRUE(font);
    {
        win32::SelectedObject selected(dc.get(), font.get());
        EXPECT_EQ(font.get(), GetCurrentObject(dc.get(), OBJ_FONT));
    }
    EXPECT_EQ(before, GetCurrentObject(dc.get(), OBJ_FONT));
    {
        win32::SelectedObject none(dc.get(), nullptr);
        EXPECT_EQ(before, GetCurrentObject(dc.get(), OBJ_FONT)) << "nothing selected for null";
    }
}

TEST(LastError, CallWithLastErrorReadsTheErrorOfTheCallItself) {
    DWORD error = 0;
    HANDLE opened = win32::CallWithLastError(error, [] {
        return CreateFileW(L"Z:\\no such folder\\no such file", GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    });
    SetLastError(0);
    EXPECT_EQ(INVALID_HANDLE_VALUE, opened);
    EXPECT_TRUE(error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) << error;
    {
        SetLastError(ERROR_BAD_FORMAT);
        win32::LastErrorKeeper keep;
        SetLastError(0);
    }
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_FORMAT), GetLastError());
}

}  // namespace
