/*
 * Owns a well-known name on the session bus and, once the bus is acquired, exports one object
 * whose Run(action, argument) calls go to the IntentRunner on a bounded worker pool. A shared
 * State holds the names, runner, pool, parsed interface and registration. Each GIO callback set
 * gets its own heap-allocated shared_ptr copy, freed by drop_state, so State lives while the
 * IntentBus or any GIO user of it remains. Losing the name, or destroying the IntentBus, withdraws
 * the object.
 */
#include "platform/linux/intent_bus.h"

#include <gio/gio.h>

#include <iostream>
#include <utility>

#include "util/worker_pool.h"

namespace shell::platform::linux {

struct IntentBus::State {
  IntentBusNames names;
  IntentRunner runner;
  // The calls being answered: a few threads, a bounded queue; a call beyond it is refused at once.
  util::WorkerPool calls{INTENT_BUS_WORKERS, INTENT_BUS_QUEUE_LIMIT};
  GDBusNodeInfo* node = nullptr;
  guint owner = 0;
  // Main context only:
  GDBusConnection* connection = nullptr;
  guint registration = 0;

  void unregister() {
    // Both fields are cleared before acting, so a second call, from on_name_lost and then the
    // destructor, finds nothing left to undo.
    const guint id = std::exchange(registration, 0);
    GDBusConnection* bus = std::exchange(connection, nullptr);
    if (id != 0) g_dbus_connection_unregister_object(bus, id);
    if (bus != nullptr) g_object_unref(bus);
  }
  ~State() {
    unregister();
    if (node != nullptr) g_dbus_node_info_unref(node);
  }
};

namespace {

using StatePtr = std::shared_ptr<IntentBus::State>;

// GIO user data is a heap StatePtr; state_of borrows it and drop_state deletes it when GIO lets go
// of the user data.
StatePtr& state_of(gpointer data) { return *static_cast<StatePtr*>(data); }
void drop_state(gpointer data) { delete static_cast<StatePtr*>(data); }

std::string valid_utf8(const std::string& text) {
  // Valid text is returned unchanged; otherwise invalid bytes are replaced, since GVariant strings
  // must be valid UTF-8.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string copy(valid);
  g_free(valid);
  return copy;
}

// Runs one call on a worker of the bus's pool and returns on the invocation from there (GDBus allows it).
void answer_on_worker(util::WorkerPool& calls, const IntentRunner& runner, std::string action,
                      std::string argument, GDBusMethodInvocation* invocation) {
  // The job holds a copy of the runner and owns the strings, so it needs neither the State nor the
  // call's parameters once this returns.
  const bool queued = calls.try_submit([runner, action = std::move(action), argument = std::move(argument),
                                        invocation] {
    // An empty argument is passed as no argument, so the runner cannot tell an empty text from a
    // missing one.
    const auto answer = runner(action, argument.empty() ? std::nullopt : std::optional(argument));
    if (answer)
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", valid_utf8(*answer).c_str()));
    else
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 valid_utf8(answer.error()).c_str());
  });
  // A full queue is answered at once with LimitsExceeded rather than blocking the main context.
  if (!queued)
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.LimitsExceeded",
                                               "too many intents at once");
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  if (g_strcmp0(method, "Run") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "no such method");
    return;
  }
  // The bus has checked the arguments against the interface: two texts, valid UTF-8 without NUL.
  const gchar* action = nullptr;
  const gchar* argument = nullptr;
  // "&s" borrows the strings from parameters; they become std::string in the call below, before
  // the job is queued.
  g_variant_get(parameters, "(&s&s)", &action, &argument);
  auto& state = state_of(data);
  answer_on_worker(state->calls, state->runner, action, argument, invocation);
}

const GDBusInterfaceVTable VTABLE = {on_method_call, nullptr, nullptr, {}};

