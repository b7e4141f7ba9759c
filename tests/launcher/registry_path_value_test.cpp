// A value that names a path, as Webstarter reads "HostConfig" for the
// portal client's -config: REG_EXPAND_SZ expanded, anything else as stored.
// The values live in a key of this test's own, so that no other test's
// registry values are touched.
#include "registry_value.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "test_support.h"

namespace {

using orvex_test::ScopedEnv;

class RegistryPathValue : public ::testing::Test {
  protected:
    const std::string key_ =
        "SOFTWARE\\Orvex Tests\\registry_path_value-" + std::to_string(GetCurrentProcessId());

    void TearDown() override {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvex Tests");
    }
    void Set(const std::string& text, DWORD type) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "HostConfig", 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
};

TEST_F(RegistryPathValue, ExpandSzIsExpandedAndHeldToTheBuffer) {
    const std::string dir = "C:\\ProgramData\\Orvex Test";
    ScopedEnv set(L"ORVEX_TEST_DATA", orvex_test::Widen(dir).c_str());
    ScopedEnv unset(L"ORVEX_TEST_UNSET", nullptr);
    const std::string fits(259 - dir.size() - 1, 'p');  // 259 bytes once expanded
    const struct {
        const char* name;
        std::string stored;
        DWORD type;
        RegistryRead read;
        std::string text;
    } cases[] = {
        {"REG_EXPAND_SZ", "%ORVEX_TEST_DATA%\\host.xml", REG_EXPAND_SZ, RegistryRead::Ok,
         dir + "\\host.xml"},
        {"REG_SZ stays as stored", "%ORVEX_TEST_DATA%\\host.xml", REG_SZ, RegistryRead::Ok,
         "%ORVEX_TEST_DATA%\\host.xml"},
        {"a variable that is not set stays", "%ORVEX_TEST_UNSET%\\host.xml", REG_EXPAND_SZ,
         RegistryRead::Ok, "%ORVEX_TEST_UNSET%\\host.xml"},
        {"259 bytes once expanded", "%ORVEX_TEST_DATA%\\" + fits, REG_EXPAND_SZ, RegistryRead::Ok,
         dir + "\\" + fits},
        {"260 bytes once expanded", "%ORVEX_TEST_DATA%\\" + fits + "q", REG_EXPAND_SZ,
         RegistryRead::ValueMissing, "untouched"},
        {"empty", "", REG_EXPAND_SZ, RegistryRead::ValueMissing, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Set(c.stored, c.type);
        std::string text = "untouched";
        EXPECT_EQ(readServerPathValue(key_.c_str(), "HostConfig", text), c.read);
        EXPECT_EQ(text, c.text);
    }
    // The other values are read as they are stored, whatever their type.
    Set("%ORVEX_TEST_DATA%\\host.xml", REG_EXPAND_SZ);
    std::string text;
    EXPECT_EQ(readServerValue(key_.c_str(), "HostConfig", text), RegistryRead::Ok);
    EXPECT_EQ(text, "%ORVEX_TEST_DATA%\\host.xml");
}

}  // namespace
