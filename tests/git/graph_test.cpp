// Lane layout of small histories, row by row.

#include <gtest/gtest.h>

#include "git/graph.h"

namespace {

struct Node {
    std::string hash;
    std::vector<std::string> parents;
};

std::vector<git::Commit> commits_of(std::vector<Node> const& nodes)
{
    std::vector<git::Commit> out;
    for (auto const& n : nodes) {
        git::Commit c;
        c.hash = n.hash;
        c.parents = n.parents;
        out.push_back(c);
    }
    return out;
}

using E = git::GraphEdge;
using R = git::GraphRow;

struct Case {
    char const* name;
    std::vector<Node> history;
    std::vector<R> rows;
};

}

TEST(GraphLanes, TableOfHistories)
{
    Case const cases[] = {
        { "linear",
            { { "a", { "b" } }, { "b", { "c" } }, { "c", {} } },
            {
                { 0, 0, {}, { E { 0, 0, 0 } }, 1 },
                { 0, 0, { E { 0, 0, 0 } }, { E { 0, 0, 0 } }, 1 },
                { 0, 0, { E { 0, 0, 0 } }, {}, 1 },
            } },
        { "merge of a side branch",
            { { "m", { "a", "b" } }, { "a", { "r" } }, { "b", { "r" } }, { "r", {} } },
            {
                { 0, 0, {}, { E { 0, 1, 1 }, E { 0, 0, 0 } }, 2 },
                { 0, 0, { E { 0, 0, 0 }, E { 1, 1, 1 } }, { E { 0, 0, 0 }, E { 1, 1, 1 } }, 2 },
                { 1, 1, { E { 0, 0, 0 }, E { 1, 1, 1 } }, { E { 0, 0, 0 }, E { 1, 1, 1 } }, 2 },
                { 0, 0, { E { 0, 0, 0 }, E { 1, 0, 1 } }, {}, 2 },
            } },
        { "two tips with one parent",
            { { "t1", { "p" } }, { "t2", { "p" } }, { "p", {} } },
            {
                { 0, 0, {}, { E { 0, 0, 0 } }, 1 },
                { 1, 1, { E { 0, 0, 0 } }, { E { 0, 0, 0 }, E { 1, 1, 1 } }, 2 },
                { 0, 0, { E { 0, 0, 0 }, E { 1, 0, 1 } }, {}, 2 },
            } },
        { "three parents fill a gap, then append",
            { { "r1", { "m" } }, { "r2", { "e" } }, { "r3", { "f" } }, { "e", {} }, { "m", { "p1", "p2", "p3" } } },
            {
                { 0, 0, {}, { E { 0, 0, 0 } }, 1 },
                { 1, 1, { E { 0, 0, 0 } }, { E { 0, 0, 0 }, E { 1, 1, 1 } }, 2 },
                { 2, 2, { E { 0, 0, 0 }, E { 1, 1, 1 } }, { E { 0, 0, 0 }, E { 1, 1, 1 }, E { 2, 2, 2 } }, 3 },
                { 1, 1, { E { 0, 0, 0 }, E { 1, 1, 1 }, E { 2, 2, 2 } }, { E { 0, 0, 0 }, E { 2, 2, 2 } }, 3 },
                { 0, 0, { E { 0, 0, 0 }, E { 2, 2, 2 } }, { E { 0, 1, 3 }, E { 0, 3, 4 }, E { 0, 0, 0 }, E { 2, 2, 2 } }, 4 },
            } },
        { "first parent already expected elsewhere",
            { { "m", { "a", "b" } }, { "a", { "b" } }, { "b", {} } },
            {
                { 0, 0, {}, { E { 0, 1, 1 }, E { 0, 0, 0 } }, 2 },
                { 0, 0, { E { 0, 0, 0 }, E { 1, 1, 1 } }, { E { 0, 0, 0 }, E { 1, 1, 1 } }, 2 },
                { 0, 0, { E { 0, 0, 0 }, E { 1, 0, 1 } }, {}, 2 },
            } },
        { "further parent joins an existing lane",
            { { "t", { "p" } }, { "m", { "q", "p" } } },
            {
                { 0, 0, {}, { E { 0, 0, 0 } }, 1 },
                { 1, 1, { E { 0, 0, 0 } }, { E { 1, 0, 0 }, E { 0, 0, 0 }, E { 1, 1, 1 } }, 2 },
            } },
        { "a freed lane is reused by the next tip",
            { { "x", {} }, { "y", { "z" } } },
            {
                { 0, 0, {}, {}, 1 },
                { 0, 1, {}, { E { 0, 0, 1 } }, 1 },
            } },
    };
    for (auto const& c : cases) {
        auto commits = commits_of(c.history);
        auto rows = git::layout_graph(commits);
        ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], c.rows[i]) << c.name << ", row " << i;
    }
}

TEST(GraphLanes, ColoursCycleThroughEight)
{
    std::vector<Node> roots;
    for (int i = 0; i < 9; ++i)
        roots.push_back({ "r" + std::to_string(i), {} });
    auto commits = commits_of(roots);
    auto rows = git::layout_graph(commits);
    ASSERT_EQ(rows.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(rows[i].column, 0u);
        EXPECT_EQ(rows[i].color, i % 8);
    }
    EXPECT_TRUE(git::layout_graph({}).empty());
}

TEST(GraphLanes, EdgesOfOneRowMeetTheNext)
{
    // Merge-heavy history: every down edge of a row lands on a lane that the next
    // row's up edges take over, and no lane is lost.
    std::vector<Node> history;
    int const n = 60;
    for (int i = 0; i < n; ++i) {
        std::vector<std::string> parents;
        if (i + 1 < n)
            parents.push_back("c" + std::to_string(i + 1));
        if (i % 3 == 0 && i + 4 < n)
            parents.push_back("c" + std::to_string(i + 4));
        if (i % 7 == 0 && i + 9 < n)
            parents.push_back("c" + std::to_string(i + 9));
        history.push_back({ "c" + std::to_string(i), parents });
    }
    auto commits = commits_of(history);
    auto rows = git::layout_graph(commits);
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        std::vector<size_t> below, above;
        for (auto const& e : rows[i].edges_down)
            below.push_back(e.to);
        for (auto const& e : rows[i + 1].edges_up)
            above.push_back(e.from);
        std::sort(below.begin(), below.end());
        below.erase(std::unique(below.begin(), below.end()), below.end());
        EXPECT_EQ(below, above) << "between rows " << i << " and " << i + 1;
        EXPECT_LT(rows[i].color, 8u);
    }
    EXPECT_TRUE(rows.back().edges_down.empty());
}