void on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer data) {
  auto& state = state_of(data);
  GError* error = nullptr;
  // The registration gets its own StatePtr, released by drop_state when unregistered;
  // interfaces[0] is the single interface the XML declares.
  const guint id = g_dbus_connection_register_object(connection, state->names.object_path.c_str(),
                                                     state->node->interfaces[0], &VTABLE, new StatePtr(state),
                                                     drop_state, &error);
  // A failed registration leaves the name owned but nothing served; connection and registration
  // stay unset.
  if (id == 0) {
    std::cerr << "intents: cannot serve " << state->names.object_path
              << " on the session bus: " << (error != nullptr ? error->message : "unknown error")
              << std::endl;
    g_clear_error(&error);
    return;
  }
  // The connection is referenced so that unregister can use it later; unregister also releases
  // that reference.
  state->connection = G_DBUS_CONNECTION(g_object_ref(connection));
  state->registration = id;
}

void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  std::cerr << "intents: cannot own " << name << " on the session bus"
            << (connection == nullptr ? " (no session bus)" : "") << std::endl;
  // GIO calls this both when the name is lost and when it is never obtained.
  state_of(data)->unregister();
}

std::string interface_xml(const std::string& interface) {
  // The interface name goes into the XML unescaped; intent_bus_names has already checked it as an
  // interface name.
  return "<node><interface name='" + interface +
         "'><method name='Run'><arg type='s' name='action' direction='in'/>"
         "<arg type='s' name='argument' direction='in'/><arg type='s' name='answer' direction='out'/>"
         "</method></interface></node>";
}

}  // namespace

std::expected<IntentBusNames, std::string> intent_bus_names(const std::string& identifier) {
  // Unique names, those starting with ':', are refused because only a well-known name can be
  // owned.
  if (!g_dbus_is_name(identifier.c_str()) || g_dbus_is_unique_name(identifier.c_str()))
    return std::unexpected("not a bus name: " + identifier);
  std::string path = "/" + identifier;
  std::string interface = identifier;
  // For "org.example.my-app" the path becomes "/org/example/my_app" and the interface
  // "org.example.my_app.Intents"; '-' is allowed in bus names but not in paths or interface names.
  for (auto& c : path)
    if (c == '.')
      c = '/';
    else if (c == '-')
      c = '_';
  for (auto& c : interface)
    if (c == '-') c = '_';
  interface += ".Intents";
  // The results are checked again in case a substitution still leaves a shape the path or
  // interface rules refuse.
  if (!g_variant_is_object_path(path.c_str()) || !g_dbus_is_interface_name(interface.c_str()))
    return std::unexpected("no object path or interface for " + identifier);
  return IntentBusNames{identifier, path, interface};
}

std::expected<std::unique_ptr<IntentBus>, std::string> IntentBus::start(const std::string& identifier,
                                                                        IntentRunner runner) {
  auto names = intent_bus_names(identifier);
  if (!names) return std::unexpected(names.error());
  auto state = std::make_shared<State>();
  state->names = std::move(*names);
  state->runner = std::move(runner);
  GError* error = nullptr;
  state->node = g_dbus_node_info_new_for_xml(interface_xml(state->names.interface).c_str(), &error);
  if (state->node == nullptr) {
    std::string text = error != nullptr ? error->message : "bad interface";
    g_clear_error(&error);
    return std::unexpected(text);
  }
  // No queueing: a second instance with the name taken runs without the service.
  state->owner =
      g_bus_own_name(G_BUS_TYPE_SESSION, state->names.bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                     on_bus_acquired, nullptr, on_name_lost, new StatePtr(state), drop_state);
  // The name is requested without waiting: start returns before it is acquired, and the callbacks
  // run later in the thread-default main context.
  return std::unique_ptr<IntentBus>(new IntentBus(std::move(state)));
}

IntentBus::~IntentBus() {
  // The name is given up first, so no on_bus_acquired can register after the object is withdrawn.
  g_bus_unown_name(state_->owner);
  state_->unregister();
}

}  // namespace shell::platform::linux
