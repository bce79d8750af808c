#include "platform/commit_watch.h"

#include <utility>

#include "platform/permission_check.h"
#include "util/timing.h"

namespace shell::platform {
namespace {

std::string without_fragment(const std::string& url) { return url.substr(0, url.find('#')); }

}  // namespace

CommitWatch::Timer CommitWatch::asked(const std::string& target, const std::string& shown) {
  decided_uri_.clear();
  decided_method_.clear();
  if (!loopback_origin_port(target)) return stop();
  const bool same_document = target != shown && target.find('#') != std::string::npos &&
                             without_fragment(target) == without_fragment(shown);
  if (same_document) return stop();
  return begin(target);
}

void CommitWatch::decided(const std::string& uri, const std::string& method) {
  decided_uri_ = uri;
  decided_method_ = method;
}

void CommitWatch::refused(const std::string& uri) { refused_ = uri; }

CommitWatch::Timer CommitWatch::started() {
  const std::string uri = std::exchange(decided_uri_, {});
  const std::string method = std::exchange(decided_method_, {});
  // A load the policy check has not seen: where it goes is not known for sure. It is the watched load's own
  // start when that has not been reported yet; otherwise it takes that load's place, unwatched.
  if (uri.empty()) {
    if (watching_ && !started_) {
      started_ = true;
      return Timer::keep;
    }
    return watching_ ? stop() : Timer::keep;
  }
  // A form's answer is never asked for again, and neither is an address of another origin.
  if (method != "GET" || !loopback_origin_port(uri)) return watching_ ? stop() : Timer::keep;
  if (watching_ && uri == target_) {
    started_ = true;
    return Timer::keep;
  }
  const Timer timer = begin(uri);
  started_ = true;
  return timer;
}

CommitWatch::Timer CommitWatch::committed(const std::string& uri) {
  if (!watching_ || !is_watched_load(uri)) return Timer::keep;
  return stop();
}

CommitWatch::Timer CommitWatch::failed(const std::string& uri, Failure failure) {
  if (!watching_ || failure == Failure::replaced) return Timer::keep;
  if (!is_watched_load(uri) && (refused_.empty() || uri != refused_)) return Timer::keep;
  return stop();
}

std::string CommitWatch::expired() {
  if (!watching_) return {};
  wait_ *= 2;
  started_ = false;
  return target_;
}

CommitWatch::Timer CommitWatch::stop() {
  watching_ = started_ = false;
  target_.clear();
  return Timer::stop;
}

CommitWatch::Timer CommitWatch::begin(const std::string& target) {
  // A load started again keeps its longer wait; any other waits the first time.
  if (!watching_ || target != target_) wait_ = util::scaled_timeout(util::PAGE_COMMIT_WAIT);
  watching_ = true;
  started_ = false;
  target_ = target;
  return Timer::arm;
}

bool CommitWatch::is_watched_load(const std::string& uri) const {
  if (without_fragment(uri) == without_fragment(target_)) return true;
  return started_ && loopback_origin_port(uri) && loopback_origin_port(uri) == loopback_origin_port(target_);
}

}  // namespace shell::platform
