// ai_chat against real chat-completion servers on 127.0.0.1: the exact
// request, every answer the service can give, and every call refused before
// a connection is made.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ai/chat_command.h"
#include "ai/chat_request.h"
#include "ai_test_util.h"
#include "lib/json_limits.h"
#include "lib/runtime.h"
#include "support/loopback_http.h"

namespace quarnel::test {
namespace {

using namespace std::chrono_literals;

// The default conversation is a single user message, so most tests vary nothing but the URL.
json chat_args(const std::string& base_url,
               json messages = json::array({{{"role", "user"}, {"content", "hi"}}})) {
  return {{"baseUrl", base_url}, {"model", "m"}, {"messages", std::move(messages)}};
}

// Takes JSON text, not a plain string: the caller supplies the quotes, and can pass null or 5 to
// get a reply of the wrong type.
std::string reply_with(const std::string& content_json) {
  return R"({"choices":[{"index":0,"message":{"role":"assistant","content":)" + content_json +
         "}}]}";
}

// The length is counted from the body's bytes, so a body with non-ASCII text is still framed
// correctly.
std::string raw_response(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The body of a raw request (after its head).
std::string body_of(const std::string& request) {
  // The request must contain the blank line that ends its head; the 4 skips those bytes.
  return request.substr(request.find("\r\n\r\n") + 4);
}

class AiChat : public ::testing::Test {
 protected:
  // Each test starts with a usable key; those about the key itself replace or forget it.
  void SetUp() override { store_ai_key("sk-test"); }
};

TEST_F(AiChat, SendsTheConversationExactly) {
  // An empty stored key still counts as a key: the request goes out with nothing after "Bearer ".
  // Compare NoStoredKeyMakesNoConnection.
  store_ai_key("");
  HeldServer server;
  server.answer_all(raw_response(200, reply_with("\"Hello!\"")));
  // The second message has its keys in another order and an extra member "x". The body expected
  // below has them sorted and "x" gone.
  json messages =
      json::array({{{"role", "system"}, {"content", "Be brief."}},
                   {{"content", "say \"hi\" caf\xc3\xa9\n"}, {"role", "user"}, {"x", 1}}});
  // The blanks around the base URL include a no-break space (C2 A0), so trimming has to reach
  // beyond ASCII. The model's blanks, by contrast, must arrive untouched.
  json args = {{"baseUrl", "  http://127.0.0.1:" + std::to_string(server.port()) + "/v1/ \xc2\xa0"},
               {"model", " gpt x "},
               {"messages", messages}};
  EXPECT_EQ(call_ai("ai_chat", args), "\"Hello!\"");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  const std::string& r = seen[0];
  EXPECT_EQ(r.substr(0, r.find("\r\n")), "POST /v1/chat/completions HTTP/1.1");
  EXPECT_NE(r.find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << r;
  // Equality with npos: the header must be absent.
  EXPECT_EQ(r.find("User-Agent"), std::string::npos) << r;
  // Compared byte for byte: sorted keys, no spacing, the accented letter sent as UTF-8 rather than
  // as an escape.
  EXPECT_EQ(body_of(r),
            R"({"messages":[{"content":"Be brief.","role":"system"},)"
            R"({"content":"say \"hi\" café\n","role":"user"}],"model":" gpt x ","stream":false})");
}

TEST_F(AiChat, BaseUrlLosesBlanksAndEveryTrailingSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {" http://h:1/ ", "http://h:1/chat/completions"},
      {"http://h:1///", "http://h:1/chat/completions"},
      {"\xe2\x80\x83http://h:1/api\t", "http://h:1/api/chat/completions"},
      {"http://h:1/ /", "http://h:1/ /chat/completions"},
      {"", "/chat/completions"},
      {"///", "/chat/completions"},
  };
  for (const auto& [base, url] : cases) EXPECT_EQ(chat_url(base), url) << base;
}

