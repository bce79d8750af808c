// Reading a page's call as the bridge posts it, and the menu's accelerators in GTK's notation.

#include <gtest/gtest.h>

#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/page_api.h"

namespace shell::platform::gtk {
namespace {

// Each case gives read_page_call the posted text, the page's own href and the view's address. An
// accepted call must yield app_info with object args and that href; a refusal must carry an error
// containing the listed phrase.
TEST(PageCall, ReadsWellFormedCallsAndRefusesTheRest) {
  const std::string core = "http://127.0.0.1:4321/app/settings";
  struct Case {
    std::string call, href, view, error;  // error empty: accepted
  };
  // A call without "args" still reads as an object, and a repeated "cmd" key is refused as
  // malformed. The last case exceeds MAX_PAGE_CALL_BYTES on its padding alone.
  const Case cases[] = {
      {R"({"id":1,"cmd":"app_info","args":{}})", core, core, ""},
      {R"({"id":1,"cmd":"app_info"})", core, core, ""},
      {R"({"id":1,"cmd":"app_info"})", "http://127.0.0.1:4321/", core, ""},  // same page, moved in place
      {R"({"id":1,"cmd":"app_info"})", "about:blank", "about:blank", ""},    // the capability decides
      {"not json", core, core, "malformed call"},
      {"[1,2]", core, core, "malformed call"},
      {R"({"id":1,"cmd":42})", core, core, "no command name"},
      {R"({"id":1,"cmd":"app_info","args":[1]})", core, core, "not an object"},
      {R"({"id":1,"cmd":"a","cmd":"b"})", core, core, "malformed call"},
      {R"({"id":1,"cmd":"app_info"})", "app://localhost/index.html", core, "no longer shown"},
      {R"({"id":1,"cmd":"app_info"})", "http://127.0.0.1:9/", core, "no longer shown"},
      {R"({"id":1,"cmd":"app_info"})", core, "about:blank", "no longer shown"},
      {R"({"cmd":"x","args":{"s":")" + std::string(MAX_PAGE_CALL_BYTES, 'x') + "\"}}", core, core,
       "too large"},
  };
  for (const auto& c : cases) {
    const auto call = read_page_call(c.call, c.href, c.view);
    if (c.error.empty()) {
      // The text is cut to 80 characters because the oversized case would flood the failure
      // message.
      ASSERT_TRUE(call) << c.call.substr(0, 80) << ": " << call.error();
      EXPECT_EQ(call->command, "app_info");
      EXPECT_TRUE(call->args.is_object());
      EXPECT_EQ(call->href, c.href);
    } else {
      ASSERT_FALSE(call) << c.call.substr(0, 80);
      EXPECT_NE(call.error().find(c.error), std::string::npos)
          << c.call.substr(0, 80) << ": " << call.error();
    }
  }
}

TEST(PageCall, EventScriptCarriesAnyTextSafely) {
  // The value mixes both quotes, a closing script tag and a newline; the script must stay on one
  // line and still name the event.
  const std::string script = page_event_script("update-available", {{"v", "a'b\"c</script>\n"}});
  EXPECT_EQ(script.find('\n'), std::string::npos);
  EXPECT_NE(script.find("brevanto:event"), std::string::npos);
}

// Input with no key after the plus sign or with two keys yields an empty string, as does empty
// input.
TEST(MenuAccelerator, TranslatesModifiersAndKeys) {
  const std::pair<std::string, std::string> cases[] = {
      {"CmdOrCtrl+R", "<Primary>r"},
      {"CmdOrCtrl+Shift+Q", "<Primary><Shift>q"},
      {"Alt+F4", "<Alt>F4"},
      {"Ctrl+,", "<Primary>comma"},  // GTK names a sign's key: "<Primary>," parses to no key at all
      {"", ""},
      {"CmdOrCtrl+", ""},
      {"CmdOrCtrl+R+S", ""},
  };
  for (const auto& [given, wanted] : cases) EXPECT_EQ(gtk_accelerator(given), wanted) << given;
}

}  // namespace
}  // namespace shell::platform::gtk
