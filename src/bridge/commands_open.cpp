// open_external, open_folder and open_data_dir: addresses and folders handed to the system's opener.

#include <sys/stat.h>

#include "bridge/command_args.h"
#include "bridge/commands.h"
#include "bridge/open_rules.h"
#include "bridge/reply.h"
#include "i18n/translate.h"
#include "state/app_state.h"
#include "ui/open_with_system.h"

namespace shell::bridge {
namespace {

std::string folder_failure() { return i18n::translate("Не получилось открыть папку"); }

// An absolute path naming a directory, symbolic links followed.
bool is_absolute_directory(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void open_external(platform::App& app, platform::PageCall call) {
  const auto url = text_arg(call, "url");
  if (!url) return reply_error(call, url.error());
  if (!external_url_allowed(*url))
    return reply_error(call, i18n::translate("Можно открыть только адрес http, https или mailto"));
  // The address exactly as the page gave it, not the parsed form.
  if (auto opened = ui::open_with_system(app, *url); !opened) return reply_error(call, opened.error());
  reply_value(call);
}

void open_folder(platform::App& app, platform::PageCall call) {
  const auto path = text_arg(call, "path");
  if (!path) return reply_error(call, path.error());
  if (!is_absolute_directory(*path) || !ui::open_with_system(app, *path))
    return reply_error(call, folder_failure());
  reply_value(call);
}

void open_data_dir(platform::App& app, platform::PageCall call) {
  auto state = core_arg(app, call);
  if (!state) return reply_error(call, state.error());
  if (!ui::open_with_system(app, (*state)->core->data_dir.string()))
    return reply_error(call, folder_failure());
  reply_value(call);
}

}  // namespace shell::bridge
