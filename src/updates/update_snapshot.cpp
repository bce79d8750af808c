/*
 * Copies the shared update state into a plain snapshot and writes it as the page's JSON.
 * update_state_snapshot reads the page fields under page_mutex, and the installing flag and
 * progress figures outside it. Download figures appear only while a download is marked as running.
 * update_state_to_json keeps a fixed key order and writes null for every absent part.
 */
#include "updates/update_snapshot.h"

#include <chrono>
#include <cstdio>

namespace shell::updates {
namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// nlohmann's `json` keeps object keys sorted, so the notes convert with sorted keys at every depth.
nlohmann::ordered_json sorted(const nlohmann::json& value) {
  // Dumping and parsing again into ordered_json keeps the sorted key order of the dump at every
  // depth.
  return nlohmann::ordered_json::parse(value.dump());
}

}  // namespace

UpdateSnapshot update_state_snapshot(state::UpdateState& state) {
  UpdateSnapshot snapshot;
  {
    std::lock_guard lock(state.page_mutex);
    snapshot.checked_at = state.page.checked_at;
    snapshot.available = state.page.available;
    snapshot.skipped = state.page.skipped;
  }
  snapshot.installing = state.installing;
  // Figures are copied only while downloading is set; otherwise download stays empty and is
  // written as null.
  if (state.progress.downloading) {
    snapshot.download = DownloadFigures{
        .done = state.progress.done, .total = state.progress.total, .finished = state.progress.finished};
  }
  return snapshot;
}

std::string update_state_to_json(const UpdateSnapshot& snapshot) {
  nlohmann::ordered_json out;
  out["checkedAt"] = text_or_null(snapshot.checked_at);
  out["available"] = nullptr;
  if (const auto& available = snapshot.available) {
    nlohmann::ordered_json entry;
    entry["version"] = available->version;
    entry["date"] = text_or_null(available->date);
    entry["notes"] = sorted(available->notes);
    out["available"] = std::move(entry);
  }
  out["skipped"] = text_or_null(snapshot.skipped);
  out["installing"] = snapshot.installing;
  out["download"] = nullptr;
  if (const auto& download = snapshot.download) {
    nlohmann::ordered_json figures;
    figures["done"] = download->done;
    figures["total"] = download->total;
    figures["finished"] = download->finished;
    out["download"] = std::move(figures);
  }
  // Invalid UTF-8 in any text is replaced instead of throwing, so a bad byte in the notes cannot
  // fail the reply.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string format_iso8601_utc(std::int64_t seconds) {
  using namespace std::chrono;
  // Floor division for negative seconds: for example, -1 gives days -1 and of_day 86399, which is
  // 1969-12-31T23:59:59Z.
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const std::int64_t of_day = seconds - days * 86400;
  // sys_days counts days from the Unix epoch, so day 0 is 1970-01-01.
  const year_month_day date{sys_days{std::chrono::days{days}}};
  char text[64];
  // For example, 90061 seconds is day 1 with 3661 seconds left over, which gives
  // 1970-01-02T01:01:01Z.
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(of_day / 3600), static_cast<long long>(of_day / 60 % 60),
                static_cast<long long>(of_day % 60));
  return text;
}

}  // namespace shell::updates
