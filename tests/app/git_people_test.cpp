/*
 * Checks how the people of a repository become what the interface shows: a row of faces cut to the
 * room it has, a commit count worded for the language, and a picture address for an author. The
 * tests build git::Person values by hand and compare what the helpers return, often from a table
 * of cases, so no repository is set up. The interface language outlives a single test, which is
 * why the test that changes it ends by setting English again.
 */
#include <gtest/gtest.h>

#include "app/git/people.h"
#include "base/sha256.h"
#include "texts/i18n.h"

namespace {

git::Person person(std::string email, std::optional<std::string> login = std::nullopt, std::string hash = "0123abcd")
{
    git::Person p;
    p.email = std::move(email);
    p.login = std::move(login);
    p.latest_hash = std::move(hash);
    return p;
}

// Six pixels a byte keeps the numbers easy to follow.
float six(std::string_view text) { return 6.0f * float(text.size()); }

}

TEST(Facepile, HowManyFacesFitTheRoom)
{
    using git_people::FaceLayout;
    // Width is given up in steps. At 172 the label goes; four faces and the chip need 87 + 18 =
    // 105, so 104 shows three faces and moves one more person into the hidden count. Below 51 the
    // chip stands alone for all seven, and below 33 nothing is drawn. A missing room means no
    // limit, unlike a room of 0, and zero commits hide the row whatever the room.
    struct Case {
        size_t people;
        uint64_t total;
        std::optional<float> room;
        FaceLayout fit;
    };
    // 7 people and 10 commits: 4 faces (87) + chip "+3" (25 - 7) + label (8 + 60) = 173.
    Case const cases[] = {
        { 3, 5, std::nullopt, { true, 3, true, 0 } },
        { 7, 10, std::nullopt, { true, 4, true, 3 } },
        { 7, 10, 173, { true, 4, true, 3 } },
        { 7, 10, 172, { true, 4, false, 3 } },
        { 7, 10, 104, { true, 3, false, 4 } },
        { 7, 10, 51, { true, 1, false, 6 } },
        { 7, 10, 50, { true, 0, false, 7 } },
        { 7, 10, 33, { true, 0, false, 7 } },
        { 7, 10, 32, { false, 0, false, 0 } },
        { 1, 1, 0, { false, 0, false, 0 } },
        { 3, 0, std::nullopt, { false, 0, false, 0 } },
    };
    for (auto const& c : cases) {
        auto fit = git_people::fit_faces(c.people, c.total, c.room, six);
        EXPECT_EQ(fit.visible, c.fit.visible) << c.people << " in " << c.room.value_or(-1);
        EXPECT_EQ(fit.shown, c.fit.shown) << c.people << " in " << c.room.value_or(-1);
        EXPECT_EQ(fit.label, c.fit.label) << c.people << " in " << c.room.value_or(-1);
        EXPECT_EQ(fit.hidden, c.fit.hidden) << c.people << " in " << c.room.value_or(-1);
    }
    EXPECT_EQ(git_people::facepile_width(7, 4, true, 10, std::nullopt, six).second, 173);
    // A chip text wider than 14 px grows the chip: "+123" is 24 px, so 35.
    EXPECT_EQ(git_people::facepile_width(127, 4, false, 10, std::nullopt, six).second, 87 + 35 - 7);
}

TEST(Facepile, CommitCountsInEachLanguage)
{
    i18n::set_language("en");
    EXPECT_EQ(git_people::commit_count_label(1), "1 commit");
    // 999 and 1,234 lie on either side of the first thousands separator.
    EXPECT_EQ(git_people::commit_count_label(999), "999 commits");
    EXPECT_EQ(git_people::commit_count_label(1234), "1,234 commits");
    EXPECT_EQ(git_people::commit_count_label(1234567), "1,234,567 commits");
    i18n::set_language("zh-Hans");
    EXPECT_EQ(git_people::commit_count_label(1), "1 个提交");
    i18n::set_language("ja");
    EXPECT_EQ(git_people::commit_count_label(1234), "1,234コミット");
    i18n::set_language("en");
}

