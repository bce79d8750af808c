#pragma once
// The framework's updater client: checks the release manifest at the configured endpoint, downloads a
// release's package with progress and verifies its minisign signature against the configured key, and
// installs it by swapping the application's bundle folder. Created per use with `App::create_updater`.
//
// Threads: every method blocks on the network or the disk; call them off the main thread. One client is used
// by one thread at a time. Failures are values carrying a display text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell::platform {

// A release as the manifest offers it for this platform.
struct UpdateRelease {
  std::string version;
  std::optional<std::string> notes;      // the release notes body, as text
  std::optional<std::int64_t> pub_date;  // publication time, UTC Unix seconds (fraction dropped)
  std::string url;                       // the package's HTTPS address
  std::string signature;                 // the package's minisign signature file, as text
};

struct DownloadCallbacks {
  // Every chunk received: its length, and the response's Content-Length when it carries a valid one.
  std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> content_length)> on_chunk;
  // Once, when the whole body has arrived (before the signature is checked).
  std::function<void()> on_finished;
};

// A downloaded package: a private file (mode 0600) beside the bundle, named like a staging folder
// (".<bundle>.update-XXXXXX"). Copies share the file, which is removed when the last copy goes; a process
// that ends first leaves it to `remove_update_leftovers`. A handle without a file (test doubles) has only a
// size.
class PackageFile {
 public:
  PackageFile() = default;
  // Takes `path` over: the file is removed with the last copy of the handle.
  static PackageFile adopt(std::filesystem::path path, std::uint64_t size);
  // A handle of `size` bytes without a file.
  static PackageFile sized(std::uint64_t size);
  // This handle's file (shared) with the size it has once written.
  PackageFile with_size(std::uint64_t size) const {
    PackageFile copy = *this;
    copy.size_ = size;
    return copy;
  }
  const std::filesystem::path* path() const { return file_.get(); }
  std::uint64_t size() const { return size_; }

 private:
  std::shared_ptr<const std::filesystem::path> file_;
  std::uint64_t size_ = 0;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // The release when the manifest names a version newer than the running one; none when it does not.
  virtual std::expected<std::optional<UpdateRelease>, std::string> check() = 0;
  // GET of the package (Accept: application/octet-stream), written as it arrives to a private file beside
  // the bundle and verified from there within an overall deadline; the file once its signature verifies.
  virtual std::expected<PackageFile, std::string> download(const UpdateRelease& release,
                                                           const DownloadCallbacks& callbacks) = 0;
  // Verifies the file again, unpacks it beside the bundle and swaps it in. On any failure before the swap the
  // bundle is untouched. The running process is not affected until it restarts.
  virtual std::expected<void, std::string> install(const UpdateRelease& release,
                                                   const PackageFile& package) = 0;
  // Whether `install` could replace the bundle at all (its folder can be written), asked before an install
  // downloads or stops anything. Fails with the reason.
  virtual std::expected<void, std::string> check_can_install() { return {}; }
};

struct UpdaterConfig {
  std::string endpoint;                           // the release manifest's HTTPS address
  std::string pubkey;                             // base64 of the minisign public-key file
  std::string current_version;                    // the running application's version
  std::filesystem::path bundle_dir;               // the folder the package replaces
  std::string executable_name;                    // must be present at the package's top level
  std::optional<std::filesystem::path> extra_ca;  // one more CA file to trust (test runs only)
};

// The client on libcurl, libsodium and libarchive. Fails when the key or the endpoint is unusable; an empty
// key is a build without an updater client.
std::expected<std::unique_ptr<Updater>, std::string> make_updater(UpdaterConfig config);

// Removes what an install ended by a crash or a kill left beside `bundle_dir` (its staging folders and
// files). Called once at start, before any install; blocks on the disk; any thread.
void remove_update_leftovers(const std::filesystem::path& bundle_dir);

}  // namespace shell::platform
