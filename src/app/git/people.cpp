/*
 * Shows a project's authors as a pile of overlapping faces, opens a scrolling list of them on a
 * click, and finds pictures for authors without a known login. A change in the git model leads to
 * a lookup check: authors are filtered into candidates, a background task asks the `gh` client
 * about them, and answers and misses go into the picture cache that drawing reads. The pile's
 * width is computed apart from the drawing, from the same choice of faces, so it is known before
 * layout.
 */
#include "app/git/people.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <unistd.h>

#include "app/kit/fonts.h"
#include "app/git/history.h"
#include "app/kit/theme.h"
#include "app/kit/tip.h"
#include "app/kit/widgets.h"
#include "base/sha256.h"
#include "base/spawn.h"
#include "base/utf8.h"
#include "git/detail.h"
#include "gui/div.h"
#include "gui/image.h"
#include "gui/overlay.h"
#include "gui/text.h"
#include "texts/i18n.h"

namespace git_people {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CODE_HOST = "github.com";
constexpr std::string_view CODE_HOST_WEB = "https://github.com";
constexpr std::string_view CODE_HOST_AVATARS = "https://avatars.githubusercontent.com/";
constexpr std::string_view EMAIL_AVATARS = "https://gravatar.com";

// `fill` replaces the "{}" of these two; the "#" of the two below is left to `i18n::plural`.
constexpr i18n::Message COMMIT { "{} commit", "{} 个提交", "{}コミット" };
constexpr i18n::Message COMMITS { "{} commits", "{} 个提交", "{}コミット" };
constexpr i18n::Message COLLABORATOR { "# collaborator", "# 位协作者", "#人のコラボレーター" };
constexpr i18n::Message COLLABORATORS { "# collaborators", "# 位协作者", "#人のコラボレーター" };

// These three repeat what `Facepile::render` draws and must change with it: a 22 px picture with
// 1.5 px of padding on each side makes 25, the overlap is the -7 left margin, and the button has 4
// px of padding left and right.
constexpr float FACE = 25;
constexpr float OVERLAP = 7;
constexpr float BUTTON_PADDING = 8;

// Checks one part of "owner/name". A slash is refused too, which is how a path with a third part
// fails.
bool plain_name(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s) {
        // `isalnum` is undefined for negative values, which a plain `char` can hold for non-ASCII
        // bytes, hence the cast.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
            return false;
    }
    return true;
}

