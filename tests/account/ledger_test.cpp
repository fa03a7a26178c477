#include <gtest/gtest.h>

#include "account/support/account_env.h"
#include "account/usage.h"

using namespace account;
using account_test::read_file;
using account_test::TempDir;
using account_test::write_file;
namespace fs = std::filesystem;

namespace {

std::string words(std::initializer_list<std::uint64_t> keys)
{
    std::string bytes;
    for (auto key : keys) {
        for (int b = 0; b < 8; ++b)
            bytes += static_cast<char>((key >> (8 * b)) & 0xff);
    }
    return bytes;
}

constexpr char const* LEDGER = R"({"files":{"/l/a.jsonl":{"offset":10,"mtime":5,"last":7}},"days":{"2025-01-01":{"input":3}},"sent":{"u":{"2025-01-01":{"input":3}}},"longest":9})";

}

TEST(Ledger, LoadTable)
{
    struct Case {
        char const* name;
        std::optional<std::string> ledger;
        std::optional<std::string> seen;
        bool kept;              // the ledger survives
        size_t keys;
        bool seen_file_remains;
    };
    Case const cases[] = {
        { "nothing", std::nullopt, std::nullopt, true, 0, false },
        { "ledger and keys", LEDGER, words({ 1, 2 }), true, 2, true },
        { "ledger without keys", LEDGER, std::nullopt, false, 0, false },
        { "keys without ledger", std::nullopt, words({ 1 }), true, 0, false },
        { "short seen file", LEDGER, std::string(7, 'x'), false, 0, false },
        { "twenty bytes", LEDGER, words({ 1, 2 }) + "abcd", true, 2, true },
        { "repeated keys", LEDGER, words({ 5, 5, 5 }), true, 1, true },
        { "fraction", R"({"longest":1.5,"days":{"2025-01-01":{}}})", words({ 1 }), false, 0, false },
        { "duplicate key", R"({"days":{"2025-01-01":{},"2025-01-01":{}}})", words({ 1 }), false, 0, false },
        { "trailing text", std::string(LEDGER) + "x", words({ 1 }), false, 0, false },
        { "empty ledger ignores keys", "{}", words({ 1 }), true, 0, false },
    };
    for (auto const& c : cases) {
        TempDir dir;
        if (c.ledger)
            write_file(dir.path() / "ledger.json", *c.ledger);
        if (c.seen)
            write_file(dir.path() / "seen.bin", *c.seen);
        auto store = load_ledger(dir.path());
        EXPECT_EQ(store.dir, dir.path());
        EXPECT_EQ(store.seen.size(), c.keys) << c.name;
        EXPECT_EQ(fs::exists(dir.path() / "seen.bin"), c.seen_file_remains) << c.name;
        if (c.kept && c.ledger && c.keys > 0) {
            EXPECT_EQ(store.ledger.files.at("/l/a.jsonl"), (Mark { 10, 5, 0, 7, 0 })) << c.name;
            EXPECT_EQ(store.ledger.longest, 9u) << c.name;
            EXPECT_EQ(store.ledger.sent.size(), 1u) << c.name;
        } else {
            EXPECT_EQ(store.ledger, Ledger {}) << c.name;
        }
    }
}

TEST(Ledger, SaveAppendsKeysThenReplacesTheLedger)
{
    TempDir dir;
    UsageStore store;
    store.dir = dir.path() / "nested" / "account";
    store.ledger.days["2025-01-10"] = Day { 1, 0, 0, 0, 1 };
    store.ledger.days["2025-01-09"] = Day { 2, 0, 0, 0, 1 };
    std::vector<SeenKey> first { seen_key("m1", "r1"), 0x0102030405060708ull };
    store.seen.insert(first.begin(), first.end());
    save_ledger(store, first);
    EXPECT_EQ(read_file(store.dir / "seen.bin"), words({ first[0], first[1] }));
    auto text = read_file(store.dir / "ledger.json");
    EXPECT_EQ(text, write_ledger(store.ledger));
    EXPECT_LT(text.find("2025-01-09"), text.find("2025-01-10"));

    std::vector<SeenKey> second { 42 };
    store.seen.insert(42);
    save_ledger(store, second);
    EXPECT_EQ(read_file(store.dir / "seen.bin"), words({ first[0], first[1], 42 }));

    store.ledger.longest = 5;
    save_ledger(store, {});
    EXPECT_EQ(read_file(store.dir / "seen.bin").size(), 24u) << "no new keys, nothing appended";
    EXPECT_EQ(read_file(store.dir / "ledger.json"), write_ledger(store.ledger));
    // Only the two files: the temporary file went by rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.dir), fs::directory_iterator()), 2);

    auto loaded = load_ledger(store.dir);
    EXPECT_EQ(loaded.ledger, store.ledger);
    EXPECT_EQ(loaded.seen, store.seen);
}

TEST(Ledger, SeenKeyIsTheDigestPrefix)
{
    // Different halves, different keys; the separator keeps "a:bc" from "ab:c".
    EXPECT_NE(seen_key("a", "bc"), seen_key("ab", "c"));
    EXPECT_EQ(seen_key("msg_1", "req_1"), seen_key("msg_1", "req_1"));
    // The first eight bytes of SHA-256("m:r"), read little-endian.
    EXPECT_EQ(seen_key("m", "r"), 0x60f93591e87d9678ull);
}
