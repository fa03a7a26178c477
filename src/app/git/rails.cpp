/*
 * Turns a commit graph into the coloured rails, dots and rings drawn beside each row of the log.
 * `prepare` must run first for a frame: it rebuilds the segment and parent tables when the graph
 * changes, and keeps the highlighted path, the new rows and the HEAD commit up to date.
 * `row_rails` then reads that state and the spring values to describe one row, and `paint_rails`
 * draws the description without looking at the graph again. Each row draws the segments above and
 * below it, clipped to its own bounds, so neighbouring rows join into unbroken lines.
 */
#include "app/git/rails.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/kit/theme.h"
#include "gui/window.h"

namespace git_rails {

// Colours repeat after eight: 9 & 7 is 1, so colour 9 looks the same as colour 1.
gui::Hsla lane_color(size_t color) { return theme::color(48 + unsigned(color & 7)); }

gui::Hsla head_color() { return { 0.11081f, 0.92965f, 0.60980f, 1 }; }

// The number of lanes to make room for, from 1, even for an empty graph, up to `MAX_LANES`.
size_t lane_count(std::vector<git::GraphRow> const& graph)
{
    size_t widest = 0;
    for (auto const& row : graph)
        widest = std::max(widest, row.width);
    if (widest == 0)
        return 1;
    return std::min(widest, MAX_LANES);
}

// Joins each edge leaving a row with the edge that carries it into the next row, so one segment
// runs from dot height to dot height. An edge from lane 2 to 1, followed by one from 1 to 0,
// becomes from 2, middle 1, to 0.
Segments build_segments(std::vector<git::GraphRow> const& graph)
{
    constexpr size_t last_lane = MAX_LANES - 1;
    Segments out;
    for (size_t i = 0; i < graph.size(); ++i) {
        // Pushed for every row, even one without segments: row i owns the segments from
        // `offsets[i]` up to `offsets[i + 1]`. The extra entry after the loop closes the last row.
        out.offsets.push_back(out.segments.size());
        for (auto const& edge : graph[i].edges_down) {
            size_t a = edge.from, b = edge.to;
            // Lanes past the last visible one are dropped, not squeezed in, so such an edge is not
            // drawn at all.
            if (a > last_lane || b > last_lane)
                continue;
            // The last row has no following edge to join, so its segment ends in the lane where it
            // left the row.
            size_t d = b;
            if (i + 1 < graph.size()) {
                auto const& up = graph[i + 1].edges_up;
                auto match = std::find_if(up.begin(), up.end(), [&](git::GraphEdge const& e) { return e.from == b; });
                if (match == up.end())
                    continue;
                d = match->to;
                if (d > last_lane)
                    continue;
            }
            out.segments.push_back({ i, a, b, d, edge.color });
        }
    }
    out.offsets.push_back(out.segments.size());
    return out;
}

// Finds the row of each commit's first parent. A root commit gets neither a row nor the unlisted
// mark, which lets `walk_path` tell the end of history from the end of the list.
Parents first_parents(std::vector<git::Commit> const& commits)
{
    // The keys are views into the commits' own hashes, so the map may not outlive `commits`. If a
    // hash occurs twice, `emplace` keeps the first row.
    std::unordered_map<std::string_view, size_t> rows;
    rows.reserve(commits.size());
    for (size_t i = 0; i < commits.size(); ++i)
        rows.emplace(commits[i].hash, i);
    Parents out;
    out.first_parent.resize(commits.size());
    out.parent_unlisted.resize(commits.size(), false);
    for (size_t i = 0; i < commits.size(); ++i) {
        if (commits[i].parents.empty())
            continue;
        auto found = rows.find(commits[i].parents.front());
        if (found != rows.end())
            out.first_parent[i] = found->second;
        else
            out.parent_unlisted[i] = true;
    }
    return out;
}

// Follows first parents down from `row`. `marks` holds the commits on the way, `entries` the lane
// the path uses in the gap below each row. If row 0 in lane 1 has its parent in row 2, a root,
// then entries 0 and 1 are on in lane 1, entry 2 stays off, and rows 0 and 2 are marked.
LanePath walk_path(size_t row, std::vector<git::GraphRow> const& graph, Parents const& parents)
{
    size_t w = graph.size();
    LanePath path;
    path.entries.assign(w, { false, 0 });
    path.marks.assign(w, false);
    size_t r = row;
    while (r < w) {
        path.marks[r] = true;
        size_t n;
        auto parent = r < parents.first_parent.size() ? parents.first_parent[r] : std::nullopt;
        // Only a parent further down is followed, so each step moves ahead and the walk must end,
        // whatever the order of the list.
        if (parent && *parent > r)
            n = *parent;
        else if (r < parents.parent_unlisted.size() && parents.parent_unlisted[r])
            n = w;
        else
            break;
        for (size_t k = r; k < n && k < w; ++k)
            path.entries[k] = { true, graph[r].column };
        if (n >= w)
            break;
        r = n;
    }
    return path;
}

// Matches a detached HEAD and "HEAD -> main", but not a remote's "origin/HEAD".
bool is_head_decoration(std::string_view decoration)
{
    return decoration == "HEAD" || decoration.starts_with("HEAD -> ");
}

bool carries_head(git::Commit const& commit)
{
    return std::any_of(commit.refs.begin(), commit.refs.end(), [](std::string const& r) { return is_head_decoration(r); });
}

// Builds a cubic curve as a strip of triangles, starting at 0,0 and ending at `dx`,`height`. Both
// inner points lie at half height straight below and above the ends, so the curve leaves and
// arrives vertically and meets straight rails without a kink.
std::shared_ptr<MeshData const> curve_mesh(float dx, float height, gui::Hsla color)
{
    gui::Point p0 { 0, 0 }, p1 { 0, height / 2 }, p2 { dx, height / 2 }, p3 { dx, height };
    auto dist = [](gui::Point a, gui::Point b) { return std::hypot(b.x - a.x, b.y - a.y); };
    // A rough length, the control lines plus the direct line, that sets one step per 4 px within 8
    // to 64. For `dx` 10 and height 20 it is about 52.4, which gives 14 steps.
    float length = dist(p0, p1) + dist(p1, p2) + dist(p2, p3) + dist(p0, p3);
    int n = std::clamp(int(std::ceil(length / 4)), 8, 64);
    gui::Hsla clear { 0, 0, 0, 0 };
    std::vector<gui::Point> vertices;
    std::vector<gui::Hsla> colors;
    std::vector<std::uint32_t> indices;
    vertices.reserve(size_t(n + 1) * 4);
    for (int k = 0; k <= n; ++k) {
        float t = float(k) / float(n), u = 1 - t;
        gui::Point b {
            u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y,
        };
        gui::Point d {
            3 * u * u * (p1.x - p0.x) + 6 * u * t * (p2.x - p1.x) + 3 * t * t * (p3.x - p2.x),
            3 * u * u * (p1.y - p0.y) + 6 * u * t * (p2.y - p1.y) + 3 * t * t * (p3.y - p2.y),
        };
        // The lower bound avoids dividing by zero where the curve has no direction.
        float len = std::max(std::hypot(d.x, d.y), 1.1920929e-7f);
        gui::Point normal { -d.y / len, d.x / len };
        // Four points across each step: the inner two bound a solid core 1.5 px wide, and the
        // outer two are transparent, which gives each side a soft edge of half a pixel.
        for (float offset : { 1.25f, 0.75f, -0.75f, -1.25f })
            vertices.push_back({ b.x + offset * normal.x, b.y + offset * normal.y });
        colors.insert(colors.end(), { clear, color, color, clear });
    }
    for (std::uint32_t k = 0; k < std::uint32_t(n); ++k) {
        std::uint32_t v = 4 * k;
        // Three bands of two triangles link the four points of this step to the four of the next,
        // so the order must match the order of the offsets above.
        indices.insert(indices.end(), { v, v + 4, v + 5, v, v + 5, v + 1, v + 1, v + 5, v + 6, v + 1, v + 6, v + 2, v + 2, v + 6, v + 7, v + 2, v + 7, v + 3 });
    }
    return MeshData::create(std::move(vertices), std::move(colors), std::move(indices));
}

// The target becomes zero too, so the restart alone sets no movement towards 1; that takes a new
// target.
void restart_from_zero(motion::Spring& spring, base::Instant now)
{
    spring.position = 0;
    spring.velocity = 0;
    spring.target = 0;
    spring.last = now;
}

Rails::Rails()
    : m_path_fade(motion::Spring::create(1, 2573.8411f, 101.466f))
    , m_new_rows_spring(motion::Spring::create(1, 822.267f, 57.35f))
    , m_head_pulse(motion::Spring::create(1, 822.267f, 57.35f))
{
}

// Brings the tables and animation state in line with the current lists and returns the lane count.
// Changes are noticed by comparing the graph handle, so a new commit list must come with a new
// graph handle, or the old tables stay in use. A null handle counts as an empty list.
size_t Rails::prepare(std::shared_ptr<std::vector<git::Commit> const> const& commits_handle,
    std::shared_ptr<std::vector<git::GraphRow> const> const& graph_handle, std::optional<std::string> const& path_key, bool dark,
    base::Instant now)
{
    static std::vector<git::Commit> const no_commits;
    static std::vector<git::GraphRow> const no_rows;
    auto const& commits = commits_handle ? *commits_handle : no_commits;
    auto const& graph = graph_handle ? *graph_handle : no_rows;

    size_t lanes = lane_count(graph);
    // The cached meshes have colours and size built in, so a change in any of these values empties
    // the cache.
    std::tuple<bool, size_t, float, float> key { dark, lanes, LANE_SPACING, ROW_HEIGHT };
    if (m_mesh_key != key) {
        m_mesh_key = key;
        m_lane_meshes.clear();
    }

    bool graph_changed = graph_handle != m_rails_graph;
    if (graph_changed) {
        m_rails_graph = graph_handle;
        m_segments = build_segments(graph);
        m_parents = first_parents(commits);
        ++m_table_builds;
    }

    // A path key that is not in the list leaves no path, which `row_rails` draws as everything in
    // full colour.
    if (path_key != m_path_for || graph_changed) {
        std::optional<LanePath> fresh;
        if (path_key) {
            for (size_t i = 0; i < commits.size() && i < graph.size(); ++i) {
                if (commits[i].hash == *path_key) {
                    fresh = walk_path(i, graph, m_parents);
                    break;
                }
            }
        }
        // A new key fades from the old path to the new one. The same key on a new graph only has
        // its rows recomputed, so the new path appears at once with the fade already at its end.
        if (path_key != m_path_for) {
            m_path_for = path_key;
            m_previous_path = std::move(m_path);
            m_path = std::move(fresh);
            restart_from_zero(m_path_fade, now);
        } else {
            m_path = std::move(fresh);
            m_previous_path.reset();
            m_path_fade.position = 1;
            m_path_fade.velocity = 0;
            m_path_fade.target = 1;
            m_path_fade.last = now;
        }
    }

    if (graph_handle != m_new_rows_graph) {
        // Without known hashes this is the first list, and its rows should simply be there, not
        // enter one by one.
        bool had_known = !m_known_hashes.empty();
        std::set<size_t> fresh;
        for (size_t i = 0; i < commits.size(); ++i)
            if (!had_known || !m_known_hashes.contains(commits[i].hash))
                fresh.insert(i);
        m_known_hashes.clear();
        for (auto const& c : commits)
            m_known_hashes.insert(c.hash);
        m_new_rows_graph = graph_handle;
        // Between one and eight new rows are animated; a larger batch, or none, clears the set,
        // and its rows show at once.
        if (had_known && !fresh.empty() && fresh.size() <= 8) {
            m_new_rows = std::move(fresh);
            restart_from_zero(m_new_rows_spring, now);
        } else {
            m_new_rows.clear();
        }
    }

    // The first HEAD seen is only remembered, and the pulse restarts when a later list has it on
    // another commit. If HEAD leaves the list it is forgotten, so its return doesn't pulse.
    auto head = std::find_if(commits.begin(), commits.end(), carries_head);
    if (head == commits.end()) {
        m_head_hash.reset();
    } else if (!m_head_hash) {
        m_head_hash = head->hash;
    } else if (*m_head_hash != head->hash) {
        restart_from_zero(m_head_pulse, now);
        m_head_hash = head->hash;
    }
    return lanes;
}

std::shared_ptr<MeshData const> Rails::lane_mesh(RailSegment const& segment, bool full)
{
    // Curves that span the same lanes in the same colour share one mesh wherever they are. The
    // difference is signed, since a bend to the left is not the same shape as one to the right.
    std::tuple<long, size_t, bool> key { long(segment.to) - long(segment.from), segment.color, full };
    auto found = m_lane_meshes.find(key);
    if (found != m_lane_meshes.end())
        return found->second;
    gui::Hsla color = lane_color(segment.color);
    if (!full)
        color = theme::tint(color);
    float dx = (float(segment.to) - float(segment.from)) * LANE_SPACING;
    auto mesh = curve_mesh(dx, ROW_HEIGHT, color);
    m_lane_meshes.emplace(key, mesh);
    return mesh;
}

// Describes one row for painting, using the tables of the last `prepare`. Without a graph row it
// falls back to a default one.
RowRails Rails::row_rails(size_t row, git::Commit const& commit, git::GraphRow const* graph_row, std::optional<size_t> selected_row,
    size_t lanes, bool head_pulse_running, SpringValues springs, float select)
{
    static git::GraphRow const no_row {};
    git::GraphRow const& g = graph_row ? *graph_row : no_row;
    RowRails out;
    out.row = row;
    out.lanes = lanes;
    // Kept within the visible lanes so that a ring has a place even when the dot itself is left
    // out.
    out.lane = std::min(g.column, MAX_LANES - 1);

    float f = springs.fade;
    auto on_path = [](std::optional<LanePath> const& path, RailSegment const& s) -> float {
        // Without a path nothing is singled out, so every segment counts as fully emphasised.
        if (!path)
            return 1;
        // The previous path may come from an older graph with fewer rows, so the row has to be
        // checked against its size.
        if (s.row >= path->entries.size())
            return 0;
        auto [on, lane] = path->entries[s.row];
        return on && lane == s.from && lane == s.middle ? 1.0f : 0.0f;
    };
    auto add_gap = [&](size_t begin, size_t end) {
        for (size_t k = begin; k < end && k < m_segments.segments.size(); ++k) {
            auto const& s = m_segments.segments[k];
            float old_e = on_path(m_previous_path, s);
            float new_e = on_path(m_path, s);
            RailDraw draw;
            draw.segment = s;
            // Fades between the two paths: a segment on the old path but not on the new one has
            // emphasis 0.75 when the fade is at 0.25.
            draw.emphasis = old_e + (new_e - old_e) * f;
            // Only bends need meshes, since straight segments are painted as plain quads. In
            // mid-fade both meshes are set and drawn over each other.
            if (s.from != s.to) {
                if (draw.emphasis < 1)
                    draw.dim = lane_mesh(s, false);
                if (draw.emphasis > 0)
                    draw.full = lane_mesh(s, true);
            }
            draw.progress = springs.entry;
            draw.entering = m_new_rows.contains(s.row) && springs.entry < 1;
            out.draws.push_back(std::move(draw));
        }
    };
    auto const& offsets = m_segments.offsets;
    // A segment runs from the middle of its row to the middle of the next, so a row needs the gap
    // above it as well as its own. The first row has none above.
    if (row > 0 && row < offsets.size())
        add_gap(offsets[row - 1], offsets[row]);
    if (row + 1 < offsets.size())
        add_gap(offsets[row], offsets[row + 1]);
    // Emphasised segments are painted last and so lie on top where rails cross; a stable sort
    // keeps the order of equal ones from changing between frames.
    std::stable_sort(out.draws.begin(), out.draws.end(), [](RailDraw const& a, RailDraw const& b) { return a.emphasis < b.emphasis; });

    bool head = carries_head(commit);
    out.dot = g.column < MAX_LANES;
    if (out.dot) {
        // HEAD has the largest dot, and a merge a smaller one than a commit with at most one
        // parent.
        float radius = head ? 5.0f : commit.parents.size() <= 1 ? 4.0f : 3.0f;
        if (m_new_rows.contains(row))
            radius *= springs.entry;
        out.dot_radius = radius;
        if (head) {
            out.dot_color = head_color();
        } else {
            auto mark = [&](std::optional<LanePath> const& path) -> float {
                if (!path)
                    return 1;
                return row < path->marks.size() && path->marks[row] ? 1.0f : 0.0f;
            };
            float old_t = mark(m_previous_path), new_t = mark(m_path);
            // Clamped because a spring can run past its target, and the value is used as an alpha.
            float t = std::clamp(old_t + (new_t - old_t) * f, 0.0f, 1.0f);
            gui::Hsla c = lane_color(g.color);
            out.dot_color = theme::blend(theme::tint(c), c.with_alpha(t));
        }
    }
    out.selected = selected_row == row;
    out.ring = select;
    out.pulse = head_pulse_running && head;
    out.pulse_progress = springs.head;
    return out;
}

namespace {

void ring(gui::Window& window, gui::Point centre, float radius, gui::Hsla color)
{
    // The 1.5 px border lies inside the quad, so the quad reaches half a stroke past the radius.
    float outer = radius + 0.75f;
    gui::Quad q;
    q.bounds = { { centre.x - outer, centre.y - outer }, { 2 * outer, 2 * outer } };
    q.mask = window.content_mask();
    q.border_color = color;
    q.border_widths = gui::Edges<float>::all(1.5f);
    q.corner_radii = gui::Corners<float>::all(outer);
    window.paint_quad(q);
}

void paint_segment(gui::Window& window, RailDraw const& draw, gui::Point origin, float spacing, float row_height)
{
    auto const& s = draw.segment;
    float x = origin.x + float(s.from + 1) * spacing;
    float y = origin.y + (float(s.row) + 0.5f) * row_height;
    if (s.from == s.to) {
        gui::Hsla c = lane_color(s.color);
        gui::Quad q;
        // One pixel longer at each end than the gap, so that stacked segments overlap and show no
        // seam.
        q.bounds = { { x - 1, y - 1 }, { 2, row_height + 2 } };
        q.mask = window.content_mask();
        q.background = theme::blend(theme::tint(c), c.with_alpha(std::clamp(draw.emphasis, 0.0f, 1.0f)));
        window.paint_quad(q);
        return;
    }
    // The mesh starts at 0,0, so it is moved to the upper dot's centre. The dim curve is drawn in
    // full and the bright one over it, as strong as its emphasis.
    auto at = gui::Transform::translate({ x, y });
    if (draw.dim)
        window.paint_mesh(draw.dim, at, 1);
    if (draw.full)
        window.paint_mesh(draw.full, at, std::min(draw.emphasis, 1.0f));
}

}

void paint_rails(RowRails const& rails, gui::Bounds bounds, gui::Window& window)
{
    float x0 = bounds.origin.x;
    // Goes back up to where row 0 would start, since segments carry absolute row numbers. With
    // rows 20 px high, row 3 at y 100 gives 40, and its centre lands at 40 + 70 = 110.
    float y0 = bounds.origin.y - float(rails.row) * rails.row_height;
    gui::Point origin { x0, y0 };
    window.with_content_mask(gui::ContentMask { bounds }, [&] {
        for (auto const& draw : rails.draws) {
            if (!draw.entering) {
                paint_segment(window, draw, origin, rails.spacing, rails.row_height);
                continue;
            }
            float top = y0 + (float(draw.segment.row) + 0.5f) * rails.row_height - 1;
            // Uncovers an entering segment from its upper dot downwards as the spring advances.
            // The huge width means that the band limits the height only.
            gui::Bounds band { { -1e9f, top }, { 2e9f, draw.progress * rails.row_height + 1 } };
            window.with_content_mask(gui::ContentMask { band }, [&] { paint_segment(window, draw, origin, rails.spacing, rails.row_height); });
        }
        gui::Point centre { x0 + float(rails.lane + 1) * rails.spacing, y0 + (float(rails.row) + 0.5f) * rails.row_height };
        float base = rails.dot ? rails.dot_radius : 4.0f;
        // The dot of an entering row grows from nothing, so it is skipped while too small to see.
        if (rails.dot && rails.dot_radius >= 0.1f) {
            gui::Quad dot;
            dot.bounds = { { centre.x - rails.dot_radius, centre.y - rails.dot_radius }, { 2 * rails.dot_radius, 2 * rails.dot_radius } };
            dot.mask = window.content_mask();
            dot.background = rails.dot_color;
            dot.corner_radii = gui::Corners<float>::all(rails.dot_radius);
            window.paint_quad(dot);
        }
        if (rails.selected) {
            float s = std::clamp(rails.ring, 0.0f, 1.0f);
            // The ring closes in as the selection spring runs from 0 to 1: around a dot of radius
            // 4 it shrinks from 11 to 7.
            ring(window, centre, base + 3 + 4 * (1 - s), theme::pair(0xF8F5F1, 0x1A150F, s));
        }
        if (rails.pulse) {
            float h = std::clamp(rails.pulse_progress, 0.0f, 1.0f);
            // The pulse closes in from further out and fades as it goes: around the HEAD dot of
            // radius 5 it shrinks from 17 to 8, where it is fully transparent.
            ring(window, centre, base + 3 + 9 * (1 - h), head_color().with_alpha(1 - h));
        }
    });
}

}