bool is_hex(std::string_view s)
{
    // `all_of` is true for an empty range, so the empty string needs its own answer.
    if (s.empty())
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Replaces the first "{}" only; a pattern without one comes back unchanged.
std::string fill(std::string_view pattern, std::string_view value)
{
    std::string out(pattern);
    if (auto at = out.find("{}"); at != std::string::npos)
        out.replace(at, 2, value);
    return out;
}

std::string grouped(uint64_t count)
{
    auto digits = std::to_string(count);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when a multiple of three digits is left, but never at the
        // front: in "1234" three are left at index 1, which gives "1,234".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

float chip_width(std::string_view text, MeasureText const& measure)
{
    float w = measure(text);
    return w + 8 <= 22 ? 25.0f : w + 11;
}

// A round picture that shows the name's initials while it loads and when it fails.
gui::AnyElement render_avatar(std::optional<std::string> const& url, std::string_view name, float size, gui::Window& window)
{
    auto frame = gui::div();
    frame.flex_none().w(size).h(size).rounded_full().overflow_hidden().relative();
    // Without an https URL the initials are the final answer, not just a placeholder.
    if (url && url->starts_with("https://")) {
        // Swaps the small variant in the file name for a larger one: "a_normal.png" becomes
        // "a_400x400.png". The 8 is the length of "_normal.".
        auto source = *url;
        if (auto at = source.find("_normal."); at != std::string::npos)
            source.replace(at, 8, "_400x400.");
        if (gui::image_status(source, window.app()) == gui::ImageStatus::Ready)
            return frame.child(gui::img(source).size_full().rounded_full().object_fit(gui::ObjectFit::Cover));
    }
    return frame.child(ui::avatar_initials(name, size));
}


}

// Tries the sources in order: the login's picture, the one cached by a lookup, then the one
// derived from the e-mail address. It always gives a URL, so whether a picture exists shows only
// on loading.
std::string avatar_url(AvatarCache const& avatars, git::Person const& person)
{
    if (person.login)
        return std::string(CODE_HOST_WEB) + "/" + *person.login + ".png?size=64";
    // An empty entry is a remembered miss: the e-mail picture stands in.
    if (auto it = avatars.find(person.email); it != avatars.end() && !it->second.empty())
        return it->second;
    auto address = base::to_lower(base::trim(person.email));
    return std::string(EMAIL_AVATARS) + "/avatar/" + base::sha256_hex(address) + "?s=64&d=404";
}

std::vector<Candidate> avatar_lookup_filter(std::vector<git::Person> const& people, AvatarCache const& avatars)
{
    std::vector<Candidate> out;
    // The limit counts the people looked at, not the candidates kept: if five of the first twelve
    // have a login, at most seven are returned and the thirteenth person is not considered.
    for (size_t i = 0; i < people.size() && i < LOOKUP_LIMIT; ++i) {
        auto const& p = people[i];
        // `contains` is also true for an empty entry, so a remembered miss is not asked about
        // again.
        if (p.login || avatars.contains(p.email) || p.latest_hash.empty())
            continue;
        out.push_back({ p.email, p.latest_hash });
    }
    return out;
}

std::optional<std::string> code_host_repo(std::string_view origin)
{
    std::string_view rest;
    auto ssh = "git@" + std::string(CODE_HOST) + ":";
    auto web = std::string(CODE_HOST) + "/";
    if (origin.starts_with(ssh)) {
        rest = origin.substr(ssh.size());
    } else if (auto at = origin.find(web); at != std::string_view::npos) {
        rest = origin.substr(at + web.size());
    } else {
        return std::nullopt;
    }
    // Slashes go first, since ".git" is found only at the very end: "ann/tool.git/" becomes
    // "ann/tool.git" and then "ann/tool".
    while (rest.ends_with("/"))
        rest.remove_suffix(1);
    while (rest.ends_with(".git"))
        rest.remove_suffix(4);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    auto owner = rest.substr(0, slash);
    // Everything after the first slash counts as the name, so "ann/tool/issues" leaves
    // "tool/issues", which `plain_name` refuses.
    auto name = rest.substr(slash + 1);
    if (!plain_name(owner) || !plain_name(name))
        return std::nullopt;
    return std::string(owner) + "/" + std::string(name);
}

std::optional<std::string> sized_avatar(std::string_view answer)
{
    if (!base::is_valid_utf8(answer))
        return std::nullopt;
    // Trimming removes the line break that ends the client's output. An empty answer, meaning no
    // picture, then fails the prefix check.
    auto url = std::string(base::trim(answer));
    if (!url.starts_with(CODE_HOST_AVATARS))
        return std::nullopt;
    // The size joins a query that is already there with "&" and starts one with "?" otherwise.
    url += url.find('?') == std::string::npos ? "?s=64" : "&s=64";
    return url;
}

// Blocks until the client ends or times out. Every kind of failure gives none, so the caller can't
// tell a missing picture from a failed call.
std::optional<AvatarResult> fetch_author_avatar(fs::path const& gh, std::string const& owner_repo, Candidate const& candidate)
{
    // The hash becomes part of the API path below, so only hex digits may pass.
    if (!is_hex(candidate.hash))
        return std::nullopt;
    base::SpawnOptions options;
    // The arguments are a list, one element each, so the filter with its spaces stays a single
    // argument. `// empty` makes the filter print nothing when the commit has no linked author,
    // instead of "null".
    options.argv = { gh.string(), "api", "repos/" + owner_repo + "/commits/" + candidate.hash, "--jq", ".author.avatar_url // empty" };
    // A client that hangs must not hold the lookup forever.
    options.timeout = std::chrono::seconds(20);
    auto r = base::run(options);
    if (r.is_error() || !r->success())
        return std::nullopt;
    auto url = sized_avatar(r->out);
    if (!url)
        return std::nullopt;
    return AvatarResult { candidate.email, *url };
}

// Returns an empty list when the origin is missing or not on the code host, before any client is
// started. Authors without an answer are left out, so results must be matched by e-mail and not by
// position.
std::vector<AvatarResult> avatar_task(git::Repo const& repo, std::vector<Candidate> const& candidates, fs::path const& gh)
{
    auto origin = git::origin_url(repo);
    auto slug = origin ? code_host_repo(*origin) : std::nullopt;
    if (!slug)
        return {};
    // One slot per candidate, sized up front. Each index is handed out once, so no two threads
    // write the same slot and no lock is needed.
    std::vector<std::optional<AvatarResult>> answers(candidates.size());
    // At most LOOKUP_THREADS clients run at once, each taking the next author.
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < std::min(candidates.size(), LOOKUP_THREADS); ++t) {
        // Starting a thread can fail. The threads already running still work through the whole
        // list; if none started, the result is empty.
        try {
            threads.emplace_back([&] {
                for (size_t i; (i = next.fetch_add(1)) < candidates.size();) {
                    // An exception that left a thread's function would end the program. Caught
                    // here, it costs one author's picture and the thread goes on to the next.
                    try {
                        answers[i] = fetch_author_avatar(gh, *slug, candidates[i]);
                    } catch (...) {
                    }
                }
            });
        } catch (std::exception const&) {
        }
    }
    // The threads use this function's locals by reference, so they must all end before the answers
    // are read or the function returns.
    for (auto& t : threads)
        t.join();
    std::vector<AvatarResult> out;
    for (auto& a : answers) {
        if (a)
            out.push_back(std::move(*a));
    }
    return out;
}

