#pragma once
// The texts of page-command replies as the page must receive them: every object with its keys in the order
// the command builds it. Shared by the headless tests (control socket) and the desktop ones (the page's own
// call).

#include <regex>
#include <string>

#include "harness.h"

namespace shell::e2e {

// The settings a fresh data directory gives the page, with `theme` as given.
inline std::string settings_text(const std::string& theme = "") {
  return R"({"autostart":false,"menubarIcon":true,"dockBadge":true,"updates.check":true,)"
         R"("updates.install":false,"notify.deadlines":false,"notify.newItems":false,)"
         R"("notify.analysisDone":false,"notify.updates":false,"notify.briefingReady":false,)"
         R"("avatars.contacts":false,"notify.weekly":false,"notify.cleanup":false,"notify.followUp":false,)"
         R"("notify.followUpDays":5,"notify.remindDue":true,"notify.vip":false,"quiet.enabled":false,)"
         R"("quiet.from":"23:00","quiet.to":"07:00","lang":"","theme":)" +
         Json(theme).dump() + "}";
}

// The update state with nothing checked, offered or downloaded; `skipped` null or a version.
inline std::string update_state_text(const Json& skipped = nullptr) {
  return R"({"checkedAt":null,"available":null,"skipped":)" + skipped.dump() +
         R"(,"installing":false,"download":null})";
}

// The `app_info` text for the values `info` holds, in the reply's own order.
inline std::string app_info_text(const Json& info, const std::string& settings, const std::string& update) {
  return R"({"version":)" + info["version"].dump() + R"(,"build":)" + info["build"].dump() +
         R"(,"dataDir":)" + info["dataDir"].dump() + R"(,"prefs":)" + settings + R"(,"update":)" + update +
         R"(,"notifyConsent":)" + info["notifyConsent"].dump() + "}";
}

// The `resources` text whatever this machine's figures are. `cpu` is the form of a CPU share: the shell
// writes one decimal ("0.0"); a page that writes the value again may drop it ("0").
inline bool is_resources_text(const std::string& text, const std::string& cpu = R"(\d+\.\d+)") {
  const std::regex form(R"re(\{"brevanto":\{"cpu":)re" + cpu + R"re(,"memMb":\d+\},"ollama":\{"cpu":)re" +
                        cpu +
                        R"re(,"memMb":\d+,"running":(true|false)\},"battery":\{"onAc":(true|false),)re"
                        R"re("percent":(null|\d+)\},"memory":\{"totalMb":\d+,"usedMb":\d+,"swapMb":\d+,)re"
                        R"re("pressure":"(normal|warn|critical|)"\}\})re");
  return std::regex_match(text, form);
}

// The value of a successful {"op":"invoke"} reply line exactly as the shell wrote it; the whole line when
// the reply is not a success.
inline std::string invoke_value_text(Shell& shell, const std::string& cmd, const Json& args,
                                     const std::string& origin) {
  const std::string line =
      shell.request_raw(Json{{"op", "invoke"}, {"cmd", cmd}, {"args", args}, {"origin", origin}}.dump());
  const std::string head = R"({"ok":true,"value":)";
  if (!line.starts_with(head) || !line.ends_with("}")) return line;
  return line.substr(head.size(), line.size() - head.size() - 1);
}

}  // namespace shell::e2e
