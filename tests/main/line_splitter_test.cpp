#include "process/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell::main {
namespace {

// Feeds `chunks` one by one, taking every complete line after each.
std::vector<std::string> split(process::LineSplitter& lines, const std::vector<std::string>& chunks) {
  std::vector<std::string> found;
  for (const auto& chunk : chunks) {
    lines.append(chunk);
    while (const auto line = lines.next_line()) found.emplace_back(*line);
  }
  return found;
}

TEST(LineSplitter, CutsAtLineFeedsAcrossChunksAndKeepsTheUnterminatedRest) {
  const struct {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string rest;
  } cases[] = {
      {{"a\nb\n"}, {"a", "b"}, ""},
      {{"pro", "gress 1 2\r", "\nnext"}, {"progress 1 2"}, "next"},
      {{"one\r\n\n", "  \n", "tail\r"}, {"one", "", "  "}, "tail\r"},
      {{"x\ry\n"}, {"x\ry"}, ""},
      {{"", "no line feed", ""}, {}, "no line feed"},
  };
  for (const auto& c : cases) {
    process::LineSplitter lines;
    EXPECT_EQ(split(lines, c.chunks), c.lines) << c.chunks.front();
    EXPECT_EQ(lines.rest(), c.rest) << c.chunks.front();
  }
}

// A line that grows by 8 KiB reads to megabytes before its line feed: each byte is searched once, not once
// per read (which made the migration's output reader quadratic in the length of the line).
TEST(LineSplitter, SearchesEachByteOnceWhileALongLineGrows) {
  const std::string chunk(8192, 'x');
  const std::size_t chunks = 256;  // 2 MiB
  process::LineSplitter lines;
  std::vector<std::string> all(chunks, chunk);
  all.front() = "short\n" + chunk;
  all.back() += "\nafter";
  const auto found = split(lines, all);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], "short");
  EXPECT_EQ(found[1].size(), chunks * chunk.size());
  EXPECT_EQ(lines.rest(), "after");
  EXPECT_LE(lines.searched(), 2 * chunks * chunk.size());
}

}  // namespace
}  // namespace shell::main
