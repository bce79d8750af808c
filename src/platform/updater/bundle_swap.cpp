#include "platform/updater/bundle_swap.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "util/os_error.h"

namespace shell::platform::updater {
namespace {

namespace fs = std::filesystem;

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A relative path that stays inside its root: no empty text, no leading "/", no ".." component.
bool contained(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  for (const auto& part : fs::path(path)) {
    if (part == "..") return false;
  }
  return true;
}

// Links followed while one target is resolved; more fails (a loop, or a chain too long to be a bundle's).
constexpr int LINK_BUDGET = 40;

// Walks `target` from the folder `at` (components under `root`) the way the kernel will: each component that
// is a link already written under `root` is replaced by its own target, walked from the link's folder.
// False when the walk climbs above `root`, meets an absolute target, or follows too many links.
bool walk_inside(const fs::path& root, std::vector<std::string>& at, std::string_view target, int& budget) {
  if (target.empty() || target.starts_with('/')) return false;
  for (const auto& part : fs::path(target)) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(name);
    fs::path here = root;
    for (const auto& component : at) here /= component;
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(here, error))) continue;
    if (--budget < 0) return false;
    const fs::path next = fs::read_symlink(here, error);
    if (error) return false;
    at.pop_back();
    if (!walk_inside(root, at, next.string(), budget)) return false;
  }
  return true;
}

// A symbolic link at `entry` (a contained path) pointing to `target` resolves inside `root`, through the
// links written there so far.
bool link_target_contained(const fs::path& root, std::string_view entry, std::string_view target) {
  std::vector<std::string> at;
  for (const auto& part : fs::path(entry).parent_path()) {
    if (part != "." && !part.empty()) at.push_back(part.string());
  }
  int budget = LINK_BUDGET;
  return walk_inside(root, at, target, budget);
}

std::string archive_fault(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return std::string(what) + ": " + (text ? text : "unknown archive error");
}

// Where a hard link to `original` (a contained path) points: its folders walked from `root` through the links
// written there, its last component as it is, since link() does not follow it. None when the walk leaves
// `root`.
std::optional<fs::path> hard_link_original(const fs::path& root, std::string_view original) {
  const fs::path path(original);
  std::vector<std::string> at;
  int budget = LINK_BUDGET;
  if (path.has_parent_path() && !walk_inside(root, at, path.parent_path().string(), budget))
    return std::nullopt;
  fs::path here = root;
  for (const auto& component : at) here /= component;
  return here / path.filename();
}

// A link of the package, kept to be resolved again once all are written: its entry and its target.
using PackageLink = std::pair<std::string, std::string>;

// Rewrites one entry to its checked path under `dir`; fails for a path or link that leaves it. Adds each
// symbolic link it makes to `links`, a hard link to a symbolic link included.
std::expected<void, std::string> place_entry(archive_entry* entry, const fs::path& dir,
                                             std::vector<PackageLink>& links) {
  const char* raw = archive_entry_pathname(entry);
  const std::string name = raw ? raw : "";
  if (!contained(name)) return std::unexpected("refused entry \"" + name + "\": it leaves the bundle");
  if (archive_entry_filetype(entry) == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    if (!target || !link_target_contained(dir, name, target))
      return std::unexpected("refused link \"" + name + "\": its target leaves the bundle");
    links.emplace_back(name, target);
  }
  if (const char* hard = archive_entry_hardlink(entry)) {
    const auto refused = [&] {
      return std::unexpected("refused hard link \"" + name + "\": its target leaves the bundle");
    };
    const auto original = contained(hard) ? hard_link_original(dir, hard) : std::nullopt;
    if (!original) return refused();
    // A hard link to a symbolic link is that link again, now read from the hard link's folder.
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(*original, error))) {
      const std::string target = fs::read_symlink(*original, error).string();
      if (error || !link_target_contained(dir, name, target)) return refused();
      links.emplace_back(name, target);
    }
    archive_entry_copy_hardlink(entry, original->c_str());
  }
  archive_entry_copy_pathname(entry, (dir / name).c_str());
  return {};
}

std::expected<void, std::string> copy_data(archive* in, archive* out) {
  const void* block;
  std::size_t size;
  la_int64_t offset;
  for (;;) {
    const int read = archive_read_data_block(in, &block, &size, &offset);
    if (read == ARCHIVE_EOF) return {};
    if (read != ARCHIVE_OK) return std::unexpected(archive_fault(in, "damaged package"));
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
      return std::unexpected(archive_fault(out, "could not write the update"));
  }
}

std::string staging_prefix(const fs::path& bundle);

// A staging folder beside `bundle`, on the same file system: "<parent>/.<name>.update-XXXXXX".
std::expected<fs::path, std::string> make_staging(const fs::path& bundle) {
  std::string pattern = (bundle.parent_path() / (staging_prefix(bundle) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr)
    return std::unexpected("could not create the staging folder: " + util::os_error_text(errno));
  return fs::path(pattern);
}

std::string staging_prefix(const fs::path& bundle) { return "." + bundle.filename().string() + ".update-"; }

}  // namespace

