#pragma once
// The quick file search of one project: a one-line query over either the
// project's file tree (while the query is empty) or at most 200 fuzzy-matched
// paths from the git model's file list. Every edit restarts the match in the
// background; a newer file list restarts it too while a query is typed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/files/file_tree.h"
#include "app/git/state.h"
#include "gui/app.h"
#include "gui/element.h"
#include "gui/executor.h"
#include "gui/list.h"
#include "gui/text_element.h"
#include "gui/window.h"

namespace file_search {

struct ByteRange {
    size_t start { 0 };
    size_t end { 0 };
    friend bool operator==(ByteRange, ByteRange) = default;
};

struct Hit {
    std::vector<ByteRange> name_ranges; // from the start of `name`
    std::vector<ByteRange> dir_ranges;  // from the start of `path`
    std::shared_ptr<std::string const> path;
    std::shared_ptr<std::string const> name;
    std::shared_ptr<std::string const> dir;
};

using Files = git_state::Shared<std::vector<std::string>>;
using Hits = std::shared_ptr<std::vector<Hit> const>;

constexpr std::uint64_t HIT_LIMIT = 200;

// A hit for `path` whose matched characters (code points, ascending) are `positions`.
Hit make_hit(std::string const& path, std::vector<std::uint64_t> const& positions);
// The background step: the best matches of the query, in the matcher's order.
std::vector<Hit> search_worker(std::string query, Files files);
// The name, its control characters escaped, with its ranges in the match colour
// and the strong weight; ranges past the name's end are left out.
gui::Text match_colour(std::string const& name, std::vector<ByteRange> const& ranges);

class FileSearch {
public:
    static gui::Entity<FileSearch> create(gui::Entity<git_state::GitState> git, gui::Entity<file_tree::FileTree> tree, gui::App& app);

    gui::AnyElement render(gui::Window& window, gui::Context<FileSearch>& cx);
    gui::AnyElement render_hit(size_t index, gui::Context<FileSearch>& cx);

    std::string const& query() const { return m_query; }
    Hits const& hits() const { return m_hits; }
    Files const& files() const { return m_files; }
    size_t selected() const { return m_selected; }
    bool is_searching() const { return m_searching; }
    gui::FocusHandle const& focus_handle() const { return m_focus; }
    gui::UniformListScrollHandle const& scroll() const { return m_scroll; }

    void focus(gui::Window& window, gui::Context<FileSearch>& cx);
    void start_search(gui::Context<FileSearch>& cx);
    void open_hit(size_t index, gui::Context<FileSearch>& cx);
    void on_key(gui::KeyDownEvent const& event, gui::Window& window, gui::Context<FileSearch>& cx);
    void on_files_changed(gui::Context<FileSearch>& cx);
    void store_hits(std::vector<Hit> hits, gui::Context<FileSearch>& cx);

private:
    Files request_files(gui::Context<FileSearch>& cx);

    std::string m_query;
    std::string m_composing;
    gui::FocusHandle m_focus;
    gui::Task<void> m_search_task;
    bool m_searching { false };
    gui::Entity<git_state::GitState> m_git;
    gui::Entity<file_tree::FileTree> m_tree;
    Hits m_hits { std::make_shared<std::vector<Hit> const>() };
    gui::UniformListScrollHandle m_scroll;
    Files m_files;
    size_t m_selected { 0 };
    gui::Subscription m_git_observation;
};

}
