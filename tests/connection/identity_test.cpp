/*
 * Checks the two descriptions a machine gives of itself: a hardware id taken from its network
 * adapters and a display name for its Windows version. Both are split into a pure part, tested
 * here with made-up adapters and version data, and a call that asks the real system, for which
 * only the form of the answer can be checked. Adapters are scored and the lowest score supplies
 * the id. The display name is an edition followed by optional service pack and bitness parts.
 */
#include "identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orvex::AdapterAddress;

std::string Text(const UTL_String& s) { return s.getLength() == 0 ? "" : s.getNarrow(); }

// Bytes that are not given stay zero and those past the eighth are dropped. The length is stored
// as passed, so a test can make it disagree with the bytes.
AdapterAddress Adapter(std::vector<uint8_t> bytes, uint32_t length) {
    AdapterAddress a = {};
    for (size_t i = 0; i < bytes.size() && i < 8; ++i) a.bytes[i] = bytes[i];
    a.length = length;
    return a;
}

// The score counts the zero digits in the hex form of the address, over its stated length but at
// most 8 bytes, with 10 more for the virtual machine address. For 00 1A 2B 3C 4D 5E that is 2. The
// bytes 1 to 8 with length 200 give one zero each, so 8.
TEST(HardwareId, ScoresAndChoice) {
    const AdapterAddress vm = Adapter({0x00, 0x50, 0x56, 0x12, 0x34, 0x56}, 6);
    const AdapterAddress real = Adapter({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 6);
    const AdapterAddress zero = Adapter({0, 0, 0, 0, 0, 0}, 6);
    const AdapterAddress eightBytes = Adapter({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x00, 0x00}, 8);
    const AdapterAddress noAddress = Adapter({0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 0);
    const AdapterAddress lowerHex = Adapter({0xab, 0xcd, 0xef, 0x12, 0x34, 0x56}, 6);

    EXPECT_EQ(orvex::AdapterScore(vm), 10 + 3);  // 00 and the 0 of 50
    EXPECT_EQ(orvex::AdapterScore(real), 2);
    EXPECT_EQ(orvex::AdapterScore(zero), 12);
    EXPECT_EQ(orvex::AdapterScore(eightBytes), 4);
    EXPECT_EQ(orvex::AdapterScore(Adapter({1, 2, 3, 4, 5, 6, 7, 8}, 200)),
              8);  // clamped to 8 bytes

    // A stated length of 0 rules an adapter out even if its bytes are set. Otherwise the id is the
    // first six bytes, whatever the length says. The answer "0" means no usable adapter and
    // differs from twelve zeros, which is a real, all-zero address.
    const struct {
        const char* name;
        std::vector<AdapterAddress> adapters;
        const char* expected;
    } cases[] = {
        {"no adapters", {}, "0"},
        {"no adapter with an address", {noAddress}, "0"},
        {"virtual machine adapter loses", {vm, real}, "001A2B3C4D5E"},
        {"lower score wins whatever the order", {real, vm}, "001A2B3C4D5E"},
        {"ties keep the earlier adapter",
         {Adapter({0x10, 0x22, 0x33, 0x44, 0x55, 0x66}, 6),
          Adapter({0x01, 0x22, 0x33, 0x44, 0x55, 0x66}, 6)},
         "102233445566"},
        {"all-zero address still counts", {zero}, "000000000000"},
        {"eight-byte address gives its first six bytes", {eightBytes}, "112233445566"},
        {"stated length 2 still gives six bytes",
         {Adapter({0x11, 0x22, 0x00, 0x00, 0x00, 0x00}, 2)},
         "112200000000"},
        {"upper-case hex", {lowerHex}, "ABCDEF123456"},
        {"skipped adapter does not hide the next", {noAddress, vm}, "005056123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Text(orvex::ChooseHardwareId(c.adapters)), c.expected);
    }
}

// A machine may have no adapter with an address, so "0" is accepted too.
TEST(HardwareId, RealMachineGivesTwelveHexDigitsOrZero) {
    std::string id = Text(orvex::GetHardwareId());
    if (id != "0") {
        ASSERT_EQ(id.size(), 12u);
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
    }
    EXPECT_EQ(Text(orvex::GetHardwareId()), id);  // same on every call
}

// Gives a 32-bit workstation without service pack or R2 mark; tests then change just the fields
// they are about.
orvex::OsVersionData Version(DWORD major, DWORD minor, BYTE type = VER_NT_WORKSTATION) {
    orvex::OsVersionData d = {};
    d.platformId = VER_PLATFORM_WIN32_NT;
    d.major = major;
    d.minor = minor;
    d.productType = type;
    d.processorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    return d;
}

// Version numbers are shared between client and server systems, so the product type decides, and a
// domain controller counts as a server. For 5.2 the processor matters too: a workstation is XP
// Professional on AMD64 but Server 2003 on x86. Versions outside the table, such as 5.0 and 10.0,
// give plain "Windows".
TEST(OsName, EditionTable) {
    orvex::OsVersionData consumer = Version(4, 10);
    // The platform is what makes this a consumer system.
    consumer.platformId = VER_PLATFORM_WIN32_WINDOWS;
    orvex::OsVersionData xp64 = Version(5, 2);
    xp64.processorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    orvex::OsVersionData server2003 = Version(5, 2, VER_NT_SERVER);
    server2003.processorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    orvex::OsVersionData server2003R2 = server2003;
    server2003R2.serverR2 = 1;
    orvex::OsVersionData x86Workstation52 = Version(5, 2);
    const struct {
        orvex::OsVersionData data;
        const char* expected;
    } cases[] = {
        {consumer, "Unknown Consumer Windows"},
        {Version(5, 1), "Windows XP"},
        {xp64, "Windows XP Professional"},
        {server2003, "Windows Server 2003"},
        {x86Workstation52, "Windows Server 2003"},
        {server2003R2, "Windows Server 2003 R2"},
        {Version(6, 0), "Windows Vista"},
        {Version(6, 0, VER_NT_SERVER), "Windows Server 2008"},
        {Version(6, 0, VER_NT_DOMAIN_CONTROLLER), "Windows Server 2008"},
        {Version(6, 1), "Windows 7"},
        {Version(6, 1, VER_NT_SERVER), "Windows Server 2008 R2"},
        {Version(6, 2), "Windows 8"},
        {Version(6, 2, VER_NT_SERVER), "Windows Server 2012"},
        {Version(6, 3), "Windows 8.1"},
        {Version(6, 3, VER_NT_SERVER), "Windows Server 2012 R2"},
        {Version(5, 0), "Windows"},
        {Version(10, 0), "Windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_STREQ(orvex::OsEdition(c.data), c.expected);
    }
}

TEST(OsName, ServicePackAndBitness) {
    orvex::OsVersionData d = Version(6, 1);
    // The same data is changed step by step, so each expectation builds on the assignments before
    // it.
    d.servicePackMajor = 1;
    d.wow64Known = true;
    d.wow64 = TRUE;
    EXPECT_EQ(Text(orvex::OsDisplayName(d)), "Windows 7 SP1 x64");
    // Service pack 0 drops the whole SP part rather than printing SP0.
    d.servicePackMajor = 0;
    d.wow64 = FALSE;
    EXPECT_EQ(Text(orvex::OsDisplayName(d)), "Windows 7 x86");
    d.wow64 = 2;  // only exactly TRUE means 64-bit
    EXPECT_EQ(Text(orvex::OsDisplayName(d)), "Windows 7 x86");
    // wow64 still holds 2 here, but it is not looked at when it is not known, and the name then
    // ends without a bitness.
    d.wow64Known = false;
    d.servicePackMajor = 12;
    EXPECT_EQ(Text(orvex::OsDisplayName(d)), "Windows 7 SP12");
    orvex::OsVersionData ten = Version(10, 0);
    ten.wow64Known = true;
    ten.wow64 = TRUE;
    // An edition that is not recognised still gets its bitness.
    EXPECT_EQ(Text(orvex::OsDisplayName(ten)), "Windows x64");
}

TEST(OsName, ThisSystem) {
    // Wine reports Windows 7 SP1; a 32-bit test in a 64-bit prefix is not
    // under WOW64 there. Whatever it is, the parts line up.
    std::string name = Text(orvex::GetOsDisplayName());
    EXPECT_TRUE(name.rfind("Windows", 0) == 0) << name;
    // The size is tested first because substr throws when its start lies past the end, which
    // size() - 4 would for a shorter name.
    EXPECT_TRUE(name.size() > 4 &&
                (name.substr(name.size() - 4) == " x86" || name.substr(name.size() - 4) == " x64"))
        << name;
}

}  // namespace
