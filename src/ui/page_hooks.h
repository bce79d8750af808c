#pragma once
// Calls of the start-up page's hooks (window.bvStage, window.bvWork) in window "main". Each call is guarded,
// so it does nothing on a page that lacks the hook; every value is written as JSON, so no text can change the
// script. Any thread; a missing window makes a call a no-op and script errors are ignored.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/app.h"

namespace shell::ui {

// `value` as compact JSON that is also a JavaScript expression: invalid UTF-8 is replaced by U+FFFD and the
// line separators U+2028 and U+2029 are escaped.
std::string script_json(const nlohmann::json& value);

// The start-up page keeps each stage call until its script has run: a script for the window's page scripts
// that, on the embedded page only, stands in for window.bvStage until the page's own replaces it, keeping
// the last call's arguments as window.bvStageSent for the page's script to show.
std::string stage_keeper_script();

// Sends the start-up page the last stage sent (text, kind and retry label); nothing before the first. For a
// start-up page that has just committed: a stage sent while it was not there yet shows once it is.
void resend_latest_stage(platform::App& app);

// Shows a stage line; `kind` is "work" or "error". An error stage also shows the window. Every stage is
// kept as the latest (`resend_latest_stage`).
void show_stage(platform::App& app, std::string_view text, std::string_view kind);

// An error stage of `text` (already translated) with the retry button, kept as the latest stage; the window
// stays shown or hidden as it is.
void send_retry_error_stage(platform::App& app, const std::string& text);

// `send_retry_error_stage`, then shows the window: for an error the user must see now (the core's port has
// not answered for PORT_WAIT, or who listens there cannot be asked).
void show_retry_error_stage(platform::App& app, const std::string& text);

// The error stage of a core page that does not answer, with the retry button, translated; the window stays
// shown or hidden as it is.
void send_port_error_stage(platform::App& app);

// `send_port_error_stage`, then shows the window: the start-up sequence's error once the port has not
// answered for PORT_WAIT, or the first page has not been shown for as long.
void show_port_error_stage(platform::App& app);

// Passes `value` to the page's long-work box.
void show_work(platform::App& app, const nlohmann::json& value);

// The database-upgrade overlay: finished steps of all steps, labelled with the step under way.
void show_upgrade_progress(platform::App& app, std::uint32_t done, std::uint32_t total);

}  // namespace shell::ui
