#pragma once
// Every fixed duration of the shell, in one table. Code waits for `scaled(X)`; a test run may shrink all of
// them at once through the test hook (the environment variable BREVANTO_DESKTOP_TIME_SCALE, honoured only
// when BREVANTO_DESKTOP_DATA_DIR is set, or `set_time_scale` in unit tests). The values never change.

#include <chrono>

namespace shell::util {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

// Child supervision.
inline constexpr milliseconds CHILD_BACKOFF_FIRST = 1s;
inline constexpr milliseconds CHILD_BACKOFF_MAX = 60s;
inline constexpr milliseconds CHILD_LONG_RUN = 60s;
inline constexpr milliseconds CORE_SUPERVISOR_STEP = 100ms;
inline constexpr milliseconds MODEL_SUPERVISOR_STEP = 200ms;
inline constexpr milliseconds MODEL_PROBE_TIMEOUT = 300ms;
inline constexpr milliseconds MODEL_PROBE_BUSY_WAIT = 15s;
inline constexpr milliseconds MODEL_POINTER_RETRY = 5s;
inline constexpr milliseconds STOP_CHILDREN_DEADLINE = 5s;
inline constexpr milliseconds STOP_POLL_STEP = 100ms;
inline constexpr milliseconds STOP_ORPHANS_DEADLINE = 3s;

// One-shot core commands.
inline constexpr milliseconds CLI_POLL_STEP = 50ms;
inline constexpr milliseconds CLI_OUTPUT_GRACE = 500ms;  // output still read after the command has ended
inline constexpr milliseconds EVENT_COMMAND_TIMEOUT = 15s;

// Start-up.
inline constexpr milliseconds PORT_WAIT = 30s;
inline constexpr milliseconds PORT_POLL_STEP = 200ms;
inline constexpr milliseconds IMPORT_CHECK_TIMEOUT = 60s;
inline constexpr milliseconds LAUNCH_REPORT_DELAY = 5s;
inline constexpr milliseconds SELFTEST_DELAY = 4s;
inline constexpr milliseconds PORT_CONNECT_TIMEOUT = 300ms;
inline constexpr milliseconds PORT_RETRY_SLICE = 1s;
inline constexpr milliseconds MIGRATE_PROGRESS_REPEAT = 500ms;
inline constexpr milliseconds MIGRATE_END_PAUSE = 700ms;

// Pollers and loops.
inline constexpr milliseconds STATUS_POLL_INTERVAL = 30s;
inline constexpr milliseconds NOTIFY_POLL_INTERVAL = 60s;
inline constexpr milliseconds SYSTEM_JSON_INTERVAL = 30s;

// Main window.
inline constexpr milliseconds NOTICE_ROUTE_MAX_AGE = 600s;  // a notification's route still opens on focus
inline constexpr milliseconds HANDOVER_WINDOW = 1s;         // a few addresses at most go to the opener in it
// A main-frame load of the core's pages that has not committed in this long is started again (twice as long
// for each further start of the same load).
inline constexpr milliseconds PAGE_COMMIT_WAIT = 10s;

// Framework layer.
inline constexpr milliseconds SINGLE_INSTANCE_REPLY_WAIT =
    5s;                                                   // a second launch waits for the first's answer
inline constexpr milliseconds CONTROL_REPLY_WAIT = 120s;  // a control request waits for its answer
inline constexpr milliseconds CONTROL_DRAIN_WAIT = 2s;    // the loop's end waits for replies in flight
// A restart gives the web view's helper processes this long to end before it kills them.
inline constexpr milliseconds WEB_HELPERS_STOP_WAIT = 2s;

// An accept loop's pause after a failed accept (a full descriptor table, short memory).
inline constexpr milliseconds ACCEPT_RETRY_PAUSE = 100ms;
// A connection that has not handed its whole request over may be dropped to make room only once it has been
// open this long: a launch writes at once after connecting, but on a loaded machine "at once" can take a
// while.
inline constexpr milliseconds CONNECTION_REQUEST_GRACE = 500ms;
// A second launch tries again while the instance that holds the claim is not listening yet.
inline constexpr milliseconds SINGLE_INSTANCE_CONNECT_STEP = 20ms;

// Resource monitor.
inline constexpr milliseconds PROCESS_LIST_TIMEOUT = 5s;     // one run of the process list, then it is ended
inline constexpr milliseconds CPU_SAMPLE_MIN_GAP = 500ms;    // process samples closer than this give 0 % CPU
inline constexpr milliseconds BATTERY_CHECK_INTERVAL = 60s;  // the battery is read at most this often
inline constexpr milliseconds MODEL_PS_CONNECT_TIMEOUT = 300ms;
inline constexpr milliseconds MODEL_PS_READ_TIMEOUT = 1s;     // one read of the model server's answer
inline constexpr milliseconds MODEL_PS_REPLY_DEADLINE = 2s;   // the whole answer, however it trickles in
inline constexpr milliseconds RESOURCE_SAMPLE_GAP = 1s;       // between the two samples of a fresh refresh
inline constexpr milliseconds RESOURCE_BASELINE_FRESH = 2s;   // a younger baseline: no new sample
inline constexpr milliseconds RESOURCE_BASELINE_STALE = 10s;  // an older one: two samples, 1 s apart

// Native UI: status poller, notifications, menu-bar pause.
inline constexpr milliseconds STATUS_HTTP_CONNECT_TIMEOUT = 500ms;
inline constexpr milliseconds STATUS_HTTP_IO_TIMEOUT = 20s;  // read and write, each
inline constexpr milliseconds STATUS_COMMAND_TIMEOUT = 20s;
inline constexpr milliseconds ETA_WINDOW = 900s;    // progress samples older than this are dropped
inline constexpr milliseconds ETA_MIN_SPAN = 120s;  // shortest span of samples that gives an estimate
inline constexpr milliseconds NOTIFY_COMMAND_TIMEOUT = 20s;
inline constexpr milliseconds NOTICE_RESPONSE_WAIT = 21600s;  // a shown notification's click still counts
inline constexpr milliseconds PAUSE_COMMAND_TIMEOUT = 20s;

// Updates.
inline constexpr milliseconds UPDATE_CHECK_INTERVAL = 21600s;
inline constexpr milliseconds UPDATE_LOOP_TICK_STEP = 1s;  // the loop's tick is 60 of these
inline constexpr milliseconds BACKGROUND_NOTIFY_LIMIT = 86400s;
inline constexpr milliseconds BACKGROUND_NOTIFY_POLL = 15s;
inline constexpr milliseconds UPDATE_CONNECT_TIMEOUT = 30s;  // the updater client's connection time-out
inline constexpr milliseconds UPDATE_STALL_TIMEOUT = 60s;  // a transfer that receives nothing this long fails
inline constexpr milliseconds UPDATE_CHECK_DEADLINE = 60s;       // the manifest's whole request, however slow
inline constexpr milliseconds UPDATE_DOWNLOAD_DEADLINE = 7200s;  // a package's whole download, however slow

// Page commands.
inline constexpr milliseconds RESTART_DELAY = 300ms;  // restart_app's pause before the children are stopped

// Intents and contact photos.
inline constexpr milliseconds INTENT_WAIT = 45s;                // longest wait for the application
inline constexpr milliseconds INTENT_CORE_POLL_STEP = 200ms;    // "briefing"/"waiting": app and ready page
inline constexpr milliseconds INTENT_OPEN_POLL_STEP = 100ms;    // "open"/"search": registered app
inline constexpr milliseconds INTENT_CORE_TIMEOUT = 25s;        // the core command "shortcuts"
inline constexpr milliseconds AVATAR_EXPORT_INTERVAL = 21600s;  // 6 h between contact-photo passes
inline constexpr milliseconds CONTACTS_PERMISSION_WAIT = 300s;  // the answer to the address-book request

// The factor every duration is multiplied by (1 outside tests).
double time_scale();
// Test hook: sets the factor (unit tests). Values above 1 or below 0.0001 are clamped.
void set_time_scale(double factor);
// Reads BREVANTO_DESKTOP_TIME_SCALE when the run is a test run; called once at start.
void init_time_scale_from_env();

milliseconds scaled(milliseconds duration);

// The least a time-out that bounds real work (a command, a core that starts, a request's answer) becomes
// under a test scale. Scaling it down only hastens the failure path; below this floor a busy machine would
// make the normal path fail (at 0.01 a 15 s command time-out is 150 ms, less than an interpreter's start).
inline constexpr milliseconds SCALED_TIMEOUT_FLOOR = 5s;
// `scaled`, but never below SCALED_TIMEOUT_FLOOR nor above the duration itself: outside tests, the duration.
milliseconds scaled_timeout(milliseconds duration);

}  // namespace shell::util
