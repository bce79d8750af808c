/*
 * Builds the translated texts of the menu-bar status line and tooltip from a status snapshot and
 * an optional time estimate. The line comes from an ordered chain of rules, and the estimate is
 * formatted by `eta_text`.
 */
#include "ui/status_line.h"

#include "i18n/translate.h"
#include "util/text.h"

namespace shell::ui {
namespace {

using i18n::translate;
using i18n::translate_with_args;

// Maps the core's wait reason to its line; an empty or unknown reason gets the generic text.
std::string waits_reason(const std::string& why) {
  if (why == "quiet") return translate("Разбор ждёт конца тихих часов");
  if (why == "memory") return translate("Разбор ждёт свободной памяти");
  if (why == "budget") return translate("Разбор ждёт: модель больше лимита памяти");
  if (why == "battery") return translate("Разбор ждёт зарядки");
  return translate("Разбор ждёт");
}

}  // namespace

std::string eta_text(std::int64_t minutes) {
  if (minutes < 60) return translate_with_args("~{min} мин", {{"min", std::to_string(minutes)}});
  // Halves away from zero: 90 minutes are 2 hours, 89 are 1.
  const std::int64_t hours = minutes / 60 + (minutes % 60 >= 30 ? 1 : 0);
  // For example, 150 minutes give 2 hours plus 1 for the remainder of 30, so "~3 ч".
  return translate_with_args("~{h} ч", {{"h", std::to_string(hours)}});
}

std::string status_line_text(const state::Status& s, std::optional<std::int64_t> eta_minutes) {
  const std::string p = std::to_string(s.percent);
  const std::string n = std::to_string(s.pending);
  const auto problems = status::problem_count(s);
  // Order matters: signed out beats problems, problems beat pause, pause beats waiting, and only
  // then does progress show.
  if (status::signed_out(s)) return translate("Нужно войти в аккаунт");
  if (problems > 0) {
    // An error text of nothing but whitespace falls back to the generic help line.
    const auto text = s.error_text ? util::trim_unicode_whitespace(*s.error_text) : std::string_view{};
    if (!text.empty()) return translate_with_args("Нужна помощь: {t}", {{"t", std::string(text)}});
    return translate("Нужна помощь — откройте Brevanto");
  }
  if (s.paused && s.pending > 0) return translate_with_args("На паузе · разобрано {p}%", {{"p", p}});
  if (s.paused) return translate("На паузе");
  // A wait reason shows only with at least one item queued and no sync running; while syncing, the
  // lines below apply.
  if (s.analysis_waits && !s.analysis_waits->empty() && s.pending >= 1 && !s.syncing)
    return translate_with_args("{why} · в очереди {n}", {{"why", waits_reason(*s.analysis_waits)}, {"n", n}});
  if (s.pending <= 0) return s.syncing ? translate("Забираю почту…") : translate("Всё разобрано");
  // Without an estimate, the queue count takes its place.
  if (eta_minutes)
    return translate_with_args("Разобрано {p}% · {eta}", {{"p", p}, {"eta", eta_text(*eta_minutes)}});
  return translate_with_args("Разобрано {p}% · в очереди {n}", {{"p", p}, {"n", n}});
}

std::string tray_tooltip(state::TrayBadge badge) {
  switch (badge) {
    case state::TrayBadge::working:
      return translate("Brevanto — разбирает почту");
    case state::TrayBadge::needs_help:
      return translate("Brevanto — нужна помощь");
    case state::TrayBadge::paused_or_waiting:
      return translate("Brevanto — на паузе или ждёт");
    case state::TrayBadge::all_done:
      break;
  }
  return translate("Brevanto");
}

}  // namespace shell::ui
