/*
 * Builds a function body and its separate string arguments from a run of events. Byte events
 * gather in open groups, one per name, and are encoded as they arrive, while a JSON event first
 * writes out the open groups and then its own call. Both paths store their texts through one
 * helper, whose numbering ties each name in the body to its place in the list. Taking the result
 * closes what is still open and resets the builder for the next run.
 */
#include "host/delivery_script.h"

namespace quarnel::host {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void encode_triple(std::string& out, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const std::uint32_t v = (std::uint32_t{a} << 16) | (std::uint32_t{b} << 8) | c;
  out += kAlphabet[(v >> 18) & 63];
  out += kAlphabet[(v >> 12) & 63];
  out += kAlphabet[(v >> 6) & 63];
  out += kAlphabet[v & 63];
}

// The last one or two bytes of a run, with "=" padding.
void encode_tail(std::string& out, const std::uint8_t* p, std::size_t n) {
  // Without this return, an empty tail would still append four characters. One byte 0x4D encodes
  // as "TQAA", and the two overwrites make it "TQ==".
  if (n == 0) return;
  encode_triple(out, p[0], n > 1 ? p[1] : 0, 0);
  out[out.size() - 1] = '=';
  if (n == 1) out[out.size() - 2] = '=';
}

}  // namespace

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
  // Rounds up to whole triples: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) encode_triple(out, bytes[i], bytes[i + 1], bytes[i + 2]);
  encode_tail(out, bytes.data() + i, bytes.size() - i);
}

void DeliveryScript::add_json(std::string_view name, std::string_view payload_json) {
  // Must come before the arguments below are added, so that earlier bytes get their call ahead of
  // this one.
  close_groups();
  const std::string event = argument(std::string(name));
  const std::string payload = argument(std::string(payload_json));
  script_ += "window.__QUARNEL_HOST__.__deliver(" + event + ",JSON.parse(" + payload + "));";
}

void DeliveryScript::add_bytes(std::string_view name, std::span<const std::uint8_t> bytes) {
  Group* group = nullptr;
  for (Group& g : groups_) {
    if (g.name == name) group = &g;
  }
  if (group == nullptr) {
    group = &groups_.emplace_back();
    group->name = std::string(name);
    group_size_ += name.size();
  }
  const std::size_t before = group->text.size();
  std::size_t i = 0;
  // Complete the bytes carried over from the event before (one or two).
  if (group->carry_len == 1 && i < bytes.size()) {
    // Events of 4 and then 3 bytes: the first leaves one byte in the carry, the second spends two
    // completing that triple and leaves one again.
    group->carry[1] = bytes[i++];
    group->carry_len = 2;
  }
  if (group->carry_len == 2 && i < bytes.size()) {
    encode_triple(group->text, group->carry[0], group->carry[1], bytes[i++]);
    group->carry_len = 0;
  }
  // Bytes remain only once the carry is used up, so a new carry starts empty.
  const auto rest = bytes.subspan(i);
  const std::size_t whole = rest.size() / 3 * 3;
  // A multiple of three, so no "=" lands in the middle of the group's text.
  append_base64(group->text, rest.first(whole));
  const std::size_t left = rest.size() - whole;
  if (left > 0) {
    group->carry[0] = rest[whole];
    if (left > 1) group->carry[1] = rest[whole + 1];
    group->carry_len = left;
  }
  // An empty event still records a 0, keeping one length per event.
  group->lengths.push_back(bytes.size());
  // Each length costs its digits and a comma.
  group_size_ += group->text.size() - before + 8;
}

std::size_t DeliveryScript::size() const { return script_.size() + texts_size_ + group_size_; }

std::string argument_name(std::size_t k) {
  // Appended (GCC 12: see the root CMakeLists.txt).
  std::string name = "a";
  name += std::to_string(k);
  return name;
}

std::string DeliveryScript::argument(std::string text) {
  // Named before the push, so the number equals the text's index in texts_.
  std::string name = argument_name(texts_.size());
  texts_size_ += text.size();
  texts_.push_back(std::move(text));
  return name;
}

void DeliveryScript::close_groups() {
  for (Group& g : groups_) {
    encode_tail(g.text, g.carry, g.carry_len);
    std::string lengths;
    for (std::size_t k = 0; k < g.lengths.size(); ++k) {
      if (k != 0) lengths += ',';
      lengths += std::to_string(g.lengths[k]);
    }
    const std::string event = argument(std::move(g.name));
    const std::string text = argument(std::move(g.text));
    const std::string sizes = argument(std::move(lengths));
    script_ += "window.__QUARNEL_HOST__.__deliverBytes(" + event + "," + text + "," + sizes + ");";
  }
  groups_.clear();
  // argument() has already counted these texts in texts_size_; keeping the old sum would count
  // them twice.
  group_size_ = 0;
}

Delivery DeliveryScript::take() {
  close_groups();
  Delivery out{std::move(script_), std::move(texts_)};
  // A moved-from string or vector has no guaranteed content, and the next script must number its
  // arguments from a0.
  script_.clear();
  texts_.clear();
  texts_size_ = 0;
  return out;
}

}  // namespace quarnel::host
