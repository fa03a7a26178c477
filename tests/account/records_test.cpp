#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/records.h"

using namespace account;

namespace {

struct ReadCase {
    char const* json;
    bool ok;
};

}

TEST(Records, BoardEnvelopeTable)
{
    ReadCase const cases[] = {
        { R"({"code":200})", true },
        { R"({"code":200,"data":null})", true },
        { R"({"code":200,"data":{}})", true },
        { R"({"code":200,"data":{"me":null}})", true },
        { R"({"code":200,"data":{"entries":null}})", false },
        { R"({"code":200,"data":{"entries":[{"avatar_url":null}]}})", true },
        { R"({"code":200,"data":{"entries":[{"display_name":null}]}})", false },
        { R"({"code":200,"data":{"entries":[{"x_url":null}]}})", false },
        { R"({"code":200,"data":{"entries":[{"rank":4294967295}]}})", true },
        { R"({"code":200,"data":{"entries":[{"rank":4294967296}]}})", false },
        { R"({"code":200,"data":{"entries":[{"total":1.5}]}})", false },
        { R"({"code":200,"data":{"entries":[{"total":1e3}]}})", false },
        { R"({"code":200,"data":{"entries":[{"total":-1}]}})", false },
        { R"({"code":200,"code":200})", false },
        { R"({"message":"no code"})", false },
        { R"({"code":"200"})", false },
        { R"({"code":200,"extra":{"deep":[1,{"a":[null]}]}})", true },
        { R"({"code":200} {"code":200})", false },
        { R"({"code":200}  )", true },
        { R"([200,"",null])", true },
        { R"([200,""])", false },
        { R"([200,"",null,1])", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_board_envelope(c.json).is_ok(), c.ok) << c.json;
}

TEST(Records, BoardValues)
{
    auto e = read_board_envelope(R"({"code":200,"data":{"entries":[{"rank":1},[2,"u2","Bo",null,"bo","https://x.com/bo",30,7]],"me":{"rank":9,"total":5}}})");
    ASSERT_TRUE(e.is_ok()) << e.error();
    EXPECT_EQ(e->message, "");
    ASSERT_TRUE(e->data);
    auto const& board = *e->data;
    ASSERT_EQ(board.entries.size(), 2u);
    EXPECT_EQ(board.entries[0], (Entry { 1, "", "", std::nullopt, "", "", 0, 0 }));
    EXPECT_EQ(board.entries[1], (Entry { 2, "u2", "Bo", std::nullopt, "bo", "https://x.com/bo", 30, 7 }));
    EXPECT_EQ(board.me, (Me { 9, 5, 0 }));

    auto only_code = read_board_envelope(R"({"code":10003})");
    ASSERT_TRUE(only_code.is_ok());
    EXPECT_EQ(only_code->code, 10003);
    EXPECT_FALSE(only_code->data);
}

TEST(Records, EmptyObjectPerRecord)
{
    auto ledger = read_ledger("{}");
    ASSERT_TRUE(ledger.is_ok());
    EXPECT_EQ(*ledger, Ledger {});
    auto board = read_board_envelope(R"({"code":200,"data":{}})");
    ASSERT_TRUE(board.is_ok());
    EXPECT_TRUE(board->data->entries.empty());
    EXPECT_FALSE(board->data->me);
    auto grant = read_grant("{}");
    ASSERT_TRUE(grant.is_error());
    EXPECT_NE(grant.error().find("access_token"), std::string::npos) << grant.error();
    auto profile = read_profile("{}");
    ASSERT_TRUE(profile.is_error());
    EXPECT_NE(profile.error().find("user_id"), std::string::npos) << profile.error();
}

TEST(Records, GrantAndUser)
{
    auto minimal = read_grant(R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{"id":"u"}})");
    ASSERT_TRUE(minimal.is_ok()) << minimal.error();
    EXPECT_TRUE(minimal->user.identities.empty());
    EXPECT_TRUE(minimal->user.user_metadata.is_null());
    EXPECT_FALSE(minimal->user.email);

    auto full = read_grant(R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{"id":"u","email":null,
        "identities":[{"provider":"x","identity_data":{"k":[1]},"last_sign_in_at":"2025"}],"user_metadata":{"name":"N"}}})");
    ASSERT_TRUE(full.is_ok()) << full.error();
    ASSERT_EQ(full->user.identities.size(), 1u);
    EXPECT_EQ(full->user.identities[0].identity_data.dump(), R"({"k":[1]})");
    EXPECT_EQ(full->user.identities[0].last_sign_in_at, "2025");

    char const* failing[] = {
        R"({"access_token":"a","refresh_token":"r","user":{"id":"u"}})",
        R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{}})",
        R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{"id":"u","identities":[{}]}})",
        R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{"id":"u","identities":null}})",
        R"({"access_token":null,"refresh_token":"r","expires_in":60,"user":{"id":"u"}})",
    };
    for (auto const* json : failing)
        EXPECT_TRUE(read_grant(json).is_error()) << json;
}

