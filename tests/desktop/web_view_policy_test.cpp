// What the desktop backend's web view does with what a page asks of it besides showing it: answers to be
// saved as files never reach the user's folders, only the user's own click hands an address to the
// desktop's opener, and the core's page stays readable in either theme.

#include <spng.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>

#include "backends.h"
#include "page.h"

namespace shell::desktop_test {
namespace {

namespace fs = std::filesystem;
using e2e::Json;
using namespace std::chrono_literals;

class WebViewPolicy : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(Backend::gtk); }
  void start() {
    shell.start(options_for(Backend::gtk));
    ASSERT_TRUE(shell.wait_trace_ev("window.create")) << shell.stderr_text();
  }
  bool traced(const std::string& ev, const std::string& url, std::chrono::milliseconds deadline = 60s) {
    return shell
        .wait_trace([&](const Json& e) { return e.value("ev", "") == ev && e.value("url", "") == url; },
                    deadline)
        .has_value();
  }
  std::vector<std::string> opened() const {
    std::vector<std::string> targets;
    for (const auto& e : shell.trace())
      if (e.value("ev", "") == "open") targets.push_back(e.value("target", ""));
    return targets;
  }
  e2e::Shell shell;
};

TEST_F(WebViewPolicy, AnswersToBeSavedAreRefusedAndTheUsersFilesStayAsTheyWere) {
  const fs::path home = shell.root() / "home";
  const fs::path downloads = home / "Downloads";
  fs::create_directories(downloads);
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  // How a core page can offer a file: as the top page, in a frame, and through a link's download attribute.
  const std::vector<std::string> names{"top.txt", "frame.txt", "link.txt"};
  for (const auto& name : names) std::ofstream(downloads / name) << "the user's own " << name << "\n";
  shell.set_core_behaviour({{"attachments", {{"/files/top", "top.txt"}, {"/files/frame", "frame.txt"}}},
                            {"pages",
                             {{"/files/page",
                               "<!doctype html><iframe src=\"/files/frame\"></iframe>"
                               "<a id=\"l\" download=\"link.txt\" href=\"/files/link\">x</a>"
                               "<script>document.getElementById('l').click()</script>"}}}});
  start();
  const std::string origin = wait_core_origin(shell);
  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", origin + "/files/top"}}), Json({{"allowed", true}}));
  EXPECT_TRUE(traced("window.download_refused", origin + "/files/top")) << shell.stderr_text();
  EXPECT_NE(shell.stderr_text().find("refused a download of " + origin + "/files/top"), std::string::npos);
  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", origin + "/files/page"}}), Json({{"allowed", true}}));
  EXPECT_TRUE(traced("window.download_refused", origin + "/files/frame")) << shell.stderr_text();
  EXPECT_TRUE(traced("window.download_refused", origin + "/files/link")) << shell.stderr_text();

  for (const auto& name : names)
    EXPECT_EQ(e2e::read_file(downloads / name), "the user's own " + name + "\n") << name;
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().parent_path() != downloads && (name.find(".txt") != std::string::npos))
      written.push_back(entry.path().string());
  }
  for (const auto& entry : fs::directory_iterator(downloads))
    if (std::ranges::find(names, entry.path().filename().string()) == names.end())
      written.push_back(entry.path().string());
  EXPECT_EQ(written, std::vector<std::string>{});
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

