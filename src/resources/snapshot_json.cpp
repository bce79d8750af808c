/*
 * Turns one ResourceSnapshot into two JSON shapes: the ordered reply of the page command and the
 * key-sorted system.json text. Both share battery_json, which is templated on the JSON type so
 * each caller keeps its own key order. Both end in util::dump_json.
 */
#include "resources/snapshot_json.h"

#include "util/json_text.h"

namespace shell::resources {
namespace {

template <class Json>
Json battery_json(const state::ResourceSnapshot& snapshot) {
  Json battery;
  battery["onAc"] = snapshot.on_ac;
  // A missing charge becomes JSON null, not a missing key, so the battery object always holds both
  // keys.
  battery["percent"] = snapshot.battery_percent ? Json(*snapshot.battery_percent) : Json(nullptr);
  return battery;
}

}  // namespace

nlohmann::ordered_json resources_reply(const state::ResourceSnapshot& snapshot) {
  using Json = nlohmann::ordered_json;
  Json reply;
  // ordered_json keeps insertion order, so the reply's keys come out exactly as assigned here:
  // brevanto, ollama, battery, memory.
  reply["brevanto"] = {{"cpu", snapshot.shell_cpu}, {"memMb", snapshot.shell_mem_mb}};
  reply["ollama"] = {
      {"cpu", snapshot.model_cpu}, {"memMb", snapshot.model_mem_mb}, {"running", snapshot.model_running}};
  reply["battery"] = battery_json<Json>(snapshot);
  reply["memory"] = {{"totalMb", snapshot.total_mb},
                     {"usedMb", snapshot.used_mb},
                     {"swapMb", snapshot.swap_mb},
                     {"pressure", snapshot.pressure}};
  return reply;
}

std::string resources_reply_text(const state::ResourceSnapshot& snapshot) {
  return util::dump_json(resources_reply(snapshot));
}

std::string system_json_text(const state::ResourceSnapshot& snapshot, std::int64_t at) {
  // nlohmann::json keeps its object keys sorted, which is the order the file promises.
  nlohmann::json file;
  file["at"] = at;
  file["battery"] = battery_json<nlohmann::json>(snapshot);
  // Unlike the reply, the file has no CPU or process sections; these keys are sorted on output
  // whatever order they are written in.
  file["memory"] = {{"pressure", snapshot.pressure},
                    {"swapMb", snapshot.swap_mb},
                    {"totalMb", snapshot.total_mb},
                    {"usedMb", snapshot.used_mb}};
  return util::dump_json(file);
}

}  // namespace shell::resources