std::expected<void, std::string> check_bundle_replaceable(const fs::path& bundle) {
  auto staging = make_staging(bundle);
  if (!staging)
    return std::unexpected("the bundle's folder " + bundle.parent_path().string() +
                           " cannot be written: " + staging.error());
  // The exchange renames the bundle inside its folder, which a sticky folder allows only the owner of the
  // bundle or of the folder. Renaming the bundle onto the trial folder tries just that and moves nothing:
  // the trial folder is not empty, so a rename the permissions allow fails with ENOTEMPTY (or EEXIST).
  const fs::path inner = *staging / "x";
  std::string fault;
  if (mkdir(inner.c_str(), 0700) != 0) {
    fault = util::os_error_text(errno);
  } else if (rename(bundle.c_str(), staging->c_str()) == 0) {
    rename(staging->c_str(), bundle.c_str());  // a file system that replaced a full folder: put it back
    fault = "the trial rename replaced a folder that was not empty";
  } else if (errno != ENOTEMPTY && errno != EEXIST) {
    fault = util::os_error_text(errno);
  }
  rmdir(inner.c_str());
  rmdir(staging->c_str());
  if (!fault.empty())
    return std::unexpected("the bundle " + bundle.string() + " cannot be replaced in its folder: " + fault);
  return {};
}

void remove_staging_leftovers(const fs::path& bundle) {
  const std::string prefix = staging_prefix(bundle);
  const fs::path parent = bundle.parent_path();
  if (bundle.filename().empty() || parent.empty()) return;
  std::error_code error;
  std::vector<fs::path> leftovers;
  for (const auto& entry : fs::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) leftovers.push_back(entry.path());
  }
  for (const auto& path : leftovers) fs::remove_all(path, error);
}

namespace {

// Unpacks the archive `open` opens on the reader it is given.
template <typename Open>
std::expected<void, std::string> unpack(Open&& open, const fs::path& dir) {
  ArchiveReader in(archive_read_new(), archive_read_free);
  ArchiveWriter out(archive_write_disk_new(), archive_write_free);
  if (!in || !out) return std::unexpected(std::string("could not start the unpacker"));
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Absolute paths are the ones we give each entry, so that flag stays off; the checks above refuse the
  // package's own absolute paths.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (open(in.get()) != ARCHIVE_OK) return std::unexpected(archive_fault(in.get(), "not a package"));
  std::vector<PackageLink> links;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(in.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK) return std::unexpected(archive_fault(in.get(), "damaged package"));
    if (auto placed = place_entry(entry, dir, links); !placed) return placed;
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return std::unexpected(archive_fault(out.get(), "could not write the update"));
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(in.get(), out.get()); !copied) return copied;
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return std::unexpected(archive_fault(out.get(), "could not write the update"));
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected(archive_fault(out.get(), "could not write the update"));
  // A link written later can redirect one written earlier ("x -> y/../z" before "y -> ."): every link is
  // resolved again in the finished tree.
  for (const auto& [name, target] : links) {
    if (!link_target_contained(dir, name, target))
      return std::unexpected("refused link \"" + name + "\": its target leaves the bundle");
  }
  return {};
}

}  // namespace

std::expected<void, std::string> unpack_package(std::span<const std::uint8_t> package, const fs::path& dir) {
  return unpack([&](archive* in) { return archive_read_open_memory(in, package.data(), package.size()); },
                dir);
}

std::expected<void, std::string> unpack_package_file(const fs::path& package, const fs::path& dir) {
  return unpack([&](archive* in) { return archive_read_open_filename(in, package.c_str(), 1 << 16); }, dir);
}

std::expected<std::pair<int, fs::path>, std::string> make_package_file(const fs::path& bundle) {
  std::string pattern = (bundle.parent_path() / (staging_prefix(bundle) + "XXXXXX")).string();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return std::unexpected("could not create the download file: " + util::os_error_text(errno));
  return std::pair{fd, fs::path(pattern)};
}

std::expected<void, std::string> swap_in_package(const fs::path& package, const fs::path& bundle,
                                                 const std::string& executable_name) {
  auto staging = make_staging(bundle);
  if (!staging) return std::unexpected(staging.error());
  auto discard = [&](std::string error) -> std::expected<void, std::string> {
    std::error_code ignored;
    fs::remove_all(*staging, ignored);
    return std::unexpected(std::move(error));
  };
  if (auto unpacked = unpack_package_file(package, *staging); !unpacked) return discard(unpacked.error());
  const fs::path executable = *staging / executable_name;
  if (!fs::is_regular_file(fs::symlink_status(executable)) || access(executable.c_str(), X_OK) != 0)
    return discard("the package holds no executable " + executable_name);
  // The staging folder was made private; the new bundle keeps the old one's permissions.
  struct stat old_bundle {};
  if (stat(bundle.c_str(), &old_bundle) != 0 || chmod(staging->c_str(), old_bundle.st_mode & 07777) != 0)
    return discard("could not give the update the bundle's permissions: " + util::os_error_text(errno));
  if (renameat2(AT_FDCWD, staging->c_str(), AT_FDCWD, bundle.c_str(), RENAME_EXCHANGE) != 0)
    return discard("could not swap the bundle: " + util::os_error_text(errno));
  // The old bundle now sits under the staging name; a failure to remove it leaves only litter behind.
  std::error_code ignored;
  fs::remove_all(*staging, ignored);
  return {};
}

}  // namespace shell::platform::updater
