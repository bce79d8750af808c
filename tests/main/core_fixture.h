#pragma once
// What the tests of the core's processes share: a data directory with its folder "log", a CoreContext on the
// stand-in core, the stand-in's behaviour file and records, and waits for conditions.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../support/temp_dir.h"
#include "state/core_context.h"

namespace shell::main::testing {

using namespace std::chrono_literals;
using Json = nlohmann::json;

class CoreFixture {
 public:
  CoreFixture();
  ~CoreFixture();
  CoreFixture(const CoreFixture&) = delete;
  CoreFixture& operator=(const CoreFixture&) = delete;

  const std::filesystem::path& root() const { return root_.path(); }
  const std::filesystem::path& data() const { return core->data_dir; }

  // Writes fake-core.json in the data directory.
  void behave(const Json& behaviour) const;
  // The stand-in's records in the data directory (fake-core-runs.jsonl, …), one JSON value per line.
  std::vector<Json> records(const std::string& file) const;
  // The messages of log/desktop.log, without their times.
  std::vector<std::string> log_messages() const;
  std::size_t log_count(const std::string& message) const;

  std::shared_ptr<state::CoreContext> core;

 private:
  shell::testing::TempDir root_;
};

// Polls `condition` until it holds or `deadline` has passed; whether it held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 60s);
// Whether the process has ended (gone, or a zombie waiting to be reaped).
bool process_ended(pid_t pid);
std::string read_text(const std::filesystem::path& path);
std::vector<std::string> text_lines(const std::string& text);
// The PHP interpreter found on PATH.
std::filesystem::path php_path();
// Sends "GET <path>" with `headers` (each "Name: value") to 127.0.0.1:`port`; the whole reply, or empty when
// nothing answered.
std::string http_get(std::uint16_t port, const std::string& path,
                     const std::vector<std::string>& headers = {});
// Places the stand-in model server in `folder` as the executable "ollama" (the interpreter, linked) and the
// script "serve" beside it; returns the executable's path.
std::filesystem::path install_model_server(const std::filesystem::path& folder);
// A loopback port that was free a moment ago.
std::uint16_t free_port();

// Counts the reads of one file (opened without writing and closed again), as inotify reports them, so that a
// test can wait until the code under test has looked at the file a number of times.
class ReadCounter {
 public:
  explicit ReadCounter(const std::filesystem::path& file);
  ~ReadCounter();
  ReadCounter(const ReadCounter&) = delete;
  ReadCounter& operator=(const ReadCounter&) = delete;

  // Waits until the file has been read `times` times since the counter was made; whether it was.
  bool wait_for(std::size_t times, std::chrono::milliseconds deadline = 60s);

 private:
  int fd_ = -1;
  std::size_t reads_ = 0;
};

// Holds an exclusive lock shared by every test that needs the model server's port, so that tests run in
// parallel never meet there.
class ModelPortLock {
 public:
  ModelPortLock();
  ~ModelPortLock();
  ModelPortLock(const ModelPortLock&) = delete;
  ModelPortLock& operator=(const ModelPortLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace shell::main::testing