TEST_F(AiChat, StoredKeyGoesOutAsTheBearerKey) {
  // The key is passed on as raw bytes, with its non-ASCII letter and inner blank unchanged.
  store_ai_key("sk-\xc3\xa9 42");
  HeldServer server;
  server.answer_all(raw_response(200, reply_with("\"ok\"")));
  EXPECT_EQ(call_ai("ai_chat", chat_args(server.url(""))), "\"ok\"");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].find("\r\nAuthorization: Bearer sk-\xc3\xa9 42\r\n"), std::string::npos);
}

TEST_F(AiChat, StatusesOutsideTwoHundredsAnswerTheStatusAndTheBody) {
  HttpServer server;
  // The status to answer with is part of the path, so one handler serves every case.
  server.handle().Post(
      R"(/s/(\d+)/chat/completions)", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        if (res.status == 401) {
          res.set_content(R"({"error":{"message":"bad key"}})", "application/json");
        } else if (res.status == 500) {
          // FF and FE are not valid UTF-8; the error text must show one replacement character for
          // each.
          res.set_content("broken \xff\xfe text", "text/plain");
        } else {
          res.set_content(reply_with("\"fine " + req.matches[1].str() + "\""), "application/json");
        }
      });
  server.start();
  // 200 and 299 are the two ends of success and 300 is the first value past it. The 300 case
  // carries a well-formed reply, which must still be quoted as an error body and not taken as the
  // answer.
  const std::pair<int, std::string> cases[] = {
      {200, "\"fine 200\""},
      {299, "\"fine 299\""},
      {300, "ERR:ai error: API returned 300 Multiple Choices: " + reply_with("\"fine 300\"")},
      {401, R"(ERR:ai error: API returned 401 Unauthorized: {"error":{"message":"bad key"}})"},
      {500,
       "ERR:ai error: API returned 500 Internal Server Error: broken \xef\xbf\xbd\xef\xbf\xbd "
       "text"},
  };
  for (const auto& [status, expected] : cases) {
    auto url = server.url("/s/" + std::to_string(status));
    EXPECT_EQ(call_ai("ai_chat", chat_args(url)), expected) << status;
  }
}

TEST_F(AiChat, InterimStatusesAreNotAnswersButAreErrorsWhenFinal) {
  // A 1xx head is interim in HTTP: the client waits for the final one.
  HeldServer server;
  // Both responses go out as one text, so the client has to find the second head right behind the
  // first.
  server.answer_all("HTTP/1.1 199 Whatever\r\n\r\n" + raw_response(200, reply_with("\"after\"")));
  EXPECT_EQ(call_ai("ai_chat", chat_args(server.url(""))), "\"after\"");
  // As a final status it counts like any status outside 200 to 299.
  http::Response final_199{199, {}, "early", std::nullopt};
  // Calls the decoding step directly, since over a connection a 199 would not be delivered as
  // final.
  auto answer = chat_answer(final_199);
  ASSERT_FALSE(answer);
  EXPECT_EQ(format_app_error(answer.error()),
            "ai error: API returned 199 <unknown status code>: early");
}

TEST_F(AiChat, SuccessBodiesWithoutAReplyText) {
  HttpServer server;
  std::string body;
  // The handler holds `body` by reference, so the loop below can change the reply between calls
  // without a new server.
  server.handle().Post("/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/json");
  });
  server.start();
  // Two errors are told apart: valid JSON without a text at the expected place is a shape error,
  // while text that is not one whole JSON value is a decoding error. Hence a good reply followed
  // by " x" falls in the second group. An object with the key "0" is accepted in place of the
  // choices array.
  const std::pair<std::string, std::string> cases[] = {
      {reply_with("\"\""), "\"\""},
      {reply_with("\"line\\nnext \\u00e9\""), "\"line\\nnext \xc3\xa9\""},
      {reply_with("null"), "ERR:ai error: unexpected API response shape"},
      {reply_with("5"), "ERR:ai error: unexpected API response shape"},
      {R"({"choices":[]})", "ERR:ai error: unexpected API response shape"},
      {R"({"choices":{"0":{"message":{"content":"keyed"}}}})", "\"keyed\""},
      {"{}", "ERR:ai error: unexpected API response shape"},
      {"[1,2]", "ERR:ai error: unexpected API response shape"},
      {"\"text\"", "ERR:ai error: unexpected API response shape"},
      {"<html><body>Bad gateway</body></html>", "ERR:http error: error decoding response body"},
      {"", "ERR:http error: error decoding response body"},
      {reply_with("\"a\"") + " x", "ERR:http error: error decoding response body"},
  };
  for (const auto& [reply, expected] : cases) {
    body = reply;
    EXPECT_EQ(call_ai("ai_chat", chat_args(server.url(""))), expected) << reply;
  }
}