TEST_F(WebViewPolicy, OnlyTheUsersClickHandsAnAddressToTheOpener) {
  // What a page does by itself: frames made by its script, a refresh, a scripted form post.
  const std::map<std::string, std::pair<std::string, std::vector<std::string>>> pages{
      {"/frames",
       {"<!doctype html><body><script>"
        "for (var i = 0; i < 4; i++) { var f = document.createElement('iframe');"
        " f.src = 'https://example.org/frame' + i; document.body.appendChild(f); }"
        "var m = document.createElement('iframe'); m.src = 'mailto:someone@example.org';"
        " document.body.appendChild(m);"
        "</script></body>",
        {"https://example.org/frame0", "https://example.org/frame3"}}},
      {"/refresh",
       {"<!doctype html><meta http-equiv=\"refresh\" content=\"0;url=https://example.org/refresh\">",
        {"https://example.org/refresh"}}},
      {"/post",
       {"<!doctype html><form id=\"f\" method=\"post\" action=\"https://example.org/post\">"
        "<input name=\"a\" value=\"1\"></form><script>document.getElementById('f').submit()</script>",
        {"https://example.org/post"}}},
  };
  Json behaviour_pages = Json::object();
  for (const auto& [path, page] : pages) behaviour_pages[path] = page.first;
  shell.set_core_behaviour({{"pages", behaviour_pages}});
  start();
  const std::string origin = wait_core_origin(shell);
  for (const auto& [path, page] : pages) {
    SCOPED_TRACE(path);
    EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", origin + path}}), Json({{"allowed", true}}));
    for (const auto& refused : page.second) EXPECT_TRUE(traced("window.refused", refused)) << refused;
  }
  EXPECT_EQ(opened(), std::vector<std::string>{});

  // A click on a link of the core's page still goes to the opener.
  EXPECT_EQ(shell.request({{"op", "navigate"}, {"url", origin + "/"}}), Json({{"allowed", true}}));
  eval_until(shell, "document.readyState + location.pathname",
             [](const Json& v) { return v == "complete/"; });
  eval(shell,
       "var a = document.createElement('a'); a.href = 'https://example.org/clicked'; a.textContent = 'x';"
       " document.body.appendChild(a); a.click(); true");
  EXPECT_TRUE(shell.wait_trace([](const Json& e) {
    return e.value("ev", "") == "open" && e.value("target", "") == "https://example.org/clicked";
  })) << shell.stderr_text();
  EXPECT_EQ(opened(), std::vector<std::string>{"https://example.org/clicked"});

  // Clicks in ten frames at once: a few go to the opener, the rest are refused.
  eval(
      shell,
      "for (var i = 0; i < 10; i++) { var f = document.createElement('iframe'); document.body.appendChild(f);"
      " var a = f.contentDocument.createElement('a'); a.href = 'https://example.org/burst' + i;"
      " f.contentDocument.body.appendChild(a); a.click(); } true");
  std::size_t handed = 0, refused = 0;
  EXPECT_TRUE(e2e::eventually([&] {
    handed = refused = 0;
    for (const auto& e : shell.trace()) {
      if (!e.value("target", "").starts_with("https://example.org/burst")) continue;
      handed += e.value("ev", "") == "open" ? 1 : 0;
      refused += e.value("ev", "") == "open.refused" ? 1 : 0;
    }
    return handed + refused == 10;
  })) << handed
      << " handed over, " << refused << " refused";
  EXPECT_GE(handed, 1u);
  EXPECT_GE(refused, 1u);
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

struct Rgb {
  double r, g, b;
};

// Relative luminance of an sRGB colour (0 black to 1 white), as contrast is measured for readable text.
double luminance(Rgb c) {
  const auto linear = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// The picture's most common colour (the page's background) and the colour that stands out most from it
// (the text), from a PNG file; none when it does not decode.
std::optional<std::pair<Rgb, Rgb>> background_and_text(const fs::path& file) {
  const std::string bytes = e2e::read_file(file);
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  std::size_t size = 0;
  if (!ctx || spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0 ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size) != 0)
    return std::nullopt;
  std::vector<unsigned char> pixels(size);
  if (spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGB8, 0) != 0 || size < 3)
    return std::nullopt;
  std::map<std::uint32_t, std::size_t> counts;
  for (std::size_t i = 0; i + 2 < size; i += 3)
    ++counts[pixels[i] << 16 | pixels[i + 1] << 8 | pixels[i + 2]];
  const auto rgb = [](std::uint32_t c) {
    return Rgb{double(c >> 16), double((c >> 8) & 255), double(c & 255)};
  };
  const auto most = std::ranges::max_element(counts, {}, [](const auto& e) { return e.second; })->first;
  const double base = luminance(rgb(most));
  const auto text = std::ranges::max_element(counts, {}, [&](const auto& e) {
                      return std::abs(luminance(rgb(e.first)) - base);
                    })->first;
  return std::pair{rgb(most), rgb(text)};
}

TEST_F(WebViewPolicy, CorePageIsReadableInEitherTheme) {
  start();
  wait_core_page_loaded(shell);
  struct Case {
    std::string theme;
    bool dark;
  };
  for (const auto& [theme, dark] : {Case{"dark", true}, Case{"light", false}}) {
    SCOPED_TRACE(theme);
    EXPECT_EQ(page_invoke(shell, "set_pref", "{key: 'theme', value: '" + theme + "'}")["ok"], true);
    const Json scheme = std::string(dark ? "true" : "false");
    EXPECT_EQ(eval_until(shell, "String(matchMedia('(prefers-color-scheme: dark)').matches)",
                         [&](const Json& v) { return v == scheme; }),
              scheme);
    // The page is drawn again after the change of scheme: wait for its background to follow.
    const fs::path file = fs::path(BREVANTO_ARTEFACTS_DIR) / ("core-page-" + theme + ".png");
    fs::create_directories(file.parent_path());
    std::optional<std::pair<Rgb, Rgb>> colours;
    e2e::eventually([&] {
      if (shell.request({{"op", "snapshot"}, {"path", file.string()}}) != Json({{"ok", true}})) return false;
      colours = background_and_text(file);
      return colours && (luminance(colours->first) < 0.2) == dark;
    });
    ASSERT_TRUE(colours) << file;
    const double back = luminance(colours->first), text = luminance(colours->second);
    EXPECT_EQ(back < 0.2, dark) << file << " background luminance " << back;
    // Readable text: a contrast ratio of at least 4.5 to 1.
    const double ratio = (std::max(back, text) + 0.05) / (std::min(back, text) + 0.05);
    EXPECT_GE(ratio, 4.5) << file << " text luminance " << text << ", background " << back;
  }
  shell.request({{"op", "exit_requested"}});
  EXPECT_EQ(shell.wait_exit(), 0);
}

}  // namespace
}  // namespace shell::desktop_test
