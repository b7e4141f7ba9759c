// The receiver's small registry class library: a key object that shares its
// open handle through a reference-counted holder, exceptions that carry the
// failing operation and the system's text for a Win32 error code, and the
// error texts shown in the receiver's message boxes. Only the two DWORD value
// types are supported.
#pragma once

#include <windows.h>

#include <string>

namespace kaltClasses {
namespace Win32 {

// A resource shared by reference count. Created with count 1; Release drops
// one reference and, at 0, destroys the resource and deletes the holder.
template <class T, class Derived>
class TReferenceCounted {
  public:
    virtual void DestroyResource() = 0;
    virtual ~TReferenceCounted() {}

    T Get() const { return resource_; }
    LONG GetCount() const { return count_; }
    void AddRef() { InterlockedIncrement(&count_); }

    // Drops one reference of `holder` and empties the pointer. An exception
    // from DestroyResource is swallowed: releasing never fails.
    static void Release(Derived*& holder) {
        Derived* h = holder;
        holder = nullptr;
        if (h == nullptr) return;
        if (InterlockedDecrement(&h->count_) == 0) {
            try {
                h->DestroyResource();
            } catch (...) {
            }
            delete h;
        }
    }

  protected:
    explicit TReferenceCounted(T resource) : resource_(resource), count_(1) {}
    TReferenceCounted(const TReferenceCounted&) = delete;
    TReferenceCounted& operator=(const TReferenceCounted&) = delete;

    T resource_;
    volatile LONG count_;
};

// An open registry handle, closed with RegCloseKey with its last reference.
class CCountedRegKey : public TReferenceCounted<HKEY, CCountedRegKey> {
  public:
    explicit CCountedRegKey(HKEY key) : TReferenceCounted(key) {}
    void DestroyResource() override { RegCloseKey(resource_); }
};

class CException {
  public:
    CException(const std::wstring& context, const std::wstring& description)
        : context_(context), description_(description) {}
    virtual ~CException() {}
    // The name of the failing operation.
    virtual std::wstring GetContext() const { return context_; }
    // The system's message for the failure.
    virtual std::wstring GetDescription() const { return description_; }

  private:
    std::wstring context_;
    std::wstring description_;
};

class CWin32Exception : public CException {
  public:
    // The description is FormatSystemMessage(code).
    CWin32Exception(const std::wstring& context, DWORD code);
    DWORD GetErrorCode() const { return code_; }

  private:
    DWORD code_;
};

// The holder of an open key. Moving hands the holder over; copying is not
// offered (the receiver never shares a key).
class CRegistryKey {
  public:
    // Raised by every operation when Windows reports an error.
    class Exception : public CWin32Exception {
      public:
        Exception(const std::wstring& context, DWORD code) : CWin32Exception(context, code) {}
    };

    // Takes ownership of `key` (a predefined root included): it is closed
    // when this object goes. Raises Exception when the holder cannot be made
    // (the key is closed then).
    explicit CRegistryKey(HKEY key);
    ~CRegistryKey();
    CRegistryKey(CRegistryKey&& other) noexcept : holder_(other.holder_) {
        other.holder_ = nullptr;
    }
    CRegistryKey& operator=(CRegistryKey&& other) noexcept;
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // A new holder with count 1. When it cannot be allocated: closes `key`
    // when asked, then raises Exception with ERROR_NOT_ENOUGH_MEMORY.
    static CCountedRegKey* NewCCountedRegKey(HKEY key, bool closeOnFailure);

    // RegCreateKeyExW under this key; the arguments go through unchanged and
    // `disposition` may be null. Raises Exception with the result on failure.
    CRegistryKey CreateOrOpenKey(const wchar_t* subkey, DWORD* disposition, const wchar_t* keyClass,
                                 DWORD options, REGSAM access, SECURITY_ATTRIBUTES* security) const;
    // True when the value can be queried.
    bool ValueExists(const wchar_t* name) const;
    // Reads a REG_DWORD or REG_DWORD_BIG_ENDIAN value as stored (no byte
    // swap). False, with `value` untouched, for a value of another type.
    // Raises Exception when the query fails, and with code 0 when a DWORD
    // value is not 4 bytes long.
    bool QueryValue(const wchar_t* name, DWORD& value) const;
    // Writes a REG_DWORD or REG_DWORD_BIG_ENDIAN value. Any other type raises
    // Exception with ERROR_INVALID_FLAGS before anything is written.
    void SetValue(const wchar_t* name, DWORD value, DWORD type);

    HKEY GetHandle() const { return holder_ != nullptr ? holder_->Get() : nullptr; }

  private:
    explicit CRegistryKey(CCountedRegKey* holder) : holder_(holder) {}
    CCountedRegKey* holder_;
};

// The system's message for `code` (FormatMessageW from the system table, no
// inserts). When that fails, the message of the error the failure left, one
// level deep; otherwise empty. Never raises.
std::wstring FormatSystemMessage(DWORD code);

// The text shown for a failed file operation: network codes 2100 to 2999 from
// netmsg.dll (then the system), 12003 from WinINet's last server response,
// every other code from the system. Falls back once, like FormatSystemMessage.
std::wstring GetErrorText(DWORD code);

}  // namespace Win32
}  // namespace kaltClasses