TEST_F(AiChat, AnswersNestedPastTheLimitAreNotDecoded) {
  // The reply beside a member of `levels` nested arrays (the outermost object
  // is level 0, so the arrays reach level `levels`).
  auto nested_beside_reply = [](int levels) {
    return R"({"choices":[{"message":{"content":"deep"}}],"x":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}";
  };
  // The limit itself must pass and one level more must fail. The 100,000 levels check that very
  // deep input ends in the same ordinary error instead of exhausting the stack.
  const std::pair<int, std::string> cases[] = {
      {kMaxJsonDepth, "deep"},
      {kMaxJsonDepth + 1, "http error: error decoding response body"},
      {100'000, "http error: error decoding response body"},
  };
  for (const auto& [levels, expected] : cases) {
    http::Response response{200, {}, nested_beside_reply(levels), std::nullopt};
    auto answer = chat_answer(response);
    // chat_answer gives the reply's plain text, so "deep" is expected without the JSON quotes the
    // command adds.
    EXPECT_EQ(answer ? *answer : format_app_error(answer.error()), expected) << levels;
  }
}

TEST_F(AiChat, UnusableUrlsAndKeysAreRefusedBeforeAnyConnection) {
  HeldServer server;
  std::string hp = "127.0.0.1:" + std::to_string(server.port());
  // In turn: nothing, nothing but blanks and a slash, a scheme other than HTTP, no scheme, and a
  // scheme missing its colon.
  for (const std::string& base :
       {std::string(""), std::string("  /  "), "ftp://" + hp, hp + "/v1", "http//" + hp}) {
    EXPECT_EQ(call_ai("ai_chat", chat_args(base)), "ERR:http error: builder error") << base;
  }
  // A line break cannot be part of a header value, so the key is refused although the URL is good.
  store_ai_key("sk-line\nbreak");
  EXPECT_EQ(call_ai("ai_chat", chat_args(server.url(""))), "ERR:http error: builder error");
  // The server is listening all along, so a count of 0 shows that the refusals came before any
  // connection.
  EXPECT_EQ(server.accepted_before_probe(), 0);
}

TEST_F(AiChat, NoStoredKeyMakesNoConnection) {
  // Unlike an empty key, a missing one is an error of its own.
  forget_ai_key();
  HeldServer server;
  EXPECT_EQ(call_ai("ai_chat", chat_args(server.url(""))), "ERR:ai error: AI API key is not set");
  EXPECT_EQ(server.accepted_before_probe(), 0);
}

TEST_F(AiChat, ArgumentsAreReadInOrderBeforeAnythingIsDone) {
  forget_ai_key();  // an argument error comes before the key is missed
  HeldServer server;
  std::string url = server.url("");
  // In each case the arguments before the faulty one are good, so the message shows how far
  // reading got. An empty message object is reported for "role", the field looked for first.
  const std::pair<json, std::string> cases[] = {
      {{{"model", "m"}, {"messages", json::array()}},
       "invalid args `baseUrl` for command `ai_chat`: command ai_chat missing required key "
       "baseUrl"},
      {{{"baseUrl", url}, {"model", 7}, {"messages", json::array()}},
       "invalid args `model` for command `ai_chat`: invalid type: integer `7`, expected a string"},
      {{{"baseUrl", url}, {"model", "m"}},
       "invalid args `messages` for command `ai_chat`: command ai_chat missing required key "
       "messages"},
      {chat_args(url, json::array({{{"role", "user"}}})),
       "invalid args `messages` for command `ai_chat`: missing field `content`"},
      {chat_args(url, json::array({json::object()})),
       "invalid args `messages` for command `ai_chat`: missing field `role`"},
      {chat_args(url, json::array({"hello"})),
       "invalid args `messages` for command `ai_chat`: invalid type: string \"hello\", expected "
       "struct ChatMessage"},
      {chat_args(url, json::array({{{"role", "user"}, {"content", nullptr}}})),
       "invalid args `messages` for command `ai_chat`: invalid type: null, expected a string"},
      {chat_args(url, json{{"role", "user"}}),
       "invalid args `messages` for command `ai_chat`: invalid type: map, expected a sequence"},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(call_ai("ai_chat", args), "ERR:" + expected) << args.dump();
  }
  EXPECT_EQ(server.accepted_before_probe(), 0);
}

TEST_F(AiChat, RefusedConnectionNamesTheUrl) {
  std::string url = "http://127.0.0.1:" + std::to_string(free_port());
  // The base is passed with a trailing slash but the message has none doubled: it names the URL
  // requested, not the argument.
  EXPECT_EQ(call_ai("ai_chat", chat_args(url + "/")),
            "ERR:http error: error sending request for url (" + url + "/chat/completions)");
}

// chat_completion with options, as the command runs it; the result as text.
std::string chat_with(ChatCall call, http::Options options) {
  // The lambda captures nothing and takes all it needs as parameters. A coroutine's frame keeps
  // its parameters, but captures would stay in the lambda object, which is gone once chat_with
  // returns.
  auto job = [](ChatCall c, http::Options o,
                std::shared_ptr<std::promise<std::string>> out) -> asio::awaitable<void> {
    auto answer = co_await chat_completion(std::move(c), std::move(o));
    out->set_value(answer ? *answer : "ERR:" + format_app_error(answer.error()));
  };
  // Shared with the job, so that a job outlasting the wait below still has a promise to set.
  auto out = std::make_shared<std::promise<std::string>>();
  auto future = out->get_future();
  spawn_detached(job(std::move(call), std::move(options), out));
  // The wait is bounded so that a hanging call fails its test with a readable text instead of
  // blocking the run.
  return future.wait_for(std::chrono::seconds(60)) == std::future_status::ready ? future.get()
                                                                                : "<no answer>";
}

TEST_F(AiChat, HttpsServerWorksWhenItsCaIsTrusted) {
  TestCa ca;
  HttpServer server(ca);
  server.handle().Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(reply_with("\"over tls\""), "application/json");
  });
  server.start();
  std::string base = server.localhost_url("/v1");
  http::Options trusted;
  trusted.ca_file = ca.ca_file().string();
  // This success shows that the server and its certificate work, so the failure of the same URL
  // below comes down to trust.
  EXPECT_EQ(chat_with({base, "m", {{"user", "hi"}}}, trusted), "over tls");
  // The command itself trusts only the system's store.
  EXPECT_EQ(call_ai("ai_chat", chat_args(base)),
            "ERR:http error: error sending request for url (" + base + "/chat/completions)");
}

