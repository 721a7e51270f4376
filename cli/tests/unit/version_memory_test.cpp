// The highest vault version and the newest item times seen: only ever raised, kept per server
// and account, private.
#include "platform/version_memory.h"

#include "lib/errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace ferrolith::cli;

namespace {

// Gives each test its own folder and removes the whole tree when the test ends, also when an
// ASSERT returns early.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/ferrolith-cli-state-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

}  // namespace

// With nothing remembered, version 1 passes. After 5 is remembered, 5 and 9 pass and 4 is refused;
// forgetting brings back the first state.
TEST(VersionMemory, RefusesALowerVersionUntilForgotten) {
    TempDir dir;
    VersionMemory memory(dir.path + "/state", "https://a.example", "me@example.com");
    EXPECT_NO_THROW(memory.check(1));
    memory.remember(5, Json::array());
    memory.remember(3, Json::array());  // a lower version never lowers the memory
    EXPECT_NO_THROW(memory.check(5));
    EXPECT_NO_THROW(memory.check(9));
    EXPECT_THROW(memory.check(4), VaultError);
    memory.forget();
    EXPECT_NO_THROW(memory.check(1));
}

// The other two memories share the state folder and differ from `mine` in one part only, so each
// part must separate the files by itself.
TEST(VersionMemory, KeepsServersAndAccountsApartInPrivateFiles) {
    TempDir dir;
    std::string state = dir.path + "/state";
    VersionMemory mine(state, "https://a.example", "me@example.com");
    VersionMemory other_account(state, "https://a.example", "you@example.com");
    VersionMemory other_server(state, "https://b.example", "me@example.com");
    mine.remember(7, Json::array());
    EXPECT_NO_THROW(other_account.check(1));
    EXPECT_NO_THROW(other_server.check(1));
    // A new object for the same server and account sees the 7, so the memory is read from disk and
    // not from `mine`.
    EXPECT_THROW(VersionMemory(state, "https://a.example", "me@example.com").check(6), VaultError);

    // The word struct is needed because stat also names the function called below.
    struct stat file {};
    struct stat folder {};
    ASSERT_EQ(stat(mine.path().c_str(), &file), 0);
    ASSERT_EQ(stat((state + "/versions").c_str(), &folder), 0);
    // The mask drops the file-type bits and leaves the permissions: owner only, for the file and
    // its folder.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(mine.path().find("me@example.com"), std::string::npos);
}

TEST(VersionMemory, KeepsTheNewestTimeOfEachItemUntilForgotten) {
    TempDir dir;
    VersionMemory memory(dir.path + "/state", "https://a.example", "me@example.com");
    auto records = [](double a, double b) {
        return Json::array({Json{{"id", "A-id"}, {"updatedAt", a}},
                            Json{{"id", "B_id"}, {"updatedAt", b}, {"deleted", true}}});
    };
    // The second call has the higher version but an older time for A-id, so each item is compared
    // by itself: A-id stays at 1767225600123 while B_id, a deleted record, rises from 5 to 9.
    memory.remember(2, records(1767225600123, 5));
    memory.remember(3, records(1767225600001, 9));  // an older time never lowers the memory
    EXPECT_EQ(memory.item_times(), (ItemTimes{{"A-id", 1767225600123}, {"B_id", 9}}));
    // Written by another version or by hand: what is not "ID TIME" is skipped, not trusted.
    std::ofstream(memory.path() + ".items", std::ios::app)
        << "C 1e400\nno-time\nD 12x\n  \nE\t7\nF 3.5\n";
    // Only "F 3.5" is taken from the added lines. The others have a number too large for a double,
    // no time, trailing text, nothing but blanks, or a tab in place of the space.
    EXPECT_EQ(memory.item_times(), (ItemTimes{{"A-id", 1767225600123}, {"B_id", 9}, {"F", 3.5}}));
    memory.forget();
    EXPECT_TRUE(memory.item_times().empty());
}
