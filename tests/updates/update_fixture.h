#pragma once
// What the updater tests build at test time: packages (tar.gz, via python3's tarfile), minisign signatures
// under the project's test key or a fresh one, a loopback HTTPS server with a certificate made by openssl,
// and a byte-for-byte picture of a bundle folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "platform/updater.h"

namespace shell::testing {

namespace fs = std::filesystem;

inline const fs::path FIXTURES = BREVANTO_FIXTURES_DIR;
inline const fs::path TEST_SECRET_KEY = FIXTURES / "update_test_key.sec";
inline const fs::path TEST_PUBLIC_KEY = FIXTURES / "update_test_key.pub";

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline void run_or_fail(const std::string& command) {
  ASSERT_EQ(std::system(("(" + command + ") >/dev/null 2>&1").c_str()), 0) << command;
}

inline std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  auto text = read_text(path);
  return {text.begin(), text.end()};
}

// Base64 of a whole file, as the build embeds the public key.
inline std::string base64_of_file(const fs::path& path) {
  TempDir dir;
  run_or_fail("base64 -w0 " + quoted(path.string()) + " > " + quoted((dir / "b64").string()));
  return read_text(dir / "b64");
}

// `bytes` as the updater's package file: a copy under `dir`, removed when the last handle goes.
inline platform::PackageFile package_file(const fs::path& dir, const std::vector<std::uint8_t>& bytes) {
  static int count = 0;
  const auto path = dir / ("package-" + std::to_string(++count) + ".tar.gz");
  write_text(path, std::string(bytes.begin(), bytes.end()));
  return platform::PackageFile::adopt(path, bytes.size());
}

// A package at `out` holding `entries` (see update_package.py).
inline void make_package(const fs::path& out, const std::vector<std::string>& entries) {
  std::string command =
      "python3 " + quoted((FIXTURES / "update_package.py").string()) + " " + quoted(out.string());
  for (const auto& entry : entries) command += " " + quoted(entry);
  run_or_fail(command);
}

// The .minisig text of `file` under `secret_key`; `legacy` signs the file itself instead of its hash.
inline std::string sign(const fs::path& file, const fs::path& secret_key = TEST_SECRET_KEY,
                        bool legacy = false) {
  const auto sig = file.string() + ".minisig";
  run_or_fail("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(secret_key.string()) +
              " -m " + quoted(file.string()) + " -x " + quoted(sig) + " -t 'release package'");
  return read_text(sig);
}

// A fresh key pair in `dir`: {public file, secret file}.
inline std::pair<fs::path, fs::path> make_key_pair(const fs::path& dir) {
  run_or_fail("minisign -G -W -f -p " + quoted((dir / "other.pub").string()) + " -s " +
              quoted((dir / "other.sec").string()));
  return {dir / "other.pub", dir / "other.sec"};
}

// Every entry under `root`: its kind and mode, and its bytes or link target.
inline std::map<std::string, std::string> picture(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto rel = fs::relative(entry.path(), root).string();
    const auto status = fs::symlink_status(entry.path());
    std::string what = std::to_string(static_cast<int>(status.type())) + ":" +
                       std::to_string(static_cast<int>(status.permissions())) + ":";
    if (fs::is_symlink(status))
      what += fs::read_symlink(entry.path()).string();
    else if (fs::is_regular_file(status))
      what += read_text(entry.path());
    out[rel] = what;
  }
  return out;
}

// The loopback server of update_server.py over a certificate made now; stopped when it goes.
class UpdateServer {
 public:
  explicit UpdateServer(bool plain = false) {
    run_or_fail(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " +
        quoted((dir_ / "key.pem").string()) + " -out " + quoted(ca().string()));
    fs::create_directory(root());
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a test that crashed
      dup2(out[1], 1);
      close(out[0]);
      const auto script = (FIXTURES / "update_server.py").string();
      const auto r = root().string(), cert = ca().string(), key = (dir_ / "key.pem").string();
      execlp("python3", "python3", script.c_str(), r.c_str(), cert.c_str(), key.c_str(),
             plain ? "--plain" : nullptr, nullptr);
      _exit(127);
    }
    close(out[1]);
    char line[32] = {};
    FILE* reader = fdopen(out[0], "r");
    if (reader && fgets(line, sizeof line, reader)) port_ = std::stoi(line);
    if (reader) fclose(reader);
  }
  ~UpdateServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  int port() const { return port_; }
  fs::path ca() const { return dir_ / "cert.pem"; }
  fs::path root() const { return dir_ / "root"; }
  std::string url(const std::string& path, bool plain = false) const {
    return std::string(plain ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  std::string requests() const { return read_text(root() / "requests.log"); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A bundle of the running version beside which the updater under test installs, a loopback HTTPS server, and
// the bundle's picture before the test.
class UpdaterBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bundle() / "resources");
    write_text(bundle() / "brevanto-desktop", "old executable");
    fs::permissions(bundle() / "brevanto-desktop", fs::perms::owner_all);
    write_text(bundle() / "resources" / "marker", "0.10.4");
    before_ = picture(bundle());
  }

  fs::path bundle() const { return dir_ / "bundle"; }

  std::unique_ptr<platform::Updater> client(const std::string& endpoint = "") {
    auto made = platform::make_updater({.endpoint = endpoint.empty() ? server_.url("latest.json") : endpoint,
                                        .pubkey = base64_of_file(TEST_PUBLIC_KEY),
                                        .current_version = "0.10.4",
                                        .bundle_dir = bundle(),
                                        .executable_name = "brevanto-desktop",
                                        .extra_ca = server_.ca()});
    if (!made) throw std::runtime_error(made.error());
    return std::move(*made);
  }

  // A package of `entries` served as `name`, with a release naming it under `mode` ("" or close/, nolength/,
  // trickle/).
  platform::UpdateRelease serve(const std::vector<std::string>& entries,
                                const std::string& name = "pkg.tar.gz", const std::string& mode = "") {
    const auto path = server_.root() / name;
    make_package(path, entries);
    return {.version = "0.10.5", .url = server_.url(mode + name), .signature = sign(path)};
  }

  void expect_bundle_untouched() {
    EXPECT_EQ(picture(bundle()), before_);
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".bundle.update-")) << entry.path();
  }

  TempDir dir_;
  UpdateServer server_;
  std::map<std::string, std::string> before_;
};

}  // namespace shell::testing
