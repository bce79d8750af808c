/*
 * Locates the user's vdir, classifies it by what stat and lstat find there, and walks its .vcf
 * files. enumerate_contacts lists the folder and each direct subfolder in sorted order and hands
 * every regular .vcf file to read_file. read_file checks the size before and after reading, parses
 * the text, and passes each card to `each` or the reason to `skipped`.
 */
#include "contacts/address_book.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "util/file_io.h"

namespace shell::contacts {
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> sorted_entries(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A folder that cannot be opened yields an empty list, and an error while advancing stops the
  // listing with what was gathered so far. Sorting makes the order independent of the file
  // system's.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

bool is_vcf(const fs::path& path) {
  std::string ext = path.extension().string();
  // The extension is compared in lower case, so "card.VCF" counts too.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".vcf";
}

void read_file(const fs::path& file, const std::function<void(const VCard&)>& each,
               const std::function<void(const fs::path&, const std::string&)>& skipped) {
  std::error_code error;
  // Checking the size first keeps an oversized file from being read into memory at all.
  const auto size = fs::file_size(file, error);
  if (error) return skipped(file, error.message());
  if (size > MAX_VCARD_BYTES)
    return skipped(file, "larger than " + std::to_string(MAX_VCARD_BYTES) + " bytes");
  const auto text = util::read_whole_file(file);
  if (!text) return skipped(file, text.error());
  // A file that grew between the size check and the read is judged by what was read.
  if (text->size() > MAX_VCARD_BYTES)
    return skipped(file, "larger than " + std::to_string(MAX_VCARD_BYTES) + " bytes");
  const auto cards = parse_vcards(*text);
  if (!cards) return skipped(file, cards.error());
  for (const auto& card : *cards) each(card);
}

}  // namespace

fs::path default_address_book() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and HOME is tried instead.
  if (data_home && fs::path(data_home).is_absolute()) return fs::path(data_home) / "contacts";
  const char* home = std::getenv("HOME");
  if (home && fs::path(home).is_absolute()) return fs::path(home) / ".local" / "share" / "contacts";
  return {};
}

Access access_status(const fs::path& book) {
  if (book.empty()) return Access::denied;
  struct stat info {};
  // stat follows links, so a link to a folder is authorized.
  if (::stat(book.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? Access::authorized : Access::denied;
  struct stat link {};
  // Nothing there at all: not decided yet. A dangling or looping link is there, and refused.
  if (errno == ENOENT && ::lstat(book.c_str(), &link) != 0) return Access::not_determined;
  return Access::denied;
}

void request_access(const fs::path& book, const std::function<void(bool)>& done) {
  done(access_status(book) == Access::authorized);
}

void enumerate_contacts(const fs::path& book, const std::function<void(const VCard&)>& each,
                        const std::function<void(const fs::path&, const std::string&)>& skipped) {
  for (const auto& entry : sorted_entries(book)) {
    std::error_code error;
    if (fs::is_directory(entry, error)) {
      // Only files are taken from a subfolder; folders two levels down are never entered.
      for (const auto& inner : sorted_entries(entry))
        if (is_vcf(inner) && fs::is_regular_file(inner, error)) read_file(inner, each, skipped);
    } else if (is_vcf(entry) && fs::is_regular_file(entry, error)) {
      read_file(entry, each, skipped);
    }
  }
}

}  // namespace shell::contacts