TEST(Avatars, UrlOfAnAuthor)
{
    git_people::AvatarCache avatars { { "a@x.org", "https://avatars.githubusercontent.com/u/1?s=64" } };
    // A login wins over a cached picture.
    EXPECT_EQ(git_people::avatar_url(avatars, person("a@x.org", "octo")), "https://github.com/octo.png?size=64");
    EXPECT_EQ(git_people::avatar_url(avatars, person("a@x.org")), "https://avatars.githubusercontent.com/u/1?s=64");
    // Case and spaces around the address do not change the e-mail picture.
    auto one = git_people::avatar_url(avatars, person(" Me@Example.com "));
    // The address is trimmed and lower-cased before it is hashed, so both spellings give one
    // picture. In the address below, d=404 makes Gravatar answer with an error when it has no
    // picture, not with a default image.
    EXPECT_EQ(one, git_people::avatar_url(avatars, person("me@example.com")));
    EXPECT_EQ(one, "https://gravatar.com/avatar/" + base::sha256_hex("me@example.com") + "?s=64&d=404");
}

TEST(Avatars, WhoIsLookedUp)
{
    std::vector<git::Person> people;
    for (int i = 0; i < 14; ++i)
        people.push_back(person("p" + std::to_string(i) + "@x"));
    // p1 has a login, p2 has no commit hash and p3 has a cached picture, so the three drop out and
    // 12 - 3 = 9 remain. If the cut at twelve came after the filter, 11 would remain and the list
    // would end with p13.
    people[1].login = "octo";
    people[2].latest_hash.clear();
    git_people::AvatarCache avatars { { "p3@x", "https://avatars.githubusercontent.com/u/3" } };
    auto wanted = git_people::avatar_lookup_filter(people, avatars);
    // Only the first twelve count: p0 and p4..p11.
    ASSERT_EQ(wanted.size(), 9u);
    EXPECT_EQ(wanted.front().email, "p0@x");
    EXPECT_EQ(wanted[1].email, "p4@x");
    EXPECT_EQ(wanted.back().email, "p11@x");
    EXPECT_EQ(wanted.back().hash, "0123abcd");
}

TEST(Avatars, OriginsAndAnswers)
{
    struct Case {
        char const* origin;
        std::optional<std::string> slug;
    };
    // A slug needs the right host and exactly two path parts of plain characters; a trailing slash
    // or .git is dropped. A third part, a missing name or a space gives no slug.
    Case const cases[] = {
        { "https://github.com/owner/name.git", "owner/name" },
        { "git@github.com:owner/name.git", "owner/name" },
        { "https://github.com/owner/name/", "owner/name" },
        { "ssh://git@github.com/o-1/n.x/", "o-1/n.x" },
        { "https://gitlab.com/owner/name", std::nullopt },
        { "https://github.com/group/sub/name", std::nullopt },
        { "https://github.com/own er/name", std::nullopt },
        { "https://github.com/owner", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(git_people::code_host_repo(c.origin), c.slug) << c.origin;
    // The size joins an existing query with & and starts a new one with ?, after the surrounding
    // white space is cut.
    EXPECT_EQ(git_people::sized_avatar("https://avatars.githubusercontent.com/u/9?v=4\n"), "https://avatars.githubusercontent.com/u/9?v=4&s=64");
    EXPECT_EQ(git_people::sized_avatar("  https://avatars.githubusercontent.com/u/9"), "https://avatars.githubusercontent.com/u/9?s=64");
    EXPECT_FALSE(git_people::sized_avatar("https://evil.example/u/9"));
    EXPECT_FALSE(git_people::sized_avatar(""));
    EXPECT_FALSE(git_people::sized_avatar("https://avatars.githubusercontent.com/\xff"));
}
