// Move-only holders of Win32 resources, one kind per closing function: the
// closing function is part of the holder's type, so a key can never be given
// to CloseHandle or a handle to RegCloseKey.
#pragma once

#include <windows.h>

#include <utility>

#include "last_error.h"

namespace win32 {

// Traits: `Value` is the resource type, `Empty()` the value that holds
// nothing, `IsEmpty(v)` says whether v needs closing and `Close(v)` closes it.
template <typename Traits>
class UniqueResource {
  public:
    using Value = typename Traits::Value;

    UniqueResource() = default;
    explicit UniqueResource(Value value) : value_(value) {}
    ~UniqueResource() { reset(); }
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    Value get() const { return value_; }
    explicit operator bool() const { return !Traits::IsEmpty(value_); }

    // Gives the resource up without closing it.
    Value release() {
        Value value = value_;
        value_ = Traits::Empty();
        return value;
    }
    // Closes what is held (the last error stays as it was) and takes value.
    void reset(Value value = Traits::Empty()) {
        if (!Traits::IsEmpty(value_)) {
            LastErrorKeeper keep;
            Traits::Close(value_);
        }
        value_ = value;
    }
    // For a call that returns the resource through a pointer: closes what is
    // held first.
    Value* out() {
        reset();
        return &value_;
    }

  private:
    Value value_ = Traits::Empty();
};

// A kernel handle. Null and INVALID_HANDLE_VALUE both mean none, so that one
// holder takes what CreateFileW and OpenProcess return alike.
struct KernelHandleTraits {
    using Value = HANDLE;
    static Value Empty() { return nullptr; }
    static bool IsEmpty(Value h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
    static void Close(Value h) { CloseHandle(h); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

// A search started with FindFirstFileW (INVALID_HANDLE_VALUE is none).
struct FindHandleTraits {
    using Value = HANDLE;
    static Value Empty() { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(Value h) { return h == INVALID_HANDLE_VALUE || h == nullptr; }
    static void Close(Value h) { FindClose(h); }
};
using UniqueFindHandle = UniqueResource<FindHandleTraits>;

// A registry key opened or created by the program. The predefined roots
// (HKEY_LOCAL_MACHINE and the like) are never held.
struct RegistryKeyTraits {
    using Value = HKEY;
    static Value Empty() { return nullptr; }
    static bool IsEmpty(Value k) { return k == nullptr; }
    static void Close(Value k) { RegCloseKey(k); }
};
using UniqueRegKey = UniqueResource<RegistryKeyTraits>;

// A module loaded with LoadLibrary.
struct LoadedModuleTraits {
    using Value = HMODULE;
    static Value Empty() { return nullptr; }
    static bool IsEmpty(Value m) { return m == nullptr; }
    static void Close(Value m) { FreeLibrary(m); }
};
using UniqueModule = UniqueResource<LoadedModuleTraits>;

// A GDI object the program made (a font, a brush); it must not be selected
// into a device context when it goes (see SelectedObject).
struct GdiObjectTraits {
    using Value = HGDIOBJ;
    static Value Empty() { return nullptr; }
    static bool IsEmpty(Value o) { return o == nullptr; }
    static void Close(Value o) { DeleteObject(o); }
};
using UniqueGdiObject = UniqueResource<GdiObjectTraits>;

// A window's device context from GetDC, given back with ReleaseDC.
class WindowDC {
  public:
    explicit WindowDC(HWND window)
        : window_(window), dc_(window != nullptr ? GetDC(window) : nullptr) {}
    ~WindowDC() {
        if (dc_ != nullptr) {
            LastErrorKeeper keep;
            ReleaseDC(window_, dc_);
        }
    }
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

  private:
    HWND window_;
    HDC dc_;
};

// An object selected into a device context for a scope; the previous one is
// selected again when the scope ends, on every path.
class SelectedObject {
  public:
    SelectedObject(HDC dc, HGDIOBJ object)
        : dc_(dc),
          previous_(dc != nullptr && object != nullptr ? SelectObject(dc, object) : nullptr) {}
    ~SelectedObject() {
        if (previous_ != nullptr && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

}  // namespace win32
