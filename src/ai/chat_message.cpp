/*
 * Turns the JSON `messages` argument into a list of typed turns. The array reader hands each
 * element to a message reader, which fetches its two texts through one helper; the first error
 * travels back up unchanged and ends the whole read.
 */
#include "ai/chat_message.h"

#include "lib/args.h"

namespace quarnel {

namespace {

// A required text member of a message object.
Result<std::string, std::string> text_field(const json& object, const char* key) {
  // Absent and mistyped are different errors: {"role":null} gives the type error, {} the
  // missing-field one.
  auto it = object.find(key);
  if (it == object.end()) return fail("missing field `" + std::string(key) + "`");
  if (!it->is_string()) return fail(invalid_type(*it, "a string"));
  return it->get<std::string>();
}

Result<ChatMessage, std::string> parse_message(const json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "struct ChatMessage"));
  auto role = text_field(value, "role");
  if (!role) return fail(std::move(role).error());
  auto content = text_field(value, "content");
  if (!content) return fail(std::move(content).error());
  return ChatMessage{std::move(*role), std::move(*content)};
}

}  // namespace

Result<std::vector<ChatMessage>, std::string> parse_chat_messages(const json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<ChatMessage> messages;
  messages.reserve(value.size());
  // Order is kept, and an empty array gives an empty list, not an error.
  for (const json& element : value) {
    auto message = parse_message(element);
    if (!message) return fail(std::move(message).error());
    messages.push_back(std::move(*message));
  }
  return messages;
}

}  // namespace quarnel
