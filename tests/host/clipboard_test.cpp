// The host's reader of the clipboard and the primary selection against real
// owners: xclip offers a text under one type at a time (and TARGETS), as
// bytes of that type's charset.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/clipboard.h"
#include "support/files.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace quarnel::host {
namespace {

// Reads the selection as the page's command does; the text, or the refusal
// prefixed with "refused: ". The answer comes within the reader's own limit.
std::string read_text(GtkWidget* window, Selection which) {
  std::optional<CommandResult> answer;
  read_selection_text(window, which,
                      Responder([&](CommandResult result) { answer = std::move(result); }));
  const auto deadline = std::chrono::steady_clock::now() + kSelectionReadLimit * 2;
  while (!answer && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  if (!answer) return "no answer";
  if (!answer->ok()) return "refused: " + answer->error();
  return json::parse(answer->value()).get<std::string>();
}

// xclip owns the selection (in a process of its own, until another owner
// takes it) and offers `bytes` under `type` alone; once another xclip reads
// them back, it does.
void offer(const test::TempDir& dir, Selection which, const std::string& type,
           const std::string& bytes) {
  const auto file = dir.path() / "offered";
  test::write_file(file, bytes);
  const std::string xclip = std::string("xclip -selection ") +
                            (which == Selection::primary ? "primary" : "clipboard") + " -t '" +
                            type + "'";
  ASSERT_EQ(test::run_command(xclip + " -i '" + file.string() + "' >/dev/null"), 0) << xclip;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (test::command_output(xclip + " -o 2>/dev/null") != bytes) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << xclip << " does not offer the text";
  }
}

struct TypeCase {
  const char* type;
  std::string bytes;  // as the owner offers them
  std::string text;   // as the page gets it
};

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t k = 0; k < times; ++k) out += piece;
  return out;
}

TEST(ClipboardReadTest, EveryTextTypeOfTheReadersListDecodesOnBothSelections) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (ctest runs it under xvfb-run)";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  test::TempDir dir;
  // Over 256 KiB: xclip hands it over incrementally.
  const std::string large = repeated("grüße ✓ ", 40000);
  const std::vector<TypeCase> cases{
      {"UTF8_STRING", "utf8-\xc3\xbcn\xc3\xaf\xe2\x9c\x93", "utf8-ünï✓"},
      {"UTF8_STRING", "bad-\xff-byte", "bad-\xef\xbf\xbd-byte"},
      {"text/plain;charset=utf-8", "echo hi-\xe2\x9c\x93", "echo hi-✓"},
      {"text/plain;charset=utf-8", large, large},
      {"COMPOUND_TEXT", "compound-caf\xe9", "compound-café"},
      {"TEXT", "text-\xc3\xbc\xe2\x9c\x93", "text-ü✓"},
      {"STRING", "latin1-caf\xe9", "latin1-café"},
      {"text/plain", "plain-\xc3\xbc\xe2\x9c\x93", "plain-ü✓"},
  };
  for (Selection which : {Selection::clipboard, Selection::primary}) {
    const char* name = which == Selection::primary ? "primary" : "clipboard";
    for (const TypeCase& c : cases) {
      offer(dir, which, c.type, c.bytes);
      const std::string text = read_text(window, which);
      EXPECT_EQ(text.size(), c.text.size()) << name << " " << c.type;
      EXPECT_EQ(text.substr(0, 64), c.text.substr(0, 64)) << name << " " << c.type;
      EXPECT_TRUE(text == c.text) << name << " " << c.type << ": not the whole text";
    }
  }
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace quarnel::host