std::optional<fs::path> find_gh()
{
    for (fs::path p : { "/usr/bin/gh", "/usr/local/bin/gh", "/home/linuxbrew/.linuxbrew/bin/gh", "/snap/bin/gh" }) {
        // With an error code, `exists` reports a failed check as false instead of throwing, and
        // the next path is tried.
        std::error_code ec;
        if (fs::exists(p, ec))
            return p;
    }
    return std::nullopt;
}

std::string commit_count_label(uint64_t count)
{
    // Only English tells the singular from the plural here, and 0 takes the plural: "0 commits".
    bool one = count == 1 && i18n::current_language() == i18n::Language::English;
    return fill(i18n::pick(one ? COMMIT : COMMITS), grouped(count));
}

// Adds up the faces, the "+N" chip for people not shown, and the label. The width is returned even
// when it doesn't fit, and `shown_width` relies on that.
std::pair<bool, float> facepile_width(size_t people, size_t shown, bool label, uint64_t total, std::optional<float> max_width, MeasureText const& measure)
{
    // The first face takes 25 px and each further one 18, since it overlaps its neighbour by 7.
    // Four faces take 100 - 21 + 8 = 87. The test for zero also keeps `shown - 1` from wrapping
    // around.
    float width = shown > 0 ? float(shown) * FACE - float(shown - 1) * OVERLAP + BUTTON_PADDING : BUTTON_PADDING;
    size_t hidden = people - std::min(people, shown);
    // The chip overlaps the last face like another face would; with no face before it, it keeps
    // its full width.
    if (hidden > 0)
        width += chip_width("+" + std::to_string(hidden), measure) - (shown > 0 ? OVERLAP : 0);
    // The 8 is the gap between the label and the button in `render`.
    if (label)
        width += 8 + measure(commit_count_label(total));
    return { !max_width || width <= *max_width, width };
}

// Gives things up in a fixed order as room shrinks: first the commit label, then one face at a
// time, then all faces in favour of the "+N" chip, and at last the whole pile. No commits also
// means nothing is shown.
FaceLayout fit_faces(size_t people, uint64_t total, std::optional<float> max_width, MeasureText const& measure)
{
    if (total == 0)
        return {};
    size_t shown = std::min(people, MAX_FACES);
    auto layout = [people](size_t shown, bool label) { return FaceLayout { true, shown, label, people - shown }; };
    if (facepile_width(people, shown, true, total, max_width, measure).first)
        return layout(shown, true);
    // Starts again at the full number of faces, now without the label. Each face dropped moves
    // into the chip's count, so the chip can grow while the faces shrink.
    for (size_t n = shown; n >= 1; --n) {
        if (facepile_width(people, n, false, total, max_width, measure).first)
            return layout(n, false);
    }
    // This is the width `facepile_width` would give for no faces and no label; without people it
    // is the padding alone.
    float chip_alone = people == 0 ? BUTTON_PADDING : chip_width("+" + std::to_string(people), measure) + BUTTON_PADDING;
    if (max_width && chip_alone > *max_width)
        return {};
    return layout(0, false);
}

