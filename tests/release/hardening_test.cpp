// What the Windows loader reads from the headers of the three programs: a
// 32-bit GUI image that can be moved (ASLR), whose data pages never execute
// (DEP) and that needs no compatibility shims on a session host; and, from
// the symbols of the built (unstripped) files, that the stack protector is
// linked in where the build has it. Then what the protector does: every
// module of the build seeds its guard without the CryptoAPI, before the
// first constructor, and an overrun ends the process in the failure handler.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "overrun_probe.h"
#include "release_programs.h"
#include "test_support.h"

namespace orvex_release {
// Test names and failure messages name the program.
void PrintTo(const Program& program, std::ostream* out) {
    *out << orvex_test::Narrow(program.file);
}
}  // namespace orvex_release

namespace {

using orvex_release::kPrograms;
using orvex_release::Program;

// The headers of a PE file read as bytes, with every offset checked against
// the file's size.
class PeFile {
  public:
    explicit PeFile(const std::wstring& path) : bytes_(orvex_test::ReadFileBytes(path)) {
        const auto* dos = At<IMAGE_DOS_HEADER>(0);
        if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
        const auto* nt = At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
        if (nt == nullptr || nt->Signature != IMAGE_NT_SIGNATURE) return;
        nt_ = nt;
    }
    // Null when the file is not a PE image.
    const IMAGE_NT_HEADERS32* headers() const { return nt_; }

    // Whether the COFF symbol table names this symbol (exactly).
    bool HasSymbol(const char* name) const {
        const IMAGE_FILE_HEADER& file = nt_->FileHeader;
        const size_t table = file.PointerToSymbolTable;
        const size_t strings = table + size_t{file.NumberOfSymbols} * IMAGE_SIZEOF_SYMBOL;
        for (DWORD i = 0; table != 0 && i < file.NumberOfSymbols; ++i) {
            const auto* symbol = At<IMAGE_SYMBOL>(table + size_t{i} * IMAGE_SIZEOF_SYMBOL);
            if (symbol == nullptr) return false;
            std::string text;
            if (symbol->N.Name.Short != 0) {
                text.assign(reinterpret_cast<const char*>(symbol->N.ShortName),
                            strnlen(reinterpret_cast<const char*>(symbol->N.ShortName), 8));
            } else {
                const size_t at = strings + symbol->N.Name.Long;
                if (at >= bytes_.size()) return false;
                text.assign(bytes_.c_str() + at, strnlen(bytes_.c_str() + at, bytes_.size() - at));
            }
            if (text == name) return true;
            i += symbol->NumberOfAuxSymbols;
        }
        return false;
    }

    // What the import directory names, as "library!function" (the library
    // in lower case, "#n" for a function imported by ordinal); empty when
    // the directory cannot be read.
    std::vector<std::string> Imports() const {
        std::vector<std::string> imports;
        const IMAGE_DATA_DIRECTORY& directory =
            nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (DWORD at = directory.VirtualAddress; directory.Size != 0;
             at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto* entry = AtRva<IMAGE_IMPORT_DESCRIPTOR>(at);
            if (entry == nullptr || entry->Name == 0) break;
            std::string library = StringAtRva(entry->Name);
            std::transform(library.begin(), library.end(), library.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
            DWORD thunks =
                entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
            for (const IMAGE_THUNK_DATA32* thunk = AtRva<IMAGE_THUNK_DATA32>(thunks);
                 thunk != nullptr && thunk->u1.AddressOfData != 0;
                 thunks += sizeof(IMAGE_THUNK_DATA32), thunk = AtRva<IMAGE_THUNK_DATA32>(thunks)) {
                const DWORD data = thunk->u1.AddressOfData;
                imports.push_back(library + "!" +
                                  (IMAGE_SNAP_BY_ORDINAL32(data)
                                       ? "#" + std::to_string(IMAGE_ORDINAL32(data))
                                       : StringAtRva(data + offsetof(IMAGE_IMPORT_BY_NAME, Name))));
            }
        }
        return imports;
    }

  private:
    template <typename T>
    const T* At(size_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return nullptr;
        return reinterpret_cast<const T*>(bytes_.data() + offset);
    }

    // The file offset of an address relative to the image; 0 when no
    // section holds it.
    size_t FileOffset(DWORD rva) const {
        const size_t table =
            reinterpret_cast<const char*>(IMAGE_FIRST_SECTION(nt_)) - bytes_.data();
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
            const auto* section =
                At<IMAGE_SECTION_HEADER>(table + i * sizeof(IMAGE_SECTION_HEADER));
            if (section == nullptr) return 0;
            const DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva - section->VirtualAddress < size) {
                return section->PointerToRawData + (rva - section->VirtualAddress);
            }
        }
        return 0;
    }
    template <typename T>
    const T* AtRva(DWORD rva) const {
        const size_t offset = FileOffset(rva);
        return offset == 0 ? nullptr : At<T>(offset);
    }
    std::string StringAtRva(DWORD rva) const {
        const size_t at = FileOffset(rva);
        if (at == 0 || at >= bytes_.size()) return std::string();
        return std::string(bytes_.c_str() + at, strnlen(bytes_.c_str() + at, bytes_.size() - at));
    }

