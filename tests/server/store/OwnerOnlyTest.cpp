// The store's files are its owner's alone: a local user who is not the server's reads none of
// them, and a data folder others may read is refused rather than used.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "server/store/OwnerOnly.hpp"
#include "server/store/SqliteStore.hpp"

namespace tumbora::server {
namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 01000000;  // missing
    return static_cast<unsigned>(st.st_mode & 0777);
}

class OwnerOnlyTest : public ::testing::Test {
  protected:
    OwnerOnlyTest() {
        std::string pattern = (fs::temp_directory_path() / "tumbora-owner-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root = pattern;
        oldMask = ::umask(022);  // the common default: files 0644 and folders 0755 unless asked
    }
    ~OwnerOnlyTest() override {
        ::umask(oldMask);
        fs::remove_all(root);
    }
    static void WriteOne(SqliteStore& store) {
        store.Write(
            [](StoreWriter& w) {
                w.AddMail(MailRecord{0, "a@b.c", "s", "b", 1});
            },
            nullptr);
        store.Flush();
    }

    fs::path root;
    mode_t oldMask = 0;
};

TEST_F(OwnerOnlyTest, ANewStoreMakesItsFolderAndEveryFileOwnerOnly) {
    const fs::path dir = root / "data" / "tumbora";
    const fs::path db = dir / "tumbora.sqlite3";
    {
        SqliteStore store(SqliteStoreOptions{db.string(), true, 8});
        WriteOne(store);
        // While it runs, the journal's files exist beside the database.
        for (const char* name : {"tumbora.sqlite3", "tumbora.sqlite3-wal", "tumbora.sqlite3-shm"}) {
            ASSERT_TRUE(fs::exists(dir / name)) << name;
            EXPECT_EQ(ModeOf(dir / name), 0600u) << name;
        }
    }
    EXPECT_EQ(ModeOf(dir), 0700u);
    EXPECT_EQ(ModeOf(root / "data"), 0700u);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(ModeOf(entry.path()), 0600u) << entry.path();
}

TEST_F(OwnerOnlyTest, AFolderOthersMayReadIsRefusedAndLeftUntouched) {
    const fs::path open = root / "shared";
    fs::create_directory(open);
    fs::permissions(open,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    EXPECT_THROW(SqliteStore(SqliteStoreOptions{(open / "t.sqlite3").string(), true, 8}),
                 StoreFailure);
    EXPECT_TRUE(fs::is_empty(open)) << "no file is made in a folder it refuses";
    EXPECT_NE(OthersMayAccess(open).find("0755"), std::string::npos) << OthersMayAccess(open);
    // Made owner-only, the same folder is used.
    fs::permissions(open, fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_NO_THROW(SqliteStore(SqliteStoreOptions{(open / "t.sqlite3").string(), true, 8}));
}

TEST_F(OwnerOnlyTest, AnExistingReadableDatabaseIsMadeOwnerOnly) {
    const fs::path db = root / "old.sqlite3";
    {
        SqliteStore store(SqliteStoreOptions{db.string(), true, 8});
        WriteOne(store);
    }
    for (const fs::path& p : {db, fs::path(db.string() + "-wal")})
        if (fs::exists(p))
            fs::permissions(p,
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read,
                            fs::perm_options::replace);
    ASSERT_EQ(ModeOf(db), 0644u);
    SqliteStore store(SqliteStoreOptions{db.string(), true, 8});
    WriteOne(store);
    EXPECT_EQ(ModeOf(db), 0600u);
    for (const char* suffix : {"-wal", "-shm"}) {
        if (fs::exists(db.string() + suffix)) {
            EXPECT_EQ(ModeOf(db.string() + suffix), 0600u) << suffix;
        }
    }
}

}  // namespace
}  // namespace tumbora::server
