#pragma once
// Which main-frame load of a web view is watched for its commit: a load of a loopback origin (the core's
// pages) that has not committed within its wait is started again, since WebKit's network process can hold a
// connection without sending its request. The latest load the shell or the page started is the one watched,
// and only ever at its own address: the one the shell asked for, or the one its policy check passed. A load
// whose address is not known for sure is not watched. An event of another load (a late one of an earlier
// page) never ends the watch; only that load's commit, its own end, or a later load does. Only a GET is
// started again. Bookkeeping only: the backend keeps the timer and does what each event's `Timer` says. One
// thread (the backend's main loop); no lock.

#include <chrono>
#include <string>

namespace shell::platform {

class CommitWatch {
 public:
  // What the backend does with its timer after an event: leave it, (re)start it for `wait()`, or stop it.
  enum class Timer { keep, arm, stop };
  // How a load failed: replaced by another load (or stopped to be started again), or ended for good (a
  // refused answer or redirect, a network error).
  enum class Failure { replaced, ended };

  // The shell loads `target` (a GET) while the document shown is at `shown`. An address of a loopback
  // origin is watched, unless it moves to another fragment of the document shown: such a navigation stays
  // in the document and reports no load at all. (An address equal to `shown` loads the document anew.)
  Timer asked(const std::string& target, const std::string& shown);
  // A navigation passed the policy check with HTTP `method`: the address and method of the next load that
  // starts.
  void decided(const std::string& uri, const std::string& method);
  // The policy check refused a navigation to `uri`: a load that fails there was taken there by a redirect,
  // and has ended.
  void refused(const std::string& uri);
  // The view reports the start of a main-frame load. Its address is the one the policy check passed last;
  // the view's own address still reads the page before it, so it is not asked.
  Timer started();
  Timer committed(const std::string& uri);
  Timer failed(const std::string& uri, Failure failure);
  // The wait ran out: the address to load again, whose next wait is twice as long; empty when nothing is
  // watched.
  std::string expired();
  // Nothing is under way any more (a load started again was refused).
  Timer stop();

  bool watching() const { return watching_; }
  // The address watched; empty when none.
  const std::string& target() const { return target_; }
  std::chrono::milliseconds wait() const { return wait_; }

 private:
  Timer begin(const std::string& target);
  // True when the event of `uri` belongs to the load watched: its own address or, once that load has
  // started, another address of its origin (where a redirect took it).
  bool is_watched_load(const std::string& uri) const;

  bool watching_ = false;
  bool started_ = false;  // the watched load's start has been reported
  std::string target_;
  std::chrono::milliseconds wait_{0};
  std::string decided_uri_, decided_method_;  // the last navigation that passed the policy check
  std::string refused_;                       // the last one it refused
};

}  // namespace shell::platform
