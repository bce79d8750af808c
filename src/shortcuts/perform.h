#pragma once
// How the module's intents run: each hands an action and an argument to the shell (`run`) and turns the
// answer into its result. `run_intent` stands in for the system's intent host: it finds the intent of an
// action, resolves its parameter as the host would, and performs it.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shortcuts/intent_types.h"

namespace shell::shortcuts {

struct IntentResult {
  std::optional<std::string> value;   // the returned text value
  std::optional<std::string> dialog;  // the dialog shown or spoken
};

// The work queue of the intents: INTENT_WORKERS threads at most, INTENT_QUEUE_LIMIT work items waiting at
// most; a work item beyond that is refused with QUEUE_FULL.
inline constexpr std::size_t INTENT_WORKERS = 8;
inline constexpr std::size_t INTENT_QUEUE_LIMIT = 64;
inline constexpr std::string_view QUEUE_FULL = "too many intents at once";

// The one way an intent reaches the shell: one work item on the intents' work queue calls
// brevanto_intent_run with NUL-terminated copies (a text is cut at its first NUL, as the C seam reads it),
// reads the answer (null: the empty text), frees it and hands the text back; the caller waits for it.
// QUEUE_FULL at once when the queue holds no room. Any thread but a worker of that queue.
std::expected<std::string, std::string> run(std::string_view action, std::string_view argument);

// Performs `intent` with its parameter's value (none: the default, or the request-value question). Fails
// as `run` does.
std::expected<IntentResult, std::string> perform_intent(const IntentType& intent,
                                                        const std::optional<std::string>& parameter);

// The intent host: the answer of the intent that hands `action` to the shell. The empty text for an action
// no intent has, or a screen the enumeration does not hold (the host cannot build such an intent); the
// parameter's request-value question when a needed value is missing. Blocks up to the shell's longest wait;
// fails as `run` does.
std::expected<std::string, std::string> run_intent(std::string_view action,
                                                   const std::optional<std::string>& argument);

}  // namespace shell::shortcuts
