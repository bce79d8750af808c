// The floor of the desktop figures: a bare WebKitGTK window that does what any desktop launcher of the core
// must do and nothing more. Starts the stand-in core's page server the way bench_floor does, opens one
// window with one web view (compositing as the environment says), polls the core's port, loads its first
// page, and prints "loaded <ms from its main>" when the page has finished loading (the bench times it from
// its own fork, as it times the shell; this figure leaves out the program's loading). Then it keeps running
// until its standard input closes, so that the bench can read its memory, and stops the core.
//
// Usage: bench_desktop_bare <bundle directory> <data directory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../floor/loopback.h"

extern char** environ;

namespace {

double g_start_ms = 0;
int g_port = 0;
pid_t g_core = -1;

double now_ms() { return static_cast<double>(g_get_monotonic_time()) / 1000.0; }

using bench_floor::free_port;
using bench_floor::port_open;

pid_t start_core(const std::string& bundle, const std::string& data_dir) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (strncmp(*e, "BREVANTO_", 9) != 0) env.emplace_back(*e);
  env.push_back("BREVANTO_DATA_DIR=" + data_dir);
  env.push_back("BREVANTO_BIND=127.0.0.1");
  env.push_back("BREVANTO_PORT=" + std::to_string(g_port));
  env.push_back("BREVANTO_SHELL_TOKEN=" + std::string(48, '0'));
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string php = bundle + "/php", script = bundle + "/resources/app/bin/brevanto", serve = "serve";
  char* argv[] = {php.data(), script.data(), serve.data(), nullptr};
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int error = posix_spawn(&pid, php.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

gboolean poll_port(gpointer view) {
  if (!port_open(g_port)) return G_SOURCE_CONTINUE;
  const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/";
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  return G_SOURCE_REMOVE;
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("loaded %.1f\n", now_ms() - g_start_ms);
  std::fflush(stdout);
}

gboolean on_stdin(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  g_start_ms = now_ms();
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <bundle directory> <data directory>\n", argv[0]);
    return 2;
  }
  g_port = free_port();
  g_core = start_core(argv[1], argv[2]);
  if (g_port < 0 || g_core < 0 || !gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), nullptr);
  gtk_widget_show_all(window);
  g_timeout_add(10, poll_port, view);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  gtk_main();
  kill(g_core, SIGTERM);
  waitpid(g_core, nullptr, 0);
  return 0;
}
