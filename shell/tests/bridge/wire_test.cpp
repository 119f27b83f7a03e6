/*
 * Checks the functions that carry calls, replies and answers between a page and its host as text.
 * Messages are built with the encoders, or by hand where an encoder could not produce the
 * malformed form, then split, decoded and compared with the expected fields or the exact error
 * message. A world message goes through split_world_message first; its parts then feed
 * decode_world_call, BatchReader with decode_batch_call, or decode_ipc_text. The parts point into
 * the message they were split from, so the tests keep that string alive while they use them.
 */
#include "bridge/wire.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace mervo::bridge::wire {
namespace {

// Built from a count and a character because the literal "\0" converts to an empty string: the
// conversion stops at the first NUL. As a std::string it can also be joined to literals with +,
// which the hand-written messages rely on.
const std::string kNul(1, '\0');

platform::SchemeRequest request(std::string url, platform::HeaderList headers, std::string body = "{}") {
  platform::SchemeRequest r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.body.assign(body.begin(), body.end());
  r.webview_label = "main";
  r.top_frame_url = "https://app.mervo.io/start";
  return r;
}

TEST(SchemeRequest, ReadsTheCallOrSaysWhatIsWrong) {
  // Mixes header spellings on purpose: "mervo-error" in lower case must still be found as
  // Mervo-Error. Its value 4294967295 is the largest unsigned 32-bit number, so it also covers the
  // top of the id range.
  const platform::HeaderList good = {{"Origin", "https://app.mervo.io"},   {"Mervo-Callback", "1"},
                                     {"mervo-error", "4294967295"},        {"Mervo-Invoke-Key", "k"},
                                     {"Content-Type", "application/json"}, {"X-Page", "v"}};
  auto call = decode_scheme_request(request("ipc://localhost/plugin%3Aapp%7Cname", good, "{\"a\":1}"));
  // An ASSERT ends the test here on failure, so the lines below never read a value out of a failed
  // result.
  ASSERT_TRUE(call.ok()) << call.error().message;
  EXPECT_EQ(call->command, "plugin:app|name");
  EXPECT_EQ(call->callback, 1u);
  EXPECT_EQ(call->error, 4294967295u);
  EXPECT_EQ(call->invoke_key, "k");
  EXPECT_EQ(call->page_url, "https://app.mervo.io");
  EXPECT_EQ(std::get<Json>(call->body), (Json{{"a", 1}}));
  EXPECT_EQ(*find_header(call->headers, "x-page"), "v");

  auto bytes = good;
  // Index 4 is the Content-Type entry of good, so inserting a header before it means changing this
  // index. With this type the body "ab" stays two raw bytes instead of being parsed as JSON.
  bytes[4].second = "application/octet-stream";
  EXPECT_EQ(std::get<Bytes>(decode_scheme_request(request("ipc://localhost/x", bytes, "ab"))->body),
            (Bytes{'a', 'b'}));
  // An empty JSON body is accepted and reads as an empty object, although empty text is not valid
  // JSON by itself.
  EXPECT_EQ(std::get<Json>(decode_scheme_request(request("ipc://localhost/x", good, ""))->body),
            Json::object());

  // Names are compared exactly here, unlike in the decoder, so a caller has to pass "mervo-error"
  // as good spells it. With another spelling the header would stay in, and the request would
  // decode without the expected error.
  auto without = [&](const char* name) {
    platform::HeaderList headers;
    for (const auto& header : good) {
      if (header.first != name) headers.push_back(header);
    }
    return headers;
  };
  // Replaces the value of a header that good already has; a name that is not there adds nothing
  // and leaves the request valid.
  auto with = [&](const char* name, const char* value) {
    auto headers = good;
    for (auto& header : headers) {
      if (header.first == name) header.second = value;
    }
    return headers;
  };
  struct Case {
    platform::SchemeRequest request;
    const char* message;
  };
  // Every case breaks one thing in an otherwise good request, so the message can be traced to that
  // one fault. An empty Origin counts as a missing one. The two bad callback values lie just
  // outside the id range: -1 below it and 4294967296 one past its end.
  const Case cases[] = {
      {request("https://localhost/x", good),
       "malformed ipc address: expected ipc://localhost/ followed by the command"},
      {request("ipc://other/x", good),
       "malformed ipc address: expected ipc://localhost/ followed by the command"},
      {request("ipc://localhost/x", without("Origin")), "missing Origin header"},
      {request("ipc://localhost/x", with("Origin", "")), "missing Origin header"},
      {request("ipc://localhost/x", without("Mervo-Callback")), "missing Mervo-Callback header"},
      {request("ipc://localhost/x", with("Mervo-Callback", "-1")),
       "malformed Mervo-Callback header: expected an unsigned 32-bit number"},
      {request("ipc://localhost/x", with("Mervo-Callback", "4294967296")),
       "malformed Mervo-Callback header: expected an unsigned 32-bit number"},
      {request("ipc://localhost/x", without("mervo-error")), "missing Mervo-Error header"},
      {request("ipc://localhost/x", good, "{"), "malformed ipc request body: expected JSON text"},
  };
  for (const Case& c : cases) {
    auto failed = decode_scheme_request(c.request);
    ASSERT_FALSE(failed.ok()) << c.message;
    EXPECT_EQ(failed.error().message, c.message);
  }
  // Percent escapes that cannot be decoded stay as they are: %7C becomes "|", but %ZZ has no hex
  // digits and %4 is cut short, so both are kept literally.
  EXPECT_EQ(*command_from_address("ipc://localhost/a%7Cb%ZZ%4"), "a|b%ZZ%4");
}

TEST(WorldCall, EncodedCallsDecodeToThemselves) {
  // "plugin:app|" is 11 bytes long, so the whole command is exactly kMaxCommandLength bytes, the
  // longest that is still accepted.
  const std::string long_command = "plugin:app|" + std::string(kMaxCommandLength - 11, 'n');
  // The command is the last part of a single call and takes everything that remains, so separators
  // inside it and at its end must survive the round trip.
  const std::string nul_command = "plugin:app|a" + kNul + "b" + kNul;
  const WorldCall calls[] = {
      {"key", "token", "https://app.mervo.io/", 1, 2, "{\"X-A\":\"b\",\"X-N\":1}", "{\"a\":[1]}",
       "plugin:app|name"},
      {"key", "", "mervo://localhost/", 0, 4294967295u, "{}", "", "plugin:app|name"},
      {"", std::string_view(), "https://app.mervo.io/\xe2\x82\xac", 7, 7, "{}", "\"\xe2\x82\xac\"",
       long_command},
      {"key", "t", "https://app.mervo.io/", 3, 4, "{}", "null", nul_command},
  };
  for (const WorldCall& sent : calls) {
    // Has to be a named string: parts holds views into it, and those are read until the end of the
    // loop body.
    const std::string message = encode_world_call(sent);
    const WorldMessageParts parts = split_world_message(message);
    ASSERT_EQ(parts.kind, WorldMessageParts::Kind::call);
    ASSERT_TRUE(parts.complete);
    EXPECT_EQ(parts.invoke_key, sent.invoke_key);
    auto call = decode_world_call(parts);
    ASSERT_TRUE(call.ok()) << call.error().message;
    EXPECT_EQ(call->invoke_key, sent.invoke_key);
    EXPECT_EQ(call->page_token, sent.page_token);
    EXPECT_EQ(call->page_url, sent.page_address);
    EXPECT_EQ(call->callback, sent.callback);
    EXPECT_EQ(call->error, sent.error);
    EXPECT_EQ(call->command, sent.command);
    // An empty body stands for an empty object, whereas the text "null" in the last call decodes
    // to a JSON null. The two must not be mixed up.
    EXPECT_EQ(std::get<Json>(call->body), sent.body.empty() ? Json::object() : Json::parse(sent.body));
    platform::HeaderList headers;
    const Json header_values = Json::parse(sent.headers);
    for (const auto& [name, value] : header_values.items()) {
      // A header value that is not a string is expected as its JSON text, so the number 1 sent for
      // X-N arrives as "1".
      headers.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
    }
    EXPECT_EQ(call->headers, headers);
  }
}

TEST(WorldCall, MalformedCallsSayWhatIsWrong) {
  // One level past the limit. The brackets are never closed, so this is not valid JSON either;
  // that the nesting error is expected below means depth is checked before the text is parsed.
  const std::string deep(kMaxJsonNesting + 1, '[');
  struct Case {
    std::string message;
    std::string error;
  };
  // Writes the parts by hand in their wire order. WorldCall takes the ids as numbers, so malformed
  // id text such as "3  4" can't come out of encode_world_call.
  auto message = [](std::string ids, std::string headers, std::string body, std::string command) {
    return "call" + kNul + "key" + kNul + "token" + kNul + "https://app.mervo.io/" + kNul + ids + kNul +
           headers + kNul + body + kNul + command;
  };
  const WorldCall good{"key", "token", "https://app.mervo.io/", 1, 2, "{}", "{}", "plugin:app|name"};
  // Applies one change to a copy of the good call and encodes it before returning, so good stays
  // intact for the next case.
  auto changed = [&](auto change) {
    WorldCall call = good;
    change(call);
    return encode_world_call(call);
  };
  const std::string parts_missing = "malformed ipc message: expected the parts of a call";
  const std::string ids_malformed = "malformed callback ids in the ipc message";
  const std::string long_token(kMaxPageTokenLength + 1, 't');
  const std::string long_address = "https://app.mervo.io/" + std::string(kMaxPageAddressLength, 'a');
  const std::string long_command(kMaxCommandLength + 1, 'c');
  // Valid JSON of kMaxOptionsLength + 8 bytes, since the quotes, braces, key and colon add eight.
  // Nothing but its length can make it fail.
  const std::string long_headers = "{\"h\":\"" + std::string(kMaxOptionsLength, 'z') + "\"}";
  // The id cases fix the format: two unsigned 32-bit numbers with exactly one space between them.
  // Leading, trailing or doubled spaces, a tab, a sign, a third number and 4294967296 are all
  // refused. The first three cases stop before the command, the third of them just after the body.
  const Case cases[] = {
      {"call" + kNul + "key", parts_missing},
      {"call" + kNul + "key" + kNul + "token" + kNul + "https://app.mervo.io/", parts_missing},
      {"call" + kNul + "key" + kNul + "token" + kNul + "https://app.mervo.io/" + kNul + "1 2" + kNul + "{}" +
           kNul + "{}",
       parts_missing},
      {changed([&](WorldCall& c) { c.page_token = long_token; }),
       "malformed ipc call: the page token is longer than 64 bytes"},
      {changed([](WorldCall& c) { c.page_address = ""; }), "missing page address of the ipc message"},
      {changed([&](WorldCall& c) { c.page_address = long_address; }),
       "malformed ipc call: the page address is longer than 65536 bytes"},
      {changed([&](WorldCall& c) { c.command = long_command; }),
       "malformed ipc call: the command identifier is longer than 1024 bytes"},
      {message("3", "{}", "{}", "x"), ids_malformed},
      {message("3 4 5", "{}", "{}", "x"), ids_malformed},
      {message("", "{}", "{}", "x"), ids_malformed},
      {message(" 4", "{}", "{}", "x"), ids_malformed},
      {message("3 ", "{}", "{}", "x"), ids_malformed},
      {message("3  4", "{}", "{}", "x"), ids_malformed},
      {message("-1 2", "{}", "{}", "x"), ids_malformed},
      {message("1 4294967296", "{}", "{}", "x"), ids_malformed},
      {message("1\t2", "{}", "{}", "x"), ids_malformed},
      {changed([&](WorldCall& c) { c.headers = long_headers; }),
       "malformed ipc call: the call's headers are longer than 65536 bytes"},
      {changed([&](WorldCall& c) { c.headers = deep; }),
       "malformed ipc message headers: JSON nested deeper than 128 levels"},
      {changed([](WorldCall& c) { c.headers = ""; }), "malformed ipc message headers: expected JSON text"},
      {changed([&](WorldCall& c) { c.body = deep; }),
       "malformed ipc message body: JSON nested deeper than 128 levels"},
      {changed([](WorldCall& c) { c.body = "{"; }), "malformed ipc message body: expected JSON text"},
  };
  for (const Case& c : cases) {
    auto call = decode_world_call(split_world_message(c.message));
    ASSERT_FALSE(call.ok()) << c.error;
    EXPECT_EQ(call.error().message, c.error);
  }
}

TEST(WorldMessage, SplitsIntoItsPartsWithoutCopying) {
  struct Case {
    std::string message;
    WorldMessageParts::Kind kind;
    bool complete;
    std::string key, token, address, payload;
  };
  using Kind = WorldMessageParts::Kind;
  // Empty parts are not missing parts: encode_world_text("", "", "") is complete because its
  // separators are there. The payload keeps its own separators. The leading word must match as a
  // whole, so "calls" is unknown and its key is not read.
  const Case cases[] = {
      {encode_world_text("t", "https://a/", "x" + kNul + "y"), Kind::text, true, "", "t", "https://a/",
       "x" + kNul + "y"},
      {encode_world_text("", "", ""), Kind::text, true, "", "", "", ""},
      {"text" + kNul + "t" + kNul + "https://a/", Kind::text, false, "", "t", "", ""},
      {"text", Kind::text, false, "", "", "", ""},
      {"call" + kNul + "k" + kNul + "t" + kNul + "a" + kNul + "rest" + kNul, Kind::call, true, "k", "t", "a",
       "rest" + kNul},
      {"call" + kNul + "k", Kind::call, false, "k", "", "", ""},
      {"call", Kind::call, false, "", "", "", ""},
      {"batch" + kNul + "k" + kNul + "t" + kNul + "a" + kNul + "1 2" + kNul + "{}", Kind::batch, true, "k",
       "t", "a", "1 2" + kNul + "{}"},
      {"bytes" + kNul + "k" + kNul + "t", Kind::bytes_call, false, "k", "", "", ""},
      {"calls" + kNul + "k", Kind::unknown, false, "", "", "", ""},
      {"", Kind::unknown, false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const WorldMessageParts parts = split_world_message(c.message);
    EXPECT_EQ(parts.kind, c.kind) << c.message;
    EXPECT_EQ(parts.complete, c.complete) << c.message;
    EXPECT_EQ(parts.invoke_key, c.key) << c.message;
    EXPECT_EQ(parts.page_token, c.token) << c.message;
    EXPECT_EQ(parts.page_address, c.address) << c.message;
    EXPECT_EQ(parts.payload, c.payload) << c.message;
  }
  const std::string message = encode_world_text("t", "a", "payload");
  // Compares pointers, not text. "payload" is 7 bytes long and ends the message, so its view must
  // start 7 bytes before the message's end; a copy would have another address.
  EXPECT_EQ(split_world_message(message).payload.data(), message.data() + message.size() - 7);
}

// Owns copies of the fields of one BatchReader::Call, so a whole batch can be collected and
// compared at once after the reader has moved on. The stream operator makes GoogleTest print
// readable fields when the comparison fails.
struct Read {
  std::string ids, headers, body, command;
  bool complete;
  friend bool operator==(const Read&, const Read&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Read& read) {
    return out << "{" << read.ids << "|" << read.headers << "|" << read.body << "|" << read.command << "|"
               << read.complete << "}";
  }
};

// A batch's calls come apart one by one, each read as a call of its own;
// the last may be cut short, and then says what it still names.
TEST(Batch, CallsComeApartOneByOne) {
  struct Case {
    std::string calls;
    std::vector<Read> read;
  };
  const std::string one = "1 2" + kNul + "{}" + kNul + "{\"a\":1}" + kNul + "plugin:app|name";
  const std::string two = "3 4" + kNul + "{\"X\":\"y\"}" + kNul + "" + kNul + "cmd";
  // In a batch a separator ends the command, so a trailing one announces a further call and is
  // read as an empty, incomplete call. A call cut after its ids or its headers keeps just the ids
  // "5 6". An empty payload holds no calls at all, not one empty call.
  const Case cases[] = {
      {one, {{"1 2", "{}", "{\"a\":1}", "plugin:app|name", true}}},
      {one + kNul + two,
       {{"1 2", "{}", "{\"a\":1}", "plugin:app|name", true}, {"3 4", "{\"X\":\"y\"}", "", "cmd", true}}},
      {one + kNul, {{"1 2", "{}", "{\"a\":1}", "plugin:app|name", true}, {"", "", "", "", false}}},
      {one + kNul + "5 6" + kNul + "{}",
       {{"1 2", "{}", "{\"a\":1}", "plugin:app|name", true}, {"5 6", "", "", "", false}}},
      {one + kNul + "5 6", {{"1 2", "{}", "{\"a\":1}", "plugin:app|name", true}, {"5 6", "", "", "", false}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    BatchReader reader(c.calls);
    BatchReader::Call call;
    bool complete = false;
    std::vector<Read> read;
    // next also returns true for a call that was cut short, so its result alone does not mean the
    // call is usable; complete has to be looked at too.
    while (reader.next(call, complete)) {
      read.push_back({std::string(call.ids), std::string(call.headers), std::string(call.body),
                      std::string(call.command), complete});
    }
    EXPECT_EQ(read, c.read) << c.calls;
  }
}

TEST(Batch, EncodedBatchesDecodeCallByCallWithTheBatchsPage) {
  const std::string long_command(kMaxCommandLength + 1, 'c');
  // The first call supplies key, token and address for the whole batch; those of the later calls
  // are dropped by the encoding. The last two calls are broken on purpose, to show that one bad
  // call doesn't spoil its neighbours.
  const std::vector<WorldCall> sent = {
      {"key", "token", "https://app.mervo.io/", 1, 2, "{\"X-A\":\"b\"}", "{\"a\":[1]}", "plugin:app|name"},
      {"ignored", "ignored", "ignored", 3, 4, "{}", "", "plugin:app|version"},
      {"", "", "", 5, 6, "{}", "{", "plugin:app|name"},
      {"", "", "", 7, 8, "[[[[", "{}", long_command},
  };
  const std::string message = encode_world_batch(sent);
  const WorldMessageParts parts = split_world_message(message);
  ASSERT_EQ(parts.kind, WorldMessageParts::Kind::batch);
  ASSERT_TRUE(parts.complete);
  EXPECT_EQ(parts.invoke_key, "key");
  BatchReader reader(parts.payload);
  BatchReader::Call call;
  bool complete = false;
  std::vector<Result<PageCall>> decoded;
  while (reader.next(call, complete)) {
    ASSERT_TRUE(complete);
    decoded.push_back(decode_batch_call(parts, call));
    // The ids are read separately from decoding, so they are available even for the third and
    // fourth calls, whose decoding fails. The size minus one is the index of the call just added.
    const auto ids = read_call_ids(call.ids);
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->first, sent[decoded.size() - 1].callback);
    EXPECT_EQ(ids->second, sent[decoded.size() - 1].error);
  }
  ASSERT_EQ(decoded.size(), 4u);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(decoded[i].ok()) << decoded[i].error().message;
    EXPECT_EQ(decoded[i]->invoke_key, "key");
    EXPECT_EQ(decoded[i]->page_token, "token");
    EXPECT_EQ(decoded[i]->page_url, "https://app.mervo.io/");
    EXPECT_EQ(decoded[i]->command, sent[i].command);
    EXPECT_EQ(decoded[i]->callback, sent[i].callback);
  }
  EXPECT_EQ(std::get<Json>(decoded[0]->body), Json({{"a", {1}}}));
  EXPECT_EQ(decoded[0]->headers, (platform::HeaderList{{"X-A", "b"}}));
  EXPECT_EQ(std::get<Json>(decoded[1]->body), Json::object());
  EXPECT_EQ(decoded[2].error().message, "malformed ipc message body: expected JSON text");
  // The fourth call has malformed headers as well, so this message shows that the command's length
  // is checked before the headers are parsed.
  EXPECT_EQ(decoded[3].error().message,
            "malformed ipc call: the command identifier is longer than 1024 bytes");
  EXPECT_FALSE(read_call_ids("1").has_value());
  EXPECT_FALSE(read_call_ids("1 2 3").has_value());
  // The encoded call is a temporary that lives until the end of this full expression, so the views
  // taken from it are still valid while decoding runs.
  EXPECT_FALSE(decode_batch_call(split_world_message(encode_world_call(sent[0])), {}).ok());
}

TEST(AnswerEntries, ComeApartAtTheirSeparators) {
  std::string entries;
  append_json_entry(entries, 1, "{\"a\":\"x" + kNul + "y\"}");
  append_held_entry(entries, 2, 3, 44, "cafe");
  append_channel_entry(entries, 5, 6, 77, "beef");
  append_json_entry(entries, 4294967295u, "null");
  EXPECT_EQ(entries, "1" + kNul + "{\"a\":\"x\\u0000y\"}" + kNul + "2" + kNul + "H3 44 cafe" + kNul + "5" +
                         kNul + "C6 77 beef" + kNul + "4294967295" + kNul + "null");
  // Skips the "1" and its separator, two bytes, and reads up to the next separator. Parsing that
  // text gives the NUL back, so escaping it loses nothing.
  EXPECT_EQ(Json::parse(entries.substr(2, entries.find(kNul, 2) - 2)), Json({{"a", "x" + kNul + "y"}}));
  // The first six bytes are 1, NUL, {, ", a and ", which covers a separator and quotes in one
  // short script. Both arguments must come out as quoted string literals, or a quote in the token
  // would end the literal early.
  EXPECT_EQ(answer_script("tok\"en", entries.substr(0, 6)),
            "window.__MERVO_IPC__.answer(\"tok\\\"en\", \"1\\u0000{\\\"a\\\"\")");
}

TEST(HeldAddress, NamesItsCapability) {
  // Scheme and host match in any letter case, and the capability ends at a query or fragment, so
  // "ab?x#y" gives "ab". An empty result stands both for an address with no capability and for one
  // of another kind, so callers can't tell these apart.
  EXPECT_EQ(held_capability("ipc://localhost/held/0123abcd"), "0123abcd");
  EXPECT_EQ(held_capability("IPC://LOCALHOST/held/ab?x#y"), "ab");
  EXPECT_EQ(held_capability("ipc://localhost/held/"), "");
  EXPECT_EQ(held_capability("ipc://localhost/plugin%3Aapp%7Cname"), "");
  EXPECT_EQ(held_capability("https://localhost/held/ab"), "");
}

TEST(IpcText, ReadsTheKeyAndTheErrorIdBeforeTheCall) {
  // Carries just the token and the page address, with an empty payload; the call itself comes from
  // the JSON below. decode_ipc_text joins the two, which is why page_url and page_token are not
  // found in the JSON.
  const std::string world_message = encode_world_text("token", "https://app.mervo.io/", "");
  const WorldMessageParts parts = split_world_message(world_message);
  const Json message =
      parse_ipc_text(R"({"cmd":"plugin:app|name","callback":3,"error":4,"payload":{"a":1},"invokeKey":"k",)"
                     R"("options":{"headers":{"X-A":"b","X-N":1}}})");
  EXPECT_EQ(ipc_text_key(message), "k");
  EXPECT_EQ(ipc_text_error_id(message), 4u);
  auto call = decode_ipc_text(message, parts);
  ASSERT_TRUE(call.ok()) << call.error().message;
  EXPECT_EQ(call->command, "plugin:app|name");
  EXPECT_EQ(call->callback, 3u);
  EXPECT_EQ(call->error, 4u);
  EXPECT_EQ(call->invoke_key, "k");
  EXPECT_EQ(call->page_url, "https://app.mervo.io/");
  EXPECT_EQ(call->page_token, "token");
  EXPECT_EQ(std::get<Json>(call->body), (Json{{"a", 1}}));
  EXPECT_EQ(call->headers, (platform::HeaderList{{"X-A", "b"}, {"X-N", "1"}}));

  auto bytes = decode_ipc_text(
      parse_ipc_text(R"({"cmd":"c","callback":1,"error":2,"payload":[0,255],"raw":true})"), parts);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::get<Bytes>(bytes->body), (Bytes{0, 255}));

  // Text that parses but is not an object, such as [1], is treated like text that doesn't parse:
  // both give null. The 200 brackets exceed the nesting limit of 128. Key and error id can be
  // asked of that null without a check first.
  for (const std::string& text : {std::string("not json"), std::string("[1]"), std::string(200, '['),
                                  "{" + kNul + "}", std::string("\"text\"")}) {
    const Json unreadable = parse_ipc_text(text);
    EXPECT_TRUE(unreadable.is_null()) << text;
    EXPECT_EQ(ipc_text_key(unreadable), "") << text;
    EXPECT_FALSE(ipc_text_error_id(unreadable).has_value()) << text;
  }
  EXPECT_EQ(ipc_text_key(Json{{"invokeKey", 5}}), "");
  EXPECT_FALSE(ipc_text_error_id(Json{{"error", -1}}).has_value());
  // The literal does not fit in 32 bits, so it takes a wider unsigned type and reaches the reader
  // as 4294967296, not wrapped round to 0.
  EXPECT_FALSE(ipc_text_error_id(Json{{"error", 4294967296u}}).has_value());
}

// The messages are parsed from text, as the transport reads them: numbers
// without a sign are unsigned.
TEST(IpcText, MalformedTextsSayWhatIsWrong) {
  const std::string world_message = encode_world_text("token", "https://app.mervo.io/", "");
  const WorldMessageParts parts = split_world_message(world_message);
  const Json good = Json::parse(R"({"cmd":"c","callback":1,"error":2})");
  auto with = [&](const char* name, Json value) {
    Json message = good;
    message[name] = std::move(value);
    return message;
  };
  auto without = [&](const char* name) {
    Json message = good;
    message.erase(name);
    return message;
  };
  struct Case {
    Json message;
    std::string address;
    std::string error;
  };
  // Unlike decode_world_call, this path reports an address that is too long as missing. With raw
  // set, the payload must be an array of numbers from 0 to 255: no payload at all and the value
  // 256 give the same error.
  const Case cases[] = {
      {good, "", "missing page address of the ipc message"},
      {good, "https://app.mervo.io/" + std::string(kMaxPageAddressLength, 'a'),
       "missing page address of the ipc message"},
      {without("callback"), "https://a/", "missing or malformed callback in the ipc message"},
      {with("callback", "1"), "https://a/", "missing or malformed callback in the ipc message"},
      {with("error", 4294967296u), "https://a/", "missing or malformed error in the ipc message"},
      {with("error", -2), "https://a/", "missing or malformed error in the ipc message"},
      {without("cmd"), "https://a/", "missing cmd in the ipc message"},
      {with("cmd", 5), "https://a/", "missing cmd in the ipc message"},
      {with("cmd", std::string(kMaxCommandLength + 1, 'c')), "https://a/",
       "malformed ipc call: the command identifier is longer than 1024 bytes"},
      {with("raw", true), "https://a/", "malformed bytes payload in the ipc message"},
      {Json::parse(R"({"cmd":"c","callback":1,"error":2,"raw":true,"payload":[1,256]})"), "https://a/",
       "malformed bytes payload in the ipc message"},
  };
  for (const Case& c : cases) {
    const std::string text = encode_world_text("token", c.address, "");
    auto call = decode_ipc_text(c.message, split_world_message(text));
    ASSERT_FALSE(call.ok()) << c.error;
    EXPECT_EQ(call.error().message, c.error);
  }
  // A null message is what parse_ipc_text returns for unreadable text, so this is the error such
  // text ends in.
  EXPECT_EQ(decode_ipc_text(nullptr, parts).error().message, "malformed ipc message: expected a JSON object");
}

TEST(Replies, BytesAreHeldForTheirPageOrTravelAsBase64) {
  // The reply is the id, a newline, a letter for the form and the data. B marks base64: the bytes
  // 00 FF become "AP8=". J marks JSON text.
  EXPECT_EQ(encode_text_reply(1, PageCallReply::success_bytes({0, 255})), "1\nBAP8=");
  EXPECT_EQ(encode_text_reply(2, PageCallReply::failure_value(Json{{"code", 1}})), "2\nJ{\"code\":1}");
  ChannelDataStore store;
  const ChannelDataStore::Ticket ticket = store.hold(PageCallReply::success_bytes({7}), "page");
  const std::string held = encode_held_reply(ticket.data_id, ticket.capability);
  EXPECT_EQ(held, "H" + std::to_string(ticket.data_id) + " " + ticket.capability);
  // stoull stops at the space, so it reads just the data id. Asking for another page gives nothing
  // and must leave the data held, because the next line still takes it for its own page; swapping
  // the two lines would lose that check.
  EXPECT_FALSE(store.take(std::stoull(held.substr(1)), "other").has_value());
  EXPECT_EQ(store.take(std::stoull(held.substr(1)), "page")->bytes(), Bytes{7});
  EXPECT_EQ(encode_upload_reply("abc"), "Uabc");
  EXPECT_EQ(encode_inline_reply(), "I");
  EXPECT_EQ(encode_world_reply(PageCallReply::failure("no")), "E\"no\"");
  EXPECT_EQ(encode_world_failure("no"), "E\"no\"");
  EXPECT_EQ(encode_world_reply(PageCallReply::success_text("[1]")), "J[1]");
}

TEST(JsonNesting, CountsOutsideStringsWithoutRecursion) {
  EXPECT_EQ(json_nesting_depth("{}", 10), 1u);
  EXPECT_EQ(json_nesting_depth("[{\"a\":[1]}]", 10), 3u);
  // Unescaped, the text is ["[[[\"[["]. The escaped quote must not end the string; if it did, the
  // two brackets after it would be counted and the depth would be 3 instead of 1.
  EXPECT_EQ(json_nesting_depth("[\"[[[\\\"[[\"]", 10), 1u);
  // Five million open brackets would exhaust the stack of a recursive counter. The result is one
  // more than the limit, 129, and not the true depth, so it says that the limit was passed but not
  // by how much.
  EXPECT_EQ(json_nesting_depth(std::string(5 << 20, '['), 128), 129u);
}

TEST(ScriptConstants, AreNamedOnce) {
  std::set<std::string_view> names;
  for (const ScriptConstant& constant : kScriptConstants) {
    // insert reports false in second when the name is already in the set, so a duplicate fails
    // here and is named in the output.
    EXPECT_TRUE(names.insert(constant.name).second) << constant.name;
  }
  // Ties the hand-written messages above to the real separator: they splice in kNul, so a change
  // to kPartSeparator has to be made there too.
  EXPECT_EQ(kPartSeparator, kNul);
}

}  // namespace
}  // namespace mervo::bridge::wire
