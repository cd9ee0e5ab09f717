// The host command table, without a display: every host command the front
// end calls (read from its sources) is granted to the page and has a
// handler, every test command the end-to-end tests call is the WebDriver
// variant's alone, and each refused name answers its text.
#include "host/host_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace quarnel::host {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = QUARNEL_SOURCE_DIR;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The dotted names (host commands; program commands have no dot) that the
// files pass to invoke: the string literals between "invoke(" (or
// "invoke<...>(") and the first "," or ")" after it, so both names of
// `invoke(a ? "x.y" : "x.z")` count.
std::set<std::string> invoked_names(const std::vector<fs::path>& files) {
  static const std::regex call(R"(invoke\s*(<[^>()]*>)?\(([^,)]*))");
  static const std::regex name(R"re("([a-z_]+\.[a-z_]+)")re");
  std::set<std::string> names;
  for (const fs::path& file : files) {
    const std::string text = read_text(file);
    for (std::sregex_iterator c(text.begin(), text.end(), call), end; c != end; ++c) {
      const std::string head = (*c)[2].str();
      for (std::sregex_iterator n(head.begin(), head.end(), name); n != end; ++n) {
        names.insert((*n)[1].str());
      }
    }
  }
  return names;
}

// The front end's TypeScript files: those of the end-to-end tests, or the
// page's own code without its unit tests.
std::vector<fs::path> web_sources(bool e2e) {
  std::vector<fs::path> files;
  const fs::path web = kSourceDir / "web";
  for (auto it = fs::recursive_directory_iterator(web); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (name == "node_modules" || name == "dist" || name == "generated") {
        it.disable_recursion_pending();
      }
      continue;
    }
    const bool in_e2e = it->path().string().starts_with((web / "e2e").string() + "/");
    const bool code = name.ends_with(".ts") || name.ends_with(".tsx");
    const bool unit_test = name.ends_with(".test.ts") || name.ends_with(".test.tsx");
    if (code && in_e2e == e2e && (e2e || !unit_test)) files.push_back(it->path());
  }
  return files;
}

std::string not_found(const std::string& name) { return "Command " + name + " not found"; }
std::string not_allowed(const std::string& name, const std::string& window) {
  return name + " not allowed on window " + window +
         ": it is not in the application's granted commands";
}

TEST(HostCommandsTest, EveryHostCommandThePageCallsIsGrantedAndHandled) {
  std::vector<fs::path> files = web_sources(false);
  files.push_back(kSourceDir / "src/host/page_script.js");
  const std::set<std::string> names = invoked_names(files);
  // Read from both the bridge module and the page script (a conditional one
  // among them), so a reader that finds nothing cannot pass.
  for (const char* known :
       {"window.minimize", "dialog.save", "event.listen", "flow.ack",
        "window.internal_toggle_maximize", "window.start_dragging", "clipboard.read_text",
        "clipboard.write_text", "clipboard.read_primary_text", "clipboard.write_primary_text"}) {
    EXPECT_TRUE(names.contains(known)) << known;
  }
  for (const std::string& name : names) {
    for (bool webdriver : {false, true}) {
      auto row = find_host_command(name, "main", webdriver);
      ASSERT_TRUE(row.ok()) << name << ": " << row.error();
      EXPECT_EQ((*row)->caller, Caller::page) << name;
      EXPECT_NE((*row)->handler, nullptr) << name;
    }
  }
}

TEST(HostCommandsTest, EveryHostCommandTheEndToEndTestsCallIsThere) {
  const std::set<std::string> names = invoked_names(web_sources(true));
  EXPECT_TRUE(names.contains("test.emit_sequence"));
  EXPECT_TRUE(names.contains("test.reload"));  // the harness's
  for (const std::string& name : names) {
    if (name == "window.set_size") continue;  // called to be refused (below)
    auto row = find_host_command(name, "main", true);
    ASSERT_TRUE(row.ok()) << name << ": " << row.error();
    EXPECT_NE((*row)->handler, nullptr) << name;
    if (name.starts_with("test.")) {
      EXPECT_EQ((*row)->caller, Caller::webdriver) << name;
      EXPECT_EQ(find_host_command(name, "main", false).error(), not_found(name));
    }
  }
}

TEST(HostCommandsTest, RefusedNamesAnswerTheirTexts) {
  struct Case {
    const char* name;
    const char* window;
    bool webdriver;
    std::string error;
  };
  const Case cases[] = {
      {"window.set_size", "main", true, not_allowed("window.set_size", "main")},
      {"opener.open_path", "main", false, not_allowed("opener.open_path", "main")},
      {"window.minimize", "other", false, not_allowed("window.minimize", "other")},
      {"window.no_such_thing", "main", true, not_found("window.no_such_thing")},
      {"menu.new", "main", true, not_found("menu.new")},
      {"WINDOW.MINIMIZE", "main", true, not_found("WINDOW.MINIMIZE")},
      {"test.emit", "main", false, not_found("test.emit")},
      {"ssh_write", "main", true, not_found("ssh_write")},  // a program command
      {"", "main", true, not_found("")},
  };
  for (const Case& c : cases) {
    auto row = find_host_command(c.name, c.window, c.webdriver);
    ASSERT_FALSE(row.ok()) << c.name;
    EXPECT_EQ(row.error(), c.error);
  }
}

TEST(HostCommandsTest, EachNameHasOneRowAndOnlyRefusedRowsLackAHandler) {
  std::set<std::string_view> seen;
  for (const HostCommand& c : host_commands()) {
    EXPECT_TRUE(seen.insert(c.name).second) << c.name;
    EXPECT_EQ(c.handler == nullptr, c.caller == Caller::nobody) << c.name;
  }
}

TEST(HostCommandsTest, TheOpenerTakesWebMailAndPhoneAddressesOnly) {
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.test/a", true},
      {"HTTP://example.test", true},
      {"mailto:a@b.test", true},
      {"Tel:+100", true},
      {"file:///etc/passwd", false},
      {"/etc/passwd", false},
      {"javascript:alert(1)", false},
      {"httpx://example.test", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(url_in_opener_scope(c.url), c.opens) << c.url;
}

}  // namespace
}  // namespace quarnel::host