float measure_small_text(std::string_view text, gui::Window& window)
{
    float size = theme::ui_font_size() * 0.75f;
    gui::TextRun run;
    // The run has to cover the whole text, counted in bytes as `size()` gives them.
    run.len = text.size();
    run.font = theme::ui_font();
    auto line = window.text_system().layout_line(text, size, { &run, 1 });
    // A text that can't be laid out counts as zero wide.
    return line ? line->width : 0.0f;
}

gui::AnyElement popover_overlay(gui::AnyElement content, gui::Point offset)
{
    // The framework keeps an overlay inside the window; a transparent 8 px frame keeps the popover 8 px in.
    auto frame = gui::div().p(8).child(std::move(content));
    // The offset is reduced by the frame's 8 px, so the content itself, not the frame, lands at
    // the requested place.
    return gui::AnyElement(gui::deferred(gui::anchored().offset({ offset.x - 8, offset.y - 8 }).fit(gui::AnchorFit::SnapToWindow).child(std::move(frame))).with_priority(1));
}

gui::Entity<Facepile> Facepile::create(gui::Entity<git_state::GitState> git, gui::App& app)
{
    auto entity = app.new_entity<Facepile>([&](gui::Context<Facepile>& cx) {
        Facepile f;
        f.m_focus = cx.focus_handle();
        f.m_git = git;
        f.m_observation = cx.observe(git, [](Facepile& self, gui::Entity<git_state::GitState> const&, gui::Context<Facepile>& cx) { self.on_git_state_changed(cx); });
        return f;
    });
    // The observer reports changes only, and the git model may already hold a people list, so the
    // first check is run by hand.
    entity.update(app, [](Facepile& f, gui::Context<Facepile>& cx) { f.refresh(cx); });
    return entity;
}

void Facepile::set_max_width(float width, gui::Context<Facepile>& cx)
{
    // Setting the same width again asks for no redraw.
    if (m_max_width && *m_max_width == width)
        return;
    m_max_width = width;
    cx.notify();
}

// Starts a lookup for a complete people list that has not been seen yet. Ends without one when
// there is no repository, no client or nobody left to ask about.
void Facepile::refresh(gui::Context<Facepile>& cx)
{
    auto const& git = m_git.read(cx);
    auto people = git.people();
    // A partial list is followed by the whole one within the same refresh; looking up its authors twice would ask the code host twice.
    if (!people || people == m_people_seen || people->people.empty() || !people->complete)
        return;
    // Marked as seen before the checks below, so a list that finds no client or repository is not
    // tried again; only a new list starts another check.
    m_people_seen = people;
    if (!git.repo())
        return;
    auto gh = locate_gh ? locate_gh() : std::nullopt;
    if (!gh)
        return;
    auto candidates = avatar_lookup_filter(people->people, m_avatars);
    if (candidates.empty())
        return;
    // The candidates move into the background work, so a copy stays behind to tell afterwards who
    // was asked.
    auto asked = candidates;
    // The work gets its own repository, candidates and client path and never touches the Facepile;
    // only the second function, which receives the results, changes the cache.
    auto task = cx.spawn_background([repo = *git.repo(), candidates = std::move(candidates), gh = *gh] { return avatar_task(repo, candidates, gh); },
        [asked = std::move(asked)](Facepile& self, std::vector<AvatarResult> results, gui::Context<Facepile>& cx) {
            self.store_avatars(results, cx);
            self.remember_misses(asked);
        });
    // Nothing keeps or cancels a lookup; a later check may start another beside it.
    task.detach();
}

void Facepile::on_git_state_changed(gui::Context<Facepile>& cx)
{
    refresh(cx);
    // Redraws even when no lookup starts, since faces, counts and total are read from the git
    // model on each render.
    cx.notify();
}

void Facepile::remember_misses(std::vector<Candidate> const& asked)
{
    // Authors the client had no picture for are not asked again while the program runs.
    for (auto const& c : asked)
        m_avatars.try_emplace(c.email);
}

void Facepile::store_avatars(std::vector<AvatarResult> const& results, gui::Context<Facepile>& cx)
{
    for (auto const& r : results)
        m_avatars[r.email] = r.url;
    cx.notify();
}