// Serves POST <path>/chat/completions with the head and then `drip` every
// `pause` (nothing when empty) until the test ends.
class TricklingServer {
 public:
  TricklingServer(std::string drip, std::chrono::milliseconds pause) {
    // The handler keeps `this`, so the object must stay where it is; the atomic member already
    // rules out copying and moving.
    server_.handle().Post(R"(.*/chat/completions)", [this, drip, pause](const httplib::Request&,
                                                                        httplib::Response& res) {
      res.set_chunked_content_provider(
          "application/json", [this, drip, pause](std::size_t, httplib::DataSink& sink) {
            // The flag is read after the sleep, so once it is set the response ends within about
            // one pause. Returning false breaks off the response, while true without a write keeps
            // it open and silent.
            std::this_thread::sleep_for(pause);
            if (done_) return false;
            return drip.empty() || sink.write(drip.data(), drip.size());
          });
    });
    server_.start();
  }
  // Runs before the members are destroyed, so a handler still in its loop sees the flag by the
  // time server_ joins it.
  ~TricklingServer() { done_ = true; }
  std::string url(const std::string& path) const { return server_.url(path); }

 private:
  std::atomic<bool> done_{false};
  HttpServer server_;  // after done_: it stops (joining its handlers) first
};

TEST_F(AiChat, ARequestThatRunsOutOfTimeSaysWhichLimitPassed) {
  HeldServer silent;                    // accepts and says nothing
  TricklingServer head_only("", 50ms);  // the head, then nothing
  TricklingServer trickle(" ", 200ms);  // the head, then a byte every 200 ms
  for (const std::string& base : {silent.url(""), head_only.url("/v1"), trickle.url("/v1")}) {
    http::Options options;
    // The limit covers the whole exchange. The trickling server shows this: a byte every 200 ms
    // would keep resetting a limit on idle time, yet the request must still end after 1 s.
    options.total_limit = 1s;
    EXPECT_EQ(chat_with({base, "m", {{"user", "hi"}}}, options),
              "ERR:ai error: no answer within the request's time limit of 1 s")
        << base;
  }
}

