// Calls of the AI commands through the dispatcher, and the stored key, for
// the AI tests (which run inside a keyring session of their own).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "ai/ai_key.h"
#include "files/secret_store.h"
#include "support/dispatch_call.h"

namespace quarnel::test {

inline std::future<CommandResult> start_ai(const std::string& command, const json& args) {
  return start_command(command, args, nullptr).answer;
}

// Waits (bounded) for the answer: its JSON text, or "ERR:" and the error.
inline std::string answer_of(std::future<CommandResult>& answer) {
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return "<no answer>";
  }
  CommandResult r = answer.get();
  return r ? *r : "ERR:" + r.error();
}

inline std::string call_ai(const std::string& command, const json& args) {
  auto answer = start_ai(command, args);
  return answer_of(answer);
}

inline void store_ai_key(const std::string& key) { ASSERT_TRUE(secret_set(kAiKeyUser, key)); }

inline void forget_ai_key() { ASSERT_TRUE(secret_delete(kAiKeyUser)); }

}  // namespace quarnel::test