    std::string bytes_;
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
};

class ShippedProgram : public testing::TestWithParam<Program> {};

TEST_P(ShippedProgram, IsA32BitGuiImage) {
    PeFile pe(orvex_test::BinPath(GetParam().file));
    ASSERT_NE(pe.headers(), nullptr);
    EXPECT_EQ(pe.headers()->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(pe.headers()->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(pe.headers()->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// High-entropy ASLR is for 64-bit images; a 32-bit one is moved within its
// 2 GB with DYNAMIC_BASE alone.
TEST_P(ShippedProgram, CarriesAslrDepAndTerminalServerAwareness) {
    PeFile pe(orvex_test::BinPath(GetParam().file));
    ASSERT_NE(pe.headers(), nullptr);
    const WORD flags = pe.headers()->OptionalHeader.DllCharacteristics;
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE) << std::hex << flags;
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_NX_COMPAT) << std::hex << flags;
    EXPECT_TRUE(flags & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE) << std::hex << flags;
}

// DYNAMIC_BASE means nothing without the relocations that let the loader
// move the image; some linkers drop them from programs.
TEST_P(ShippedProgram, KeepsTheRelocationsThatAslrNeeds) {
    PeFile pe(orvex_test::BinPath(GetParam().file));
    ASSERT_NE(pe.headers(), nullptr);
    EXPECT_FALSE(pe.headers()->FileHeader.Characteristics & IMAGE_FILE_RELOCS_STRIPPED);
    const IMAGE_DATA_DIRECTORY& relocations =
        pe.headers()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_BASERELOC];
    EXPECT_GT(relocations.Size, 0u);
}

TEST_P(ShippedProgram, HasTheStackProtectorLinkedIn) {
#if ORVEX_STACK_PROTECTOR
    PeFile pe(orvex_test::BinPath(GetParam().file));
    ASSERT_NE(pe.headers(), nullptr);
    EXPECT_TRUE(pe.HasSymbol("___stack_chk_fail"));
    EXPECT_TRUE(pe.HasSymbol("___stack_chk_guard"));
    EXPECT_TRUE(pe.HasSymbol("___chk_fail"));
#else
    GTEST_SKIP() << "built without the stack protector (ORVEX_HARDENING=OFF, or a toolchain "
                    "that cannot link it statically)";
#endif
}

INSTANTIATE_TEST_SUITE_P(Release, ShippedProgram, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return orvex_test::Narrow(info.param.internalName);
                         });

// The CryptoAPI loads a cryptographic provider (and bcrypt.dll and
// crypt32.dll) into the process; RtlGenRandom (advapi32's
// SystemFunction036) needs none.
bool LoadsACryptoProvider(const std::string& import) {
    static const char* const kLibraries[] = {"bcrypt.dll!", "crypt32.dll!", "cryptsp.dll!",
                                             "ncrypt.dll!", "rsaenh.dll!"};
    for (const char* library : kLibraries) {
        if (import.compare(0, std::strlen(library), library) == 0) return true;
    }
    return import.compare(0, std::strlen("advapi32.dll!Crypt"), "advapi32.dll!Crypt") == 0;
}