// The popover state may refuse the toggle, as for the click right after a press outside; then
// neither focus nor drawing changes.
void Facepile::toggle(gui::Window& window, gui::Context<Facepile>& cx)
{
    if (!m_popover.toggle(cx.now()))
        return;
    // The key handler sits on the popover, so it needs the focus for Escape to arrive there.
    // Closing does not move the focus.
    if (m_popover.open)
        m_focus.focus(window);
    cx.notify();
}

// Handles Escape and passes every other key on. Escape stops here even when it changes nothing, so
// it can't also act on something behind the popover.
void Facepile::on_popover_key(gui::KeyDownEvent const& event, gui::Context<Facepile>& cx)
{
    if (event.keystroke.key != "escape") {
        cx.propagate();
        return;
    }
    if (m_popover.escape(cx.now()))
        cx.notify();
    cx.stop_propagation();
}

void Facepile::on_press_outside(gui::Context<Facepile>& cx)
{
    if (m_popover.outside_press(cx.now()))
        cx.notify();
}

// One line of the popover: picture, name over e-mail, commit count over the age of the latest
// commit. The middle column may shrink to nothing, so long names are cut off there while the right
// column keeps its width.
gui::Div Facepile::people_row(git::Person const& person, int64_t now, gui::Window& window) const
{
    float small = theme::ui_font_size() * 0.75f;
    auto muted = theme::pair(0x7C776F, 0x8E867B);
    auto line = [](std::string text) { return gui::div().whitespace_nowrap().truncate().child(std::move(text)); };
    return gui::div()
        .flex()
        .flex_row()
        .items_center()
        .gap(8)
        .px(8)
        .py(6)
        .rounded(7.0796f)
        .hover([](gui::Style& s) { s.background = theme::pair(0x2E2B27, 0xF2ECE3); })
        .child(render_avatar(avatar_url(m_avatars, person), person.name, 24, window))
        .child(gui::div()
                .flex()
                .flex_col()
                .flex_1()
                .min_w(0)
                .child(line(person.name).text_size(theme::ui_font_size() * 0.875f).text_color(theme::pair(0xF8F5F1, 0x1A150F)))
                .child(line(person.email).text_size(small).text_color(muted)))
        .child(gui::div()
                .flex()
                .flex_col()
                .flex_none()
                .items_end()
                .child(gui::div().text_size(small).text_color(theme::pair(0xA9A49C, 0x766F65)).whitespace_nowrap().child(commit_count_label(person.commits)))
                .child(gui::div().text_size(small).text_color(muted).whitespace_nowrap().child(git_history::relative_time_label(person.latest, now))));
}

namespace {

// What the pile shows in its room, if anything.
std::optional<FaceLayout> shown_faces(git::people::People const* people, std::optional<float> max_width, gui::Window& window)
{
    // Also covers a list that is not there yet, so callers may use `people` freely once they get a
    // layout.
    if (!people || people->total_commits == 0)
        return std::nullopt;
    // Room is measured with label and chip included, so taking them away for a partial list below
    // only makes the pile narrower and it still fits.
    auto fit = fit_faces(people->people.size(), people->total_commits, max_width, [&window](std::string_view t) { return measure_small_text(t, window); });
    if (!fit.visible)
        return std::nullopt;
    // The newest commits' authors show their faces only: their counts are not the history's.
    if (!people->complete) {
        fit.label = false;
        fit.hidden = 0;
    }
    return fit;
}

}

// Makes the same choice as `render` and returns its width, or 0 when nothing is drawn.
float Facepile::shown_width(gui::Window& window, gui::App& app) const
{
    auto people = m_git.read(app).people();
    auto fit = shown_faces(people.get(), m_max_width, window);
    if (!fit)
        return 0;
    // Shown plus hidden stands in for the number of people, so a partial list, whose hidden count
    // was cleared, gets no room for a chip. No limit is passed, as the choice already fits.
    return facepile_width(fit->shown + fit->hidden, fit->shown, fit->label, people->total_commits, std::nullopt, [&window](std::string_view t) {
        return measure_small_text(t, window);
    }).second;
}

