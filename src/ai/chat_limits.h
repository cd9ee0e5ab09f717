// How long one chat-completion request may take, and how its socket notices a
// peer that is gone. The request itself is the HTTP client's; this file only
// chooses its limits and says them in the texts the page shows.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "http/http_client.h"

namespace quarnel {

// An answer body larger than this is not read (the client keeps it in memory
// whole); chat replies are a small fraction of it.
inline constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// The options of the chat request:
// - connect limit 15 s (DNS, TCP, TLS), as the SSH connect's: a host that
//   does not take the connection in that time is not there;
// - keep-alive probes after 30 s of silence, then every 10 s, 3 unanswered
//   ones drop the connection: a vanished peer is noticed about a minute after
//   its last sign, while a model that thinks for minutes keeps its link;
// - one limit of 600 s on the whole request, as common chat-completion
//   clients use: enough for a local model on a laptop's CPU to write a long
//   answer, and the end of a peer that trickles bytes or never answers;
// - at most kMaxAnswerBytes of answer.
// The WebDriver variant alone takes shorter connect and request limits from
// its environment (QUARNEL_AI_CONNECT_LIMIT_MS and QUARNEL_AI_REQUEST_LIMIT_MS,
// in milliseconds), so an end-to-end test sees them pass.
http::Options chat_request_options();

// "no answer within the request's time limit of <limit>": the text of a
// request that ran out of time.
std::string request_limit_text(std::chrono::milliseconds limit);

// "the answer is larger than the limit of <size>": the text of an answer body
// above max_body_bytes.
std::string answer_size_text(std::size_t max_bytes);

}  // namespace quarnel
