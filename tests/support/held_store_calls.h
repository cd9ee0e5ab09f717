// Commands called while the stalled Secret Service holds the store's
// answer, as it does while its prompt waits for the user: each call must
// hand the calling thread (the window's, in the app) back at once, and
// answer once the service has.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <span>
#include <string>

#include "support/dispatch_call.h"
#include "support/stalled_secret_service.h"

namespace quarnel::test {

struct HeldStoreCall {
  const char* command;
  const char* args;
  bool ok;
  const char* answer_start;
};

inline void expect_answers_after_release(StalledSecretService& service,
                                         std::span<const HeldStoreCall> calls) {
  using namespace std::chrono_literals;
  for (const HeldStoreCall& c : calls) {
    service.hold();
    auto started = start_command(c.command, json::parse(c.args), nullptr);
    ASSERT_TRUE(started.handled) << c.command;
    // Back on this thread while the store's call is held unanswered.
    ASSERT_TRUE(service.wait_for_held_call(10s)) << c.command;
    EXPECT_EQ(started.answer.wait_for(0s), std::future_status::timeout) << c.command;
    service.release();
    ASSERT_EQ(started.answer.wait_for(30s), std::future_status::ready) << c.command;
    CommandResult answer = started.answer.get();
    ASSERT_EQ(answer.ok(), c.ok) << c.command << ": " << (answer.ok() ? *answer : answer.error());
    const std::string& text = answer.ok() ? *answer : answer.error();
    EXPECT_EQ(text.rfind(c.answer_start, 0), 0u) << c.command << ": " << text;
  }
}

}  // namespace quarnel::test