TEST(Records, ProfileWrittenPrettyAndReadBack)
{
    Profile p { "u1", "Ada \"L\"", std::nullopt, "https://a/p.png" };
    auto text = write_profile(p);
    EXPECT_EQ(text, "{\n  \"user_id\": \"u1\",\n  \"name\": \"Ada \\\"L\\\"\",\n  \"handle\": null,\n  \"avatar_url\": \"https://a/p.png\"\n}");
    auto back = read_profile(text);
    ASSERT_TRUE(back.is_ok()) << back.error();
    EXPECT_EQ(*back, p);
    // The array form needs every optional field.
    EXPECT_TRUE(read_profile(R"(["u","n",null,null])").is_ok());
    EXPECT_TRUE(read_profile(R"(["u","n"])").is_error());
}

TEST(Records, LedgerCompactSortedRoundTrip)
{
    Ledger ledger;
    ledger.days["2025-01-10"] = Day { 1, 2, 3, 4, 5 };
    ledger.days["2025-01-09"] = Day { 6, 0, 0, 0, 1 };
    ledger.files["/logs/b.jsonl"] = Mark { 10, 20, 10, -5, 7 };
    ledger.sent["u1"]["2025-01-09"] = Day { 6, 0, 0, 0, 1 };
    ledger.longest = 42;
    auto text = write_ledger(ledger);
    EXPECT_EQ(text,
        R"({"files":{"/logs/b.jsonl":{"offset":10,"mtime":20,"timed":10,"last":-5,"active":7}},)"
        R"("days":{"2025-01-09":{"input":6,"output":0,"cache_creation":0,"cache_read":0,"messages":1},)"
        R"("2025-01-10":{"input":1,"output":2,"cache_creation":3,"cache_read":4,"messages":5}},)"
        R"("sent":{"u1":{"2025-01-09":{"input":6,"output":0,"cache_creation":0,"cache_read":0,"messages":1}}},"longest":42})");
    auto back = read_ledger(text);
    ASSERT_TRUE(back.is_ok()) << back.error();
    EXPECT_EQ(*back, ledger);

    auto partial = read_ledger(R"({"files":{"f":{"offset":3}},"days":{"2025-01-01":[1,2]}})");
    ASSERT_TRUE(partial.is_ok()) << partial.error();
    EXPECT_EQ(partial->files.at("f"), (Mark { 3, 0, 0, 0, 0 }));
    EXPECT_EQ(partial->days.at("2025-01-01"), (Day { 1, 2, 0, 0, 0 }));
    EXPECT_TRUE(read_ledger(R"({"longest":1.5})").is_error());
    EXPECT_TRUE(read_ledger(R"({"longest":null})").is_error());
    EXPECT_TRUE(read_ledger(R"({"files":{"f":{"offset":-1}}})").is_error());
}

TEST(Records, LogLines)
{
    auto line = read_line(R"({"type":"assistant","timestamp":"t","requestId":"r","message":{"id":"m","usage":{"input_tokens":3}},"cwd":"/x"})");
    ASSERT_TRUE(line.is_ok()) << line.error();
    EXPECT_EQ(line->request_id, "r");
    ASSERT_TRUE(line->message && line->message->usage);
    EXPECT_EQ(line->message->usage->input_tokens, 3u);
    EXPECT_EQ(line->message->usage->output_tokens, 0u);

    auto no_message = read_line(R"({"type":"user","message":null})");
    ASSERT_TRUE(no_message.is_ok());
    EXPECT_FALSE(no_message->message);
    auto other_case = read_line(R"({"requestid":"r"})");
    ASSERT_TRUE(other_case.is_ok());
    EXPECT_FALSE(other_case->request_id);

    char const* failing[] = {
        R"({"type":1})",
        R"({"message":{"usage":{"input_tokens":null}}})",
        R"({"message":{"usage":{"output_tokens":-2}}})",
        R"({"type":"assistant","type":"assistant"})",
        R"({"type":"a"}{"type":"b"})",
        R"(["assistant","t","r"])",
    };
    for (auto const* json : failing)
        EXPECT_TRUE(read_line(json).is_error()) << json;
}

TEST(Records, UsageUploadBody)
{
    std::vector<DayItem> days { { "2025-02-02", Day { 1, 2, 3, 4, 5 } } };
    EXPECT_EQ(base::json::compact(usage_upload_body("dev", "tarvel-quorbs/0.1.0", days)),
        R"({"device_id":"dev","client":"tarvel-quorbs/0.1.0","days":[{"day":"2025-02-02","input":1,"output":2,"cache_creation":3,"cache_read":4,"messages":5}]})");
    EXPECT_EQ(base::json::compact(usage_upload_body("dev", "c", {})), R"({"device_id":"dev","client":"c","days":[]})");
}

TEST(Records, FirstText)
{
    auto v = Value::parse(R"({"a":"  word  ","b":"   ","c":7,"d":"next","e":"\u3000x\u3000"})");
    EXPECT_EQ(first_text(v, { "a", "d" }), "word");
    EXPECT_EQ(first_text(v, { "b", "c", "d" }), "next");
    EXPECT_EQ(first_text(v, { "missing", "e" }), "x");
    EXPECT_EQ(first_text(v, { "b", "c" }), std::nullopt);
    EXPECT_EQ(first_text(Value::parse(R"(["a"])"), { "a" }), std::nullopt);
    EXPECT_EQ(first_text(Value("a"), { "a" }), std::nullopt);
}
