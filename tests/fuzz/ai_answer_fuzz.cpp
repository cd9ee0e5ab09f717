// The AI server's answer to a chat-completion request (any status and body):
// the reply text it gives, or the error, is valid UTF-8 whatever the body
// held. The first byte picks the status: even a success, odd a failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ai/chat_request.h"
#include "lib/unicode_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  quarnel::http::Response response;
  response.status = data[0] % 2 == 0 ? 200 : 400 + data[0] % 100;
  response.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  auto answer = quarnel::chat_answer(response);
  const std::string& text = answer ? *answer : answer.error().detail();
  if (!quarnel::is_valid_utf8(text)) std::abort();
  return 0;
}
