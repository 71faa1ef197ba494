/*
 * Feeds JSON to the readers for bridge envelopes, web log lines and event arguments, and checks
 * what each yields for well-formed and mistyped members. Depending on the member, a wrong type
 * either falls back to a default or turns the whole result into a fixed error text. Most checks
 * are tables: a case struct holds input and expectation, a parameterized test runs it, and the
 * case name labels the run. The last test covers the opposite direction, turning JSON into text.
 */
#include "framework/bridge_message.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlane::framework {
namespace {

constexpr const char* kSecret = "0123abcd";

struct EnvelopeCase {
  const char* name;
  const char* envelope;
  const char* error;  // nullptr: read
  bool has_secret = false;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const EnvelopeCase& c, std::ostream* out) { *out << c.name; }

// The parameterized runs register as Table/Envelope, so they do not clash with the plain Envelope
// test below.
class Envelope : public testing::TestWithParam<EnvelopeCase> {};

// A same-origin frame without the bridge can post anything: a mistyped member
// must never throw, and a secret that is not a text never matches.
TEST_P(Envelope, ReadsEveryMemberByItsType) {
  const auto read = read_bridge_message(Json::parse(GetParam().envelope), kSecret);
  if (GetParam().error) {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), GetParam().error);
    // A failed result has no value, so the secret check below must not be reached.
    return;
  }
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->has_secret, GetParam().has_secret);
}

// A wrong secret does not reject the message: it is read with has_secret false, even when only the
// last character differs. Only a bad cmd or a non-object is an error. Case names become test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Envelope,
    testing::Values(EnvelopeCase{"matching_secret", R"({"cmd":"get_app_info","secret":"0123abcd"})", nullptr, true},
                    EnvelopeCase{"secret_a_number", R"({"cmd":"get_app_info","secret":1})", nullptr},
                    EnvelopeCase{"secret_null", R"({"cmd":"get_app_info","secret":null})", nullptr},
                    EnvelopeCase{"secret_an_object", R"({"cmd":"get_app_info","secret":{"a":1}})", nullptr},
                    EnvelopeCase{"secret_another_text", R"({"cmd":"get_app_info","secret":"0123abce"})", nullptr},
                    EnvelopeCase{"no_secret", R"({"cmd":"get_app_info"})", nullptr},
                    EnvelopeCase{"cmd_a_number", R"({"cmd":1,"secret":"0123abcd"})", "Invalid message."},
                    EnvelopeCase{"no_cmd", R"({"secret":"0123abcd"})", "Invalid message."},
                    EnvelopeCase{"not_an_object", R"(["get_app_info"])", "Invalid message."}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Envelope, AnEmptyLoadSecretMatchesNothingAndArgsDefaultToAnObject) {
  const auto read = read_bridge_message(Json::parse(R"({"cmd":"x","secret":""})"), "");
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_secret);
  EXPECT_EQ(read->args, Json::object());
  // args need not be an object: the array comes back unchanged.
  const auto with_args = read_bridge_message(Json::parse(R"({"cmd":"x","args":[1,2]})"), kSecret);
  EXPECT_EQ(with_args->args, Json::parse("[1,2]"));
}

