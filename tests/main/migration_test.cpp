/*
 * Tests two helpers of the migration start-up. parse_progress_line reads a step and a total from a
 * line that begins with "progress ". schema_stamp builds one text line from a version string, the
 * migration folder and the database file. SchemaStampTest builds the app and data folders under a
 * temporary root and calls schema_stamp with a fixed version.
 */
#include "main/migration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "../support/temp_dir.h"

namespace shell::main {
namespace {
namespace fs = std::filesystem;

TEST(ProgressLine, ParsesStepAndTotalAndRejectsTheRest) {
  using Result = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // Each number must fit in 32 bits, so 4294967296 fails. A leading plus is accepted and a
  // trailing word is ignored. Exactly one blank must follow the prefix, and the prefix's case
  // matters.
  const struct {
    const char* line;
    Result expected;
  } cases[] = {
      {"progress 3 10", std::pair{3u, 10u}},   {"progress +3 10 x", std::pair{3u, 10u}},
      {"progress 0 0", std::pair{0u, 0u}},     {"progress 4294967295 1", std::pair{4294967295u, 1u}},
      {"progress 4294967296 1", std::nullopt}, {"progress 3", std::nullopt},
      {"progress a b", std::nullopt},          {"progress -1 2", std::nullopt},
      {"progress  3 10", std::nullopt},        {"progress3 10", std::nullopt},
      {"Progress 3 10", std::nullopt},         {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_progress_line(c.line), c.expected) << '"' << c.line << '"';
}

class SchemaStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(migrations());
    fs::create_directories(data());
  }
  fs::path app() const { return root / "app"; }
  fs::path data() const { return root / "data"; }
  fs::path migrations() const { return app() / "src" / "Store" / "migrations"; }
  void touch(const fs::path& path) { std::ofstream(path) << "x"; }
  std::optional<std::string> stamp() const { return schema_stamp(app(), data(), "0.10.4"); }
  shell::testing::TempDir root;
};

TEST_F(SchemaStampTest, NamesVersionCountLastFileCreationAndInode) {
  touch(migrations() / "0002_b.sql");
  touch(migrations() / "0010_c.sql");
  touch(migrations() / "notes.txt");
  touch(migrations() / "0001_a.SQL");
  fs::create_directory(migrations() / "0003_dir.sql");  // the kind of entry plays no role
  touch(data() / "brevanto.sqlite");
  const auto value = stamp();
  ASSERT_TRUE(value);
  // The count is 3. notes.txt and 0001_a.SQL are left out by their suffix, while the directory
  // 0003_dir.sql counts. The last name in order is 0010_c.sql, followed by two numbers and a line
  // feed.
  EXPECT_TRUE(std::regex_match(*value, std::regex("0\\.10\\.4 3 0010_c\\.sql [0-9]+ [0-9]+\n"))) << *value;
}

TEST_F(SchemaStampTest, IsMissingWithoutMigrationsOrDatabase) {
  touch(data() / "brevanto.sqlite");
  EXPECT_FALSE(stamp()) << "no migration file";
  touch(migrations() / "0001_a.sql");
  fs::remove(data() / "brevanto.sqlite");
  EXPECT_FALSE(stamp()) << "no database";
  fs::remove_all(migrations());
  touch(data() / "brevanto.sqlite");
  EXPECT_FALSE(stamp()) << "no folder";
}

TEST_F(SchemaStampTest, ChangesWhenTheDatabaseIsReplacedButNotWhenItChanges) {
  touch(migrations() / "0001_a.sql");
  touch(data() / "brevanto.sqlite");
  const auto first = stamp();
  std::ofstream(data() / "brevanto.sqlite", std::ios::app) << "more rows";
  EXPECT_EQ(stamp(), first);
  // Copying and renaming over the database puts a new file at the same path with the same bytes,
  // and the stamp must change. Appending in place just above left it unchanged.
  fs::copy_file(data() / "brevanto.sqlite", data() / "copy.sqlite");
  fs::rename(data() / "copy.sqlite", data() / "brevanto.sqlite");
  EXPECT_NE(stamp(), first);
  // A different version string alone also changes the stamp.
  EXPECT_NE(schema_stamp(app(), data(), "0.10.5"), stamp());
}

}  // namespace
}  // namespace shell::main
