#include "app/command_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "lib/ordered_lanes.h"
#include "lib/runtime.h"
#include "support/dispatch_call.h"

namespace quarnel {
namespace {

struct Answer {
  bool handled;
  std::optional<CommandResult> result;
};

// Dispatches a call and waits (bounded) for its one answer.
Answer dispatch(const std::string& name, json args) {
  auto started = test::start_command(name, std::move(args), nullptr);
  if (!started.handled) return {false, std::nullopt};
  if (started.answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << name << " was never answered";
    return {true, std::nullopt};
  }
  return {true, started.answer.get()};
}

TEST(DispatcherTest, TableHoldsTheSixteenCommands) {
  const char* names[] = {"list_profiles",     "save_profile",  "delete_profile", "ssh_connect",
                         "ssh_write",         "ssh_resize",    "ssh_disconnect", "sftp_list",
                         "sftp_canonicalize", "sftp_download", "sftp_upload",    "ai_get_config",
                         "ai_save_config",    "ai_chat",       "check_update",   "ignore_update"};
  ASSERT_EQ(command_table().size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(command_table()[i].name, names[i]);
  int sync = 0;
  for (const auto& spec : command_table()) sync += spec.sync != nullptr ? 1 : 0;
  // The profile and AI settings commands wait on the credential store, so
  // they run as tasks.
  EXPECT_EQ(sync, 1);
}

TEST(DispatcherTest, UnknownAndMiscasedNamesAreNotHandled) {
  for (const char* name : {"SSH_WRITE", "ssh_write ", "Ssh_write", "nope", ""}) {
    Answer a = dispatch(name, json::object());
    EXPECT_FALSE(a.handled) << name;
  }
}

TEST(DispatcherTest, ArgumentErrorsReachThePageWithExactTexts) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"ssh_write", R"({"data":[1]})",
       "invalid args `sessionId` for command `ssh_write`: command ssh_write missing required key "
       "sessionId"},
      {"ssh_write", R"({"sessionId":"x","data":[256]})",
       "invalid args `data` for command `ssh_write`: invalid value: integer `256`, expected u8"},
      {"ssh_resize", R"({"sessionId":"x","cols":-1,"rows":1})",
       "invalid args `cols` for command `ssh_resize`: invalid value: integer `-1`, expected u32"},
      {"ssh_resize", R"({"sessionId":"x","cols":80,"rows":2.5})",
       "invalid args `rows` for command `ssh_resize`: invalid type: floating point `2.5`, "
       "expected u32"},
      {"check_update", R"({"manual":"true","uiLanguage":"en"})",
       "invalid args `manual` for command `check_update`: invalid type: string \"true\", "
       "expected a boolean"},
      {"delete_profile", R"({"id":7})",
       "invalid args `id` for command `delete_profile`: invalid type: integer `7`, expected a "
       "string"},
      {"sftp_upload", R"({"sessionId":"s","localPath":"/x"})",
       "invalid args `remoteDir` for command `sftp_upload`: command sftp_upload missing required "
       "key remoteDir"},
  };
  for (const auto& c : cases) {
    Answer a = dispatch(c.command, json::parse(c.args));
    ASSERT_TRUE(a.handled) << c.command;
    ASSERT_TRUE(a.result.has_value());
    ASSERT_FALSE(a.result->ok()) << c.command;
    EXPECT_EQ(a.result->error(), c.error);
  }
}

TEST(ResponderTest, ErrorTextsAreHandedOnAsValidUtf8WithoutNul) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string error;
    std::string handed;
  } cases[] = {
      {"sftp error: Failure: caf\xE9", "sftp error: Failure: caf" + fffd},
      {std::string("a\0b", 3), "a" + fffd + "b"},
      {std::string("\xFF\0", 2), fffd + fffd},
      {"ssh error: not a directory: /t\xC3\xA9st/\xF0\x9F\x98\x80",
       "ssh error: not a directory: /t\xC3\xA9st/\xF0\x9F\x98\x80"},  // valid: unchanged
  };
  for (const Case& c : cases) {
    std::optional<CommandResult> got;
    Responder responder([&](CommandResult r) { got = std::move(r); });
    responder.respond(fail(c.error));
    ASSERT_TRUE(got && !got->ok());
    EXPECT_EQ(got->error(), c.handed);
  }
  // Results are the JSON writer's, as they were.
  std::optional<CommandResult> got;
  Responder responder([&](CommandResult r) { got = std::move(r); });
  responder.respond(std::string("\"\xFF\""));
  EXPECT_EQ(got->value(), "\"\xFF\"");
}

TEST(OrderedLanesTest, TasksOfOneKeyRunInStartOrderOneAtATime) {
  // The lane's drainer still looks at the lanes after the last task has
  // signalled, so they outlive the test, as the dispatcher's shared ones do.
  static OrderedLanes lanes;
  std::mutex m;
  std::vector<int> seen;
  int running = 0;
  bool overlapped = false;
  std::promise<void> done;
  constexpr int kTasks = 200;
  for (int i = 0; i < kTasks; ++i) {
    lanes.spawn("s", [&, i]() -> asio::awaitable<void> {
      {
        std::lock_guard lock(m);
        overlapped |= ++running > 1;
      }
      // Suspend mid-task, as a write waiting for room in a queue would.
      asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::microseconds(50));
      co_await t.async_wait(asio::use_awaitable);
      {
        std::lock_guard lock(m);
        --running;
        seen.push_back(i);
      }
      // Signalled with the lock released: the test's mutex ends with it.
      if (i == kTasks - 1) done.set_value();
    });
  }
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(overlapped);
  std::vector<int> want(kTasks);
  for (int i = 0; i < kTasks; ++i) want[i] = i;
  EXPECT_EQ(seen, want);
}

TEST(OrderedLanesTest, RunOrSpawnRunsAtOnceOnlyWhileTheLaneIsIdleAndKeepsArrivalOrder) {
  static OrderedLanes lanes;
  std::mutex m;
  std::vector<std::string> seen;
  auto note = [&](const std::string& what) {
    std::lock_guard lock(m);
    seen.push_back(what);
  };
  std::promise<void> done;
  std::atomic<bool> release{false};
  // Notes `what` when it runs; "hold" waits until released, as a write
  // waiting for room in its queue would.
  auto task = [&](std::string what) -> OrderedLanes::Task {
    return [&, what]() -> asio::awaitable<void> {
      while (what == "hold" && !release) {
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
        co_await t.async_wait(asio::use_awaitable);
      }
      note(what);
      if (what == "last") done.set_value();
    };
  };
  // Idle: done on this thread before the call returns; the task never runs.
  lanes.run_or_spawn(
      "k",
      [&] {
        note("now 1");
        return true;
      },
      task("task 1"));
  {
    std::lock_guard lock(m);
    EXPECT_EQ(seen, std::vector<std::string>{"now 1"});
  }
  // Declined: its task keeps its place ahead of one started while `now` ran.
  lanes.run_or_spawn(
      "k",
      [&] {
        lanes.spawn("k", task("hold"));
        return false;
      },
      task("task 2"));
  // Busy: `now` is not called; the task waits its turn.
  lanes.run_or_spawn(
      "k",
      [&] {
        note("now 3");
        return true;
      },
      task("task 3"));
  lanes.spawn("k", task("last"));
  release = true;
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  std::lock_guard lock(m);
  EXPECT_EQ(seen, (std::vector<std::string>{"now 1", "task 2", "hold", "task 3", "last"}));
}

}  // namespace
}  // namespace quarnel
