// What the Windows loader reads from the headers of the three programs: a
// 32-bit GUI image that can be moved (ASLR), whose data pages never execute
// (DEP) and that needs no compatibility shims on a session host; and, from
// the symbols of the built (unstripped) files, that the stack protector is
// linked in where the build has it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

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

  private:
    template <typename T>
    const T* At(size_t offset) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return nullptr;
        return reinterpret_cast<const T*>(bytes_.data() + offset);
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
#else
    GTEST_SKIP() << "this toolchain cannot link the stack protector statically";
#endif
}

INSTANTIATE_TEST_SUITE_P(Release, ShippedProgram, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return orvex_test::Narrow(info.param.internalName);
                         });

}  // namespace
