#include "contacts/photo_export.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>

#include "contacts/address_book.h"
#include "contacts/contacts_seam.h"
#include "contacts/photo_names.h"
#include "log/log.h"
#include "util/file_io.h"
#include "util/timing.h"

namespace shell::contacts {
namespace fs = std::filesystem;

namespace {

fs::path without_trailing_separator(const fs::path& folder) {
  return folder.has_filename() ? folder : folder.parent_path();
}

// Access after asking when it was never decided; the answer is waited for at most the permission wait.
bool access_granted(const fs::path& book) {
  if (access_status(book) == Access::not_determined) {
    auto answered = std::make_shared<std::binary_semaphore>(0);
    request_access(book, [answered](bool) { answered->release(); });
    (void)answered->try_acquire_for(util::scaled(util::CONTACTS_PERMISSION_WAIT));
  }
  return access_status(book) == Access::authorized;
}

// A name of the staging folder that holds nothing: a name linked to another contact's photo must not be
// written through.
void clear_name(const fs::path& name) {
  std::error_code ignored;
  fs::remove(name, ignored);
}

bool write_photo(const fs::path& name, const std::string& photo, PhotoBudget& budget) {
  if (photo.size() > budget.bytes) {
    budget.bytes = 0;  // spent: the pass writes no new photo from here on
    ++budget.skipped;
    return false;
  }
  budget.bytes -= photo.size();
  return util::write_whole_file(name, photo).has_value();
}

void save_contact_photos(const VCard& card, const fs::path& staging, std::int32_t& count,
                         PhotoBudget& budget) {
  if (!card.photo || card.photo->empty()) return;
  std::optional<fs::path> written;  // this contact's photo, once on disk
  for (const auto& address : card.emails) {
    const auto text = normalize_address(address);
    if (!text || text->find('@') == std::string::npos) continue;
    const fs::path name = staging / photo_file_name(*text);
    if (written && name == *written) {
      ++count;
      continue;
    }
    clear_name(name);
    if (written && ::link(written->c_str(), name.c_str()) == 0) {
      ++count;
      continue;
    }
    if (!write_photo(name, *card.photo, budget)) continue;
    ++count;
    if (!written) written = name;
  }
}

// Puts `staging` in the place of `folder`: one exchange when both exist, else a rename. Afterwards the old
// folder (if any) sits at `staging` and is removed.
bool swap_in(const fs::path& staging, const fs::path& folder) {
  if (::syscall(SYS_renameat2, AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return true;
  }
  // No folder yet, or a file system without the exchange: remove, then move.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return ::rename(staging.c_str(), folder.c_str()) == 0;
}

}  // namespace

fs::path staging_folder(const fs::path& folder) {
  const fs::path named = without_trailing_separator(folder);
  return named.parent_path() / (named.filename().string() + ".new");
}

std::int32_t export_photos(const fs::path& given, const fs::path& book) {
  PhotoBudget budget;
  return export_photos(given, book, budget);
}

std::int32_t export_photos(const fs::path& given, const fs::path& book, PhotoBudget& budget) {
  if (!access_granted(book)) return EXPORT_DENIED;
  const fs::path folder = without_trailing_separator(given);
  const fs::path staging = staging_folder(folder);
  std::error_code error;
  fs::remove_all(staging, error);
  error.clear();
  fs::create_directories(staging, error);
  if (error || !fs::is_directory(staging, error)) return EXPORT_FAILED;
  std::int32_t count = 0;
  enumerate_contacts(
      book, [&](const VCard& card) { save_contact_photos(card, staging, count, budget); },
      [](const fs::path&, const std::string&) {});
  if (!swap_in(staging, folder)) return EXPORT_FAILED;
  return count;
}

}  // namespace shell::contacts

extern "C" {

std::int32_t brevanto_contacts_export(const char* path) {
  using namespace shell::contacts;
  PhotoBudget budget;
  const std::int32_t count = export_photos(path, default_address_book(), budget);
  // The photo folder sits in the data directory, whose log tells why photos are missing.
  if (budget.skipped > 0)
    shell::log::write_log_line(without_trailing_separator(path).parent_path(),
                               "contacts: photo budget of " + std::to_string(PHOTO_BYTES_BUDGET) +
                                   " bytes spent, " + std::to_string(budget.skipped) + " skipped");
  return count;
}

void brevanto_contacts_clear(const char* path) {
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(path), ignored);
}
}
