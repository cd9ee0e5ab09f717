// The page script that delivers one drain turn's events. An event with a JSON
// payload becomes one call of the page's deliver function. Byte events (a
// session's output) of one name are joined into one call that carries their
// bytes as one Base64 string and the length of each event, so the page
// decodes them once and its listeners still get every event's payload, in
// order. Nothing of an event is part of the script's text: the script is the
// body of a function whose arguments a0, a1, ... are strings (event names,
// JSON payloads, Base64 texts, lengths as decimals joined by commas), so the
// page never parses the data as script source, and every turn with the same
// calls has the same text, which the page's engine compiles once and reuses
// (texts that differ every turn would each be compiled and kept in its code
// cache). A JSON event ends the joining: byte events after it go into new
// calls, after it, so no event overtakes a JSON event emitted before it (a
// closed event, for instance). Byte events of different names may be
// reordered among themselves; those of one name never are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::host {

// Standard Base64 with padding, appended to `out`.
void append_base64(std::string& out, std::span<const std::uint8_t> bytes);

// The name of the function's argument k: "a0", "a1", ...
std::string argument_name(std::size_t k);

// One turn's script: a function body and the texts it names a0, a1, ...
struct Delivery {
  std::string body;
  std::vector<std::string> texts;
};

class DeliveryScript {
 public:
  void add_json(std::string_view name, std::string_view payload_json);
  void add_bytes(std::string_view name, std::span<const std::uint8_t> bytes);

  // The size the body and texts will have once the open byte calls are written.
  std::size_t size() const;
  bool empty() const { return script_.empty() && groups_.empty(); }
  // The script so far; the builder starts over.
  Delivery take();

 private:
  // The Base64 text is written as the bytes come; the last 0 to 2 bytes
  // of a group wait in `carry` for the next event or the group's end.
  struct Group {
    std::string name;
    std::string text;
    std::uint8_t carry[2] = {0, 0};
    std::size_t carry_len = 0;
    std::vector<std::size_t> lengths;
  };
  // Adds `text` as the function's next argument; gives the argument's name.
  std::string argument(std::string text);
  void close_groups();

  std::string script_;
  std::vector<std::string> texts_;
  std::size_t texts_size_ = 0;
  std::vector<Group> groups_;   // in the order of their first event
  std::size_t group_size_ = 0;  // name, Base64 and length texts of the open groups
};

}  // namespace quarnel::host