struct LevelCase {
  const char* name;
  const char* args;
  log::Level level;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class WebLogLevel : public testing::TestWithParam<LevelCase> {};

TEST_P(WebLogLevel, OnlyAnIntegerLevelCounts) {
  EXPECT_EQ(read_web_log_line(Json::parse(GetParam().args)).level, GetParam().level);
}

// 4.0 parses as a floating-point number, so it falls back to info although the integer 4 means
// warn. An integer above the range is clamped: 99 gives error.
INSTANTIATE_TEST_SUITE_P(Table, WebLogLevel,
                         testing::Values(LevelCase{"text", R"({"level":"warn","message":"x"})", log::Level::info},
                                         LevelCase{"null", R"({"level":null,"message":"x"})", log::Level::info},
                                         LevelCase{"float", R"({"level":4.0,"message":"x"})", log::Level::info},
                                         LevelCase{"absent", R"({"message":"x"})", log::Level::info},
                                         LevelCase{"trace", R"({"level":1})", log::Level::trace},
                                         LevelCase{"debug", R"({"level":2})", log::Level::debug},
                                         LevelCase{"warn", R"({"level":4})", log::Level::warn},
                                         LevelCase{"error", R"({"level":5})", log::Level::error},
                                         LevelCase{"past_error", R"({"level":99})", log::Level::error}),
                         [](const auto& p) { return std::string(p.param.name); });

// Newline and carriage return get their short escapes, other single-byte controls become \x with
// two hex digits, and longer ones are written by code point.
TEST(WebLogLine, EveryControlCharacterIsEscaped) {
  const auto line = [](std::string message) { return read_web_log_line(Json{{"message", message}}).message; };
  EXPECT_EQ(line("one\ntwo\rthree"), "one\\ntwo\\rthree");
  EXPECT_EQ(line("a\x1b[2Jb"), "a\\x1b[2Jb");
  EXPECT_EQ(line("tab\tvt\vff\fdel\x7f"), "tab\\x09vt\\x0bff\\x0cdel\\x7f");
  // U+0085 is the two bytes c2 85 in UTF-8. The literal is split because the c of csi would
  // otherwise be read as another hex digit.
  EXPECT_EQ(line("nel\xc2\x85" "csi\xc2\x9b"), "nel\\u{0085}csi\\u{009b}");
  // U+2028 and U+2029 are line and paragraph separators, not control characters, yet they are
  // escaped too.
  EXPECT_EQ(line("ls\xe2\x80\xa8ps\xe2\x80\xa9"), "ls\\u{2028}ps\\u{2029}");
  // The dash starts with e2 80 just like U+2028, so matching on the leading bytes alone would
  // wrongly escape it.
  EXPECT_EQ(line("caf\xc3\xa9 \xe2\x80\x94 ok"), "caf\xc3\xa9 \xe2\x80\x94 ok");
  EXPECT_EQ(read_web_log_line(Json{{"message", 3}}).message, "");
}

struct EventCase {
  const char* name;
  Json args;
  bool accepted;
};

void PrintTo(const EventCase& c, std::ostream* out) { *out << c.name; }

class EventArgs : public testing::TestWithParam<EventCase> {};

TEST_P(EventArgs, ListenAndEmitTakeOnlyTheFrameworksNames) {
  Json listen = GetParam().args;
  // listen also requires a handler, so a valid one is added to the copy; the event name alone then
  // decides both results.
  listen["handler"] = 4;
  const auto listened = read_listen_args(listen);
  const auto emitted = read_emit_args(GetParam().args);
  EXPECT_EQ(listened.has_value(), GetParam().accepted);
  EXPECT_EQ(emitted.has_value(), GetParam().accepted);
  if (GetParam().accepted) return;
  EXPECT_EQ(listened.error(), "invalid args for plugin:event|listen");
  EXPECT_EQ(emitted.error(), "invalid args for plugin:event|emit");
}

// The JSON library turns a braced list of name and value pairs into an object, so each row is an
// object with one member.
INSTANTIATE_TEST_SUITE_P(Table, EventArgs,
                         testing::Values(EventCase{"plain", {{"event", "menu-event"}}, true},
                                         EventCase{"every_mark", {{"event", "a-b/c:d_e9"}}, true},
                                         EventCase{"unicode_letters", {{"event", "\xc3\xa9v\xc3\xa9nement"}}, true},
                                         EventCase{"empty", {{"event", ""}}, false},
                                         EventCase{"space", {{"event", "a b"}}, false},
                                         EventCase{"dot", {{"event", "a.b"}}, false},
                                         EventCase{"quote", {{"event", "a\"b"}}, false},
                                         EventCase{"not_a_text", {{"event", 3}}, false},
                                         EventCase{"absent", Json::object(), false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(EventArgs, MistypedMembersAreInvalidArgs) {
  EXPECT_FALSE(read_listen_args({{"event", "e"}, {"handler", "1"}}));
  EXPECT_FALSE(read_listen_args({{"event", "e"}}));
  EXPECT_EQ(read_unlisten_args({{"event", "e"}, {"eventId", -1}}).error(), "invalid args for plugin:event|unlisten");
  // The suffix stores the number as unsigned, the same kind the parser gives for a non-negative
  // integer; a plain 3 would be stored as signed.
  EXPECT_EQ(read_unlisten_args({{"event", "e"}, {"eventId", 3u}})->event_id, 3u);
  // A missing payload is valid and reads as null, unlike a missing handler.
  EXPECT_EQ(read_emit_args({{"event", "e"}})->payload, Json(nullptr));
  EXPECT_EQ(read_emit_args({{"event", "e"}, {"payload", {{"a", 1}}}})->payload, Json({{"a", 1}}));
}

TEST(JsonText, BytesThatAreNotUtf8AreReplacedInsteadOfThrowing) {
  // A Linux file name is bytes: an error text carrying one must still leave the core.
  const Json reply{{"error", std::string("Could not read /home/u/caf\xe9.pdf")}};
  // The byte e9 opens a three-byte UTF-8 sequence, but a dot follows, so that one byte becomes
  // U+FFFD (ef bf bd) and the rest survives.
  EXPECT_EQ(to_json_text(reply), "{\"error\":\"Could not read /home/u/caf\xef\xbf\xbd.pdf\"}");
  EXPECT_EQ(to_json_text(Json{{"ok", 1}}, 2), "{\n  \"ok\": 1\n}");
}

}  // namespace
}  // namespace vorlane::framework
