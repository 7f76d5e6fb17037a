/*
 * Checks a registry-like store that keeps keys as directories and string values as files with a
 * .value suffix under one root. The store tests write through the store, or lay raw bytes at the
 * path ValueFile gives, then read the text back with ReadRegistryText and look at the directory
 * tree itself. Another group sets environment variables and checks which root the store picks; its
 * fixture puts the environment back afterwards, since the whole process shares it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "disk/inventory_store.h"
#include "tests/support/image_tools.h"

namespace salvora::testing {
namespace {

namespace fs = std::filesystem;

struct InventoryStoreTest : ::testing::Test {
    TempDir dir;
    // Members are built in order and destroyed in reverse, so the temporary directory exists
    // before the store and outlives it.
    InventoryStore store{dir / "registry"};
};

TEST_F(InventoryStoreTest, StringsRoundTripWithTheirZeroByte) {
    ASSERT_TRUE(store.CreateKey("QELM\\Tarn\\Size"));
    ASSERT_TRUE(store.SetString("QELM\\Tarn\\Size", "Disk1", "1048576"));
    EXPECT_EQ(ReadRegistryText(store, "QELM\\Tarn\\Size", "Disk1"), "1048576");
    EXPECT_EQ(ReadFileBytes(dir / "registry/QELM/Tarn/Size/Disk1.value").size(), 8u);
    // A value and a subkey of the same name live side by side.
    ASSERT_TRUE(store.SetString("QELM", "Tarn", "/opt/salvora"));
    EXPECT_EQ(ReadRegistryText(store, "QELM", "Tarn"), "/opt/salvora");
    EXPECT_TRUE(store.OpenKey("QELM\\Tarn", KeyAccess::Full));
    // Overwriting leaves no temporary file behind.
    ASSERT_TRUE(store.SetString("QELM\\Tarn\\Size", "Disk1", "7"));
    EXPECT_EQ(ReadRegistryText(store, "QELM\\Tarn\\Size", "Disk1"), "7");
    int files = 0;
    for (auto& e : fs::directory_iterator(dir / "registry/QELM/Tarn/Size")) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST_F(InventoryStoreTest, ReadingKeepsTheTwoHundredSixtyByteRule) {
    ASSERT_TRUE(store.CreateKey("K"));
    // 259 characters plus the zero byte make exactly 260 bytes, the longest value that is read
    // back whole.
    const std::string fits(259, 'a');
    ASSERT_TRUE(store.SetString("K", "fits", fits));
    EXPECT_EQ(ReadRegistryText(store, "K", "fits"), fits);
    ASSERT_TRUE(store.SetString("K", "long", std::string(260, 'b')));  // 261 bytes with its zero
    // The write succeeds, but the read gives no text at all rather than the first 259 characters.
    EXPECT_EQ(ReadRegistryText(store, "K", "long"), "");
    // A value written without its zero byte ends with the value, never past it.
    WriteFileBytes(store.ValueFile("K", "bare"), std::vector<std::uint8_t>(260, 'c'));
    EXPECT_EQ(ReadRegistryText(store, "K", "bare"), std::string(260, 'c'));
    // Text after an inner zero byte is not part of the string.
    WriteFileBytes(store.ValueFile("K", "inner"), {'a', 'b', 0, 'c', 0});
    EXPECT_EQ(ReadRegistryText(store, "K", "inner"), "ab");
    EXPECT_EQ(ReadRegistryText(store, "K", "missing"), "");
    EXPECT_EQ(ReadRegistryText(store, "Nowhere", "fits"), "");
}

TEST_F(InventoryStoreTest, KeysAreDeletedOnlyWithoutSubkeysAndNeverCreatedByASet) {
    // With the key missing, the set fails and leaves not even a parent directory behind.
    EXPECT_FALSE(store.SetString("QELM\\Tarn", "Disk0", "Disk0"));
    EXPECT_FALSE(fs::exists(dir / "registry/QELM"));
    // Creating the deepest key creates its parents too, so the next set on QELM\Tarn finds its
    // key.
    ASSERT_TRUE(store.CreateKey("QELM\\Tarn\\Model"));
    ASSERT_TRUE(store.SetString("QELM\\Tarn", "Disk0", "Disk0"));
    EXPECT_FALSE(store.DeleteKey("QELM\\Tarn"));
    EXPECT_EQ(ReadRegistryText(store, "QELM\\Tarn", "Disk0"), "Disk0");
    EXPECT_TRUE(store.DeleteKey("QELM\\Tarn\\Model"));
    // Disk0 is still stored here: values do not hold a key back from deletion, subkeys do.
    EXPECT_TRUE(store.DeleteKey("QELM\\Tarn"));
    EXPECT_FALSE(store.OpenKey("QELM\\Tarn", KeyAccess::Read));
    EXPECT_FALSE(store.DeleteKey("QELM\\Tarn"));
    EXPECT_TRUE(store.OpenKey("QELM", KeyAccess::Read));
    ASSERT_TRUE(store.SetString("QELM", "v", "x"));
    EXPECT_TRUE(store.DeleteValue("QELM", "v"));
    EXPECT_FALSE(store.DeleteValue("QELM", "v"));
}

TEST_F(InventoryStoreTest, NamesNeverReachOutsideTheRoot) {
    ASSERT_TRUE(store.CreateKey("K"));
    // The list covers parent steps, a foreign separator, empty path parts and a key called
    // x.value, whose directory would take the path of the file for a value x.
    for (const char* key : {"..", "K\\..", "K\\..\\..\\x", "a/b", "K\\", "\\K", "K\\\\L", "x.value"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(store.CreateKey(key));
        EXPECT_FALSE(store.SetString(key, "v", "x"));
        EXPECT_FALSE(store.OpenKey(key, KeyAccess::Read));
        EXPECT_FALSE(store.DeleteKey(key));
    }
    EXPECT_FALSE(store.SetString("K", "../escape", "x"));
    // The explicit length keeps the inner zero byte in the name; built from the pointer alone, the
    // string would stop at a.
    EXPECT_FALSE(store.SetString("K", std::string("a\0b", 3), "x"));
    EXPECT_FALSE(store.DeleteKey(""));
    EXPECT_FALSE(fs::exists(dir / "escape.value"));
    EXPECT_FALSE(fs::exists(dir / "x"));
}

// Environment rule of the store's root, shared with the inventory tool.
struct RootCase {
    // A null pointer in the first three fields means the variable is unset for the case.
    const char* registry;
    const char* xdg;
    const char* home;
    const char* expected;
};

void SetOrUnset(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

class DefaultRootTest : public ::testing::TestWithParam<RootCase> {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* v = std::getenv(name);
            // Copied into a string because a later setenv or unsetenv may invalidate what getenv
            // returned; nullopt marks a variable that was not set, so TearDown unsets it again.
            saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < saved_.size(); ++i) SetOrUnset(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }

private:
    static constexpr const char* kNames[] = {"SALVORA_REGISTRY", "XDG_STATE_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_P(DefaultRootTest, FollowsTheEnvironment) {
    const RootCase& c = GetParam();
    SetOrUnset("SALVORA_REGISTRY", c.registry);
    SetOrUnset("XDG_STATE_HOME", c.xdg);
    SetOrUnset("HOME", c.home);
    EXPECT_EQ(InventoryStore::DefaultRoot(), c.expected);
    EXPECT_EQ(InventoryStore().Root(), c.expected);
}

// SALVORA_REGISTRY is taken as it stands, ahead of the others; XDG_STATE_HOME comes next, and a
// relative one is passed over for HOME.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultRootTest,
    ::testing::Values(RootCase{"/r", "/x", "/h", "/r"},
                      RootCase{nullptr, "/x", "/h", "/x/SalvoraDataRetriever/registry"},
                      RootCase{"", "", "/h", "/h/.local/state/SalvoraDataRetriever/registry"},
                      RootCase{nullptr, "relative", "/h", "/h/.local/state/SalvoraDataRetriever/registry"},
                      RootCase{nullptr, nullptr, nullptr, ""}));

TEST(InventoryStoreEmptyRoot, NothingCanBeStored) {
    InventoryStore none{""};
    EXPECT_FALSE(none.CreateKey("QELM"));
    EXPECT_FALSE(none.SetString("QELM", "Tarn", "x"));
    EXPECT_EQ(ReadRegistryText(none, "QELM", "Tarn"), "");
}

}  // namespace
}  // namespace salvora::testing