// Every program and DLL of the build: the shipped programs, the test
// programs and the stand-ins.
TEST(EveryBuiltModule, ImportsNothingThatLoadsACryptoProvider) {
    std::vector<std::wstring> names;
    for (const wchar_t* pattern : {L"*.exe", L"*.dll"}) {
        WIN32_FIND_DATAW found;
        win32::UniqueFindHandle find(FindFirstFileW(orvex_test::BinPath(pattern).c_str(), &found));
        if (!find) continue;
        do {
            names.push_back(found.cFileName);
        } while (FindNextFileW(find.get(), &found));
    }
    for (const Program& program : kPrograms) {
        EXPECT_NE(std::find(names.begin(), names.end(), program.file), names.end())
            << orvex_test::Narrow(program.file);
    }
    for (const std::wstring& name : names) {
        PeFile pe(orvex_test::BinPath(name));
        ASSERT_NE(pe.headers(), nullptr) << orvex_test::Narrow(name);
        std::string crypto;
        for (const std::string& import : pe.Imports()) {
            if (LoadsACryptoProvider(import)) crypto += " " + import;
        }
        EXPECT_EQ(crypto, "") << orvex_test::Narrow(name);
    }
}

std::wstring Probe(const std::wstring& arguments) {
    return orvex_test::QuoteArg(orvex_test::BinPath(L"overrun_probe.exe")) + L" " + arguments;
}

struct OverrunCase {
    const char* name;
    const wchar_t* mode;
    bool needsProtector;
    bool needsCheckedCopies;
    DWORD exitCode;
};

void PrintTo(const OverrunCase& c, std::ostream* out) { *out << c.name; }

class Overrun : public testing::TestWithParam<OverrunCase> {};

// The first row shows that the probe's overrun does reach the return
// address; the others, that the protector stops the same overrun first.
TEST_P(Overrun, EndsWhereExpected) {
    const OverrunCase& c = GetParam();
    if ((c.needsProtector && !ORVEX_STACK_PROTECTOR) ||
        (c.needsCheckedCopies && !ORVEX_FORTIFY_SOURCE)) {
        GTEST_SKIP() << "built without it (ORVEX_HARDENING=OFF)";
    }
    const DWORD exitCode = orvex_test::RunAndWait(Probe(c.mode));
    EXPECT_EQ(exitCode, c.exitCode) << std::hex << "exit code 0x" << exitCode;
}

const OverrunCase kOverrunCases[] = {
    {"UncheckedFunctionReturnsToTheOverwrittenAddress", L"unchecked", false, false,
     overrun_probe::kReturnAddressTaken},
    {"CheckedCopyEndsInTheFailureHandler", L"copy", true, true, overrun_probe::kStackBufferOverrun},
    {"CheckedFunctionEndsInTheFailureHandler", L"checked", true, false,
     overrun_probe::kStackBufferOverrun},
};

INSTANTIATE_TEST_SUITE_P(Probe, Overrun, testing::ValuesIn(kOverrunCases),
                         [](const testing::TestParamInfo<OverrunCase>& info) {
                             return std::string(info.param.name);
                         });

// The guard as the probe's constructor saw it and as its main sees it: set
// before the first constructor ran, and new at each start.
TEST(StackGuard, IsSeededBeforeTheFirstConstructorAndAnewEachStart) {
#if ORVEX_STACK_PROTECTOR
    orvex_test::TempDir dir;
    std::string seen[2];
    for (int run = 0; run < 2; ++run) {
        const std::wstring file = dir / (L"guard" + std::to_wstring(run) + L".txt");
        ASSERT_EQ(orvex_test::RunAndWait(Probe(L"guard " + orvex_test::QuoteArg(file))), 0u);
        char atConstructor[32] = {}, atMain[32] = {};
        const std::string text = orvex_test::ReadFileBytes(file);
        ASSERT_EQ(std::sscanf(text.c_str(), "%31s %31s", atConstructor, atMain), 2) << text;
        EXPECT_STREQ(atConstructor, atMain);
        seen[run] = atMain;
    }
    EXPECT_NE(seen[0], seen[1]);
#else
    GTEST_SKIP() << "built without the stack protector (ORVEX_HARDENING=OFF)";
#endif
}

}  // namespace
