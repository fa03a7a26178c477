#pragma once
// The commit graph at the right end of every history row: lines between the
// rows on their lanes (bars where a line stays, curves where it moves), a dot
// per commit, the first-parent path of the selected commit emphasised with a
// cross-fade, new commits growing in, a ring on the selection and a pulse when
// HEAD moves. The lane layout comes from the git client; this turns it into
// drawing records once per render and per visible row.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/kit/motion.h"
#include "app/kit/mesh.h"
#include "git/graph.h"
#include "gui/color.h"
#include "gui/geometry.h"

namespace gui {
class Window;
}

namespace git_rails {

inline constexpr float LANE_SPACING = 21;
inline constexpr float ROW_HEIGHT = 44;
inline constexpr size_t MAX_LANES = 10;

// Lane colour number c is palette token 48 + (c & 7).
gui::Hsla lane_color(size_t color);
gui::Hsla head_color();

struct RailSegment {
    size_t row { 0 };
    size_t from { 0 };
    size_t middle { 0 };
    size_t to { 0 };
    size_t color { 0 };
    friend bool operator==(RailSegment const&, RailSegment const&) = default;
};

struct LanePath {
    std::vector<std::pair<bool, size_t>> entries; // per row: on the path, and its lane
    std::vector<bool> marks;                      // per row: the row's commit is on the path
    friend bool operator==(LanePath const&, LanePath const&) = default;
};

struct RailDraw {
    bool entering { false };
    float progress { 1 };
    RailSegment segment;
    std::shared_ptr<MeshData const> dim;
    std::shared_ptr<MeshData const> full;
    float emphasis { 1 };
};

struct RowRails {
    std::vector<RailDraw> draws;
    bool dot { false };
    gui::Hsla dot_color {};
    float dot_radius { 0 };
    bool selected { false };
    float ring { 1 };
    bool pulse { false };
    float pulse_progress { 1 };
    size_t row { 0 };
    size_t lane { 0 };
    size_t lanes { 1 };
    float spacing { LANE_SPACING };
    float row_height { ROW_HEIGHT };
};

// The widest row, at least 1 and at most 10.
size_t lane_count(std::vector<git::GraphRow> const& graph);

struct Segments {
    std::vector<RailSegment> segments;
    std::vector<size_t> offsets; // per row the first segment of the gap below it, then the total
};
// One segment per down edge that meets an up edge of the next row, lanes 0 to 9 only.
Segments build_segments(std::vector<git::GraphRow> const& graph);

struct Parents {
    std::vector<std::optional<size_t>> first_parent;
    std::vector<bool> parent_unlisted;
};
Parents first_parents(std::vector<git::Commit> const& commits);

// The first-parent chain from `row` down, each stretch on the lane of the commit it leaves.
LanePath walk_path(size_t row, std::vector<git::GraphRow> const& graph, Parents const& parents);

// "HEAD" alone or "HEAD -> branch".
bool is_head_decoration(std::string_view decoration);
bool carries_head(git::Commit const& commit);

// The curve from lane a at one row's centre to lane d at the next: a 1.5 px band
// with a half-pixel feather each side, from (0, 0), leaving and entering vertically.
std::shared_ptr<MeshData const> curve_mesh(float dx, float height, gui::Hsla color);

struct SpringValues {
    float head { 1 };
    float fade { 1 };
    float entry { 1 };
};

// The rails state the history pane keeps across renders.
class Rails {
public:
    Rails();

    // The per-render bookkeeping: lane count and mesh cache, tables, path, new
    // rows and HEAD. `path_key` is the commit whose path is shown, if any.
    size_t prepare(std::shared_ptr<std::vector<git::Commit> const> const& commits,
        std::shared_ptr<std::vector<git::GraphRow> const> const& graph, std::optional<std::string> const& path_key, bool dark,
        base::Instant now);
    template<typename Window>
    SpringValues step_springs(Window& window, bool reduce_motion)
    {
        SpringValues v;
        v.head = m_head_pulse.step(window, reduce_motion, 1.0f);
        v.fade = m_path_fade.step(window, reduce_motion, 1.0f);
        v.entry = m_new_rows_spring.step(window, reduce_motion, 1.0f);
        return v;
    }
    // The record one row paints.
    RowRails row_rails(size_t row, git::Commit const& commit, git::GraphRow const* graph_row, std::optional<size_t> selected_row,
        size_t lanes, bool head_pulse_running, SpringValues springs, float select);
    // The shared curve of a segment, dimmed or full, made once per key.
    std::shared_ptr<MeshData const> lane_mesh(RailSegment const& segment, bool full);

    Segments const& segments() const { return m_segments; }
    Parents const& parents() const { return m_parents; }
    std::optional<LanePath> const& path() const { return m_path; }
    std::optional<LanePath> const& previous_path() const { return m_previous_path; }
    std::set<size_t> const& new_rows() const { return m_new_rows; }
    std::optional<std::string> const& head_hash() const { return m_head_hash; }
    motion::Spring const& head_pulse() const { return m_head_pulse; }
    motion::Spring const& path_fade() const { return m_path_fade; }
    motion::Spring const& new_rows_spring() const { return m_new_rows_spring; }
    size_t mesh_count() const { return m_lane_meshes.size(); }
    // How often the tables were built: once per new graph list.
    size_t table_builds() const { return m_table_builds; }

private:
    std::optional<std::tuple<bool, size_t, float, float>> m_mesh_key;
    std::map<std::tuple<long, size_t, bool>, std::shared_ptr<MeshData const>> m_lane_meshes;
    std::shared_ptr<std::vector<git::GraphRow> const> m_rails_graph;
    Segments m_segments;
    Parents m_parents;
    std::optional<std::string> m_path_for;
    std::optional<LanePath> m_path;
    std::optional<LanePath> m_previous_path;
    motion::Spring m_path_fade;
    std::shared_ptr<std::vector<git::GraphRow> const> m_new_rows_graph;
    std::unordered_set<std::string> m_known_hashes;
    std::set<size_t> m_new_rows;
    motion::Spring m_new_rows_spring;
    std::optional<std::string> m_head_hash;
    motion::Spring m_head_pulse;
    size_t m_table_builds { 0 };
};

// Sets a spring to 0 and aims it at 0, stamped now; the render then drives it to 1.
void restart_from_zero(motion::Spring& spring, base::Instant now);

// Paints one row's rails inside the rails element's bounds.
void paint_rails(RowRails const& rails, gui::Bounds bounds, gui::Window& window);

}