gui::AnyElement Facepile::render(gui::Window& window, gui::Context<Facepile>& cx)
{
    auto people = m_git.read(cx).people();
    auto shown = shown_faces(people.get(), m_max_width, window);
    if (!shown)
        return gui::div();
    auto const& list = people->people;
    auto fit = *shown;
    // Only a complete list can be clicked, opens the popover and shows commit counts in its
    // tooltips.
    bool whole = people->complete;

    float small = theme::ui_font_size() * 0.75f;
    auto page = theme::pair(0x1E1D1A, 0xFFFDFB);
    auto secondary = theme::pair(0xA9A49C, 0x766F65);

    auto row = gui::div();
    row.id("facepile").relative().flex().flex_row().flex_none().items_center().gap(8);
    if (fit.label)
        row.child(gui::div().flex_none().text_size(small).text_color(secondary).whitespace_nowrap().child(commit_count_label(people->total_commits)));

    auto button = gui::div();
    button.id("facepile-button").flex().flex_row().flex_none().items_center().px(4).rounded(7.0796f);
    // The press outside closes an open popover; the click that follows is then ignored.
    if (whole) {
        button.cursor_pointer();
        button.hover([](gui::Style& s) { s.background = theme::pair(0x2E2B27, 0xF2ECE3); });
        button.on_click(cx.listener([](Facepile& self, gui::ClickEvent const&, gui::Window& window, gui::Context<Facepile>& cx) { self.toggle(window, cx); }));
    }
    for (size_t i = 0; i < fit.shown; ++i) {
        auto const& p = list[i];
        auto face = gui::div();
        // The padding in the page colour draws a thin ring around each face, which sets
        // overlapping faces apart.
        face.id({ "face", i }).flex_none().p(1.5f).rounded_full().bg(page);
        if (i > 0)
            face.ml(-7);
        face.child(render_avatar(avatar_url(m_avatars, p), p.name, 22, window));
        face.tooltip(tip::tooltip(whole ? p.name + " · " + commit_count_label(p.commits) : p.name));
        button.child(std::move(face));
    }
    if (fit.hidden > 0) {
        auto chip = gui::div();
        chip.flex_none().p(1.5f).rounded_full().bg(page);
        if (fit.shown > 0)
            chip.ml(-7);
        chip.child(gui::div()
                .flex()
                .flex_row()
                .items_center()
                .justify_center()
                .h(22)
                .min_w(22)
                .px(4)
                .rounded_full()
                .bg(theme::pair(0x262420, 0xF9F6F1))
                .text_size(small)
                .text_color(secondary)
                .whitespace_nowrap()
                .child("+" + std::to_string(fit.hidden)));
        button.child(std::move(chip));
    }

    auto wrapper = gui::div();
    wrapper.flex().flex_col().child(std::move(button));
    // An open popover is not drawn while the list is partial, though its state stays open; it
    // comes back with the complete list.
    if (m_popover.open && whole) {
        auto popover = gui::div();
        popover.id("people-popover")
            .key_context("People")
            .track_focus(m_focus)
            .w(380)
            .flex()
            .flex_col()
            .gap(4)
            .p(6)
            .font_family(theme::ui_font().family)
            .on_key_down(cx.listener([](Facepile& self, gui::KeyDownEvent const& e, gui::Window&, gui::Context<Facepile>& cx) { self.on_popover_key(e, cx); }))
            .on_mouse_down_out(cx.listener([](Facepile& self, gui::MouseDownEvent const&, gui::Window&, gui::Context<Facepile>& cx) { self.on_press_outside(cx); }));
        theme::panel_surface(popover);
        popover.bg(page);
        popover.child(gui::div()
                .px(8)
                .pt(4)
                .text_size(small)
                .font_weight(theme::emphasised_weight())
                .text_color(theme::pair(0x7C776F, 0x8E867B))
                .child(i18n::plural(i18n::language_index(), list.size(), i18n::pick(COLLABORATOR), i18n::pick(COLLABORATORS))));
        auto rows = gui::div();
        rows.id("people-list").flex().flex_col().max_h(456).overflow_y_scroll();
        // Read once, so all rows measure their ages from the same moment.
        auto now = git_history::now_seconds();
        for (size_t i = 0; i < list.size(); ++i)
            rows.child(people_row(list[i], now, window).id({ "person", i }));
        popover.child(std::move(rows));
        // Placed from the wrapper's top-left corner: 4 px below the 25 px faces.
        wrapper.child(popover_overlay(std::move(popover), { 0, 29 }));
    }
    row.child(std::move(wrapper));
    return row;
}

}