TEST_F(AiChat, APeerThatNeverTakesTheConnectionEndsAtTheConnectLimit) {
  FullListener full;
  http::Options options;
  // Far below the total limit, so the error shows which of the two ended the call: a sending error
  // here, not the time limit's message.
  options.connect_limit = 300ms;
  options.total_limit = 30s;
  EXPECT_EQ(
      chat_with({full.url("/v1"), "m", {{"user", "hi"}}}, options),
      "ERR:http error: error sending request for url (" + full.url("/v1") + "/chat/completions)");
}

TEST_F(AiChat, AnAnswerAboveTheSizeLimitSaysSo) {
  // 20 MB, declared up front or streamed in chunks; a status outside 200 to
  // 299 with such a body is cut all the same.
  const std::string big(20'000'000, ' ');
  HttpServer server;
  server.handle().Post(
      R"(/(\d+)/(declared|chunked)/chat/completions)",
      [&big](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        if (req.matches[2] == "declared") {
          res.set_content(big, "application/json");
          return;
        }
        // No length is announced here, so the excess can show only as the pieces add up: 306
        // writes of at most 65536 bytes.
        res.set_chunked_content_provider("application/json", [&big](std::size_t offset,
                                                                    httplib::DataSink& sink) {
          if (offset >= big.size()) {
            sink.done();
            return true;
          }
          return sink.write(big.data() + offset, std::min<std::size_t>(65536, big.size() - offset));
        });
      });
  server.start();
  // The 503 case shows that the size error takes precedence over the status error.
  for (const char* path : {"/200/declared", "/200/chunked", "/503/declared"}) {
    EXPECT_EQ(call_ai("ai_chat", chat_args(server.url(path))),
              "ERR:http error: the answer is larger than the limit of 16 MiB")
        << path;
  }
}

TEST_F(AiChat, AHeadCutShortIsASendingError) {
  HeldServer server;
  // The blank line that ends a head is missing. Although a 200 was sent, the result must be a
  // sending error, not a decoding one.
  server.answer_all("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
  EXPECT_EQ(
      call_ai("ai_chat", chat_args(server.url("/v1"))),
      "ERR:http error: error sending request for url (" + server.url("/v1") + "/chat/completions)");
}

}  // namespace
}  // namespace quarnel::test
