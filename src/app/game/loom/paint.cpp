// The loom's paint: intake, springs and wheel, bursts, floor, wheel frame,
// warp, cloth chunks, the newest pick behind its shuttle, effects, the beam
// and the labels.

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/game/circle.h"
#include "app/kit/fonts.h"
#include "app/game/chips/table.h"
#include "app/game/loom/loom.h"
#include "app/game/loom/shapes.h"
#include "app/game/text.h"
#include "app/kit/theme.h"
#include "texts/i18n.h"
#include "texts/messages.h"

namespace game::loom {

namespace {

// Draws one frame of the loom from back to front. paint first settles the state with take_in, the
// springs, the layout, the wheel angle and bursts; what follows reads these and draws wheel, warp,
// older cloth, the newest pick behind its shuttle, particles, beam and labels. The warp, the
// newest pick and the shuttle are cached meshes placed by a transform, so scrolling and resizing
// rebuild none of them. The crossing itself is a mask that widens over the finished pick.
// paint_labels works from the same layout, scroll included.
constexpr i18n::Message TOKENS_TITLE { "TOKENS", "TOKEN", "トークン" };
constexpr i18n::Message QUEUE { "QUEUE", "队列", "キュー" };
constexpr i18n::Message EMPTY { "WAITING FOR THE FIRST PICK", "等待第一梭", "最初のピックを待機中" };

using shapes::appearance;

gui::Hsla rule() { return theme::pair(0x403D37, 0xDED6C9); }
gui::Hsla ink() { return theme::pair(0xF8F5F1, 0x1A150F); }
gui::Hsla accent() { return theme::pair(0xFFCB70, 0xC48D0E); }
gui::Hsla dim() { return theme::pair(0xA9A49C, 0x766F65); }
gui::Hsla faint() { return theme::pair(0x7C776F, 0x8E867B); }
gui::Hsla amber(float a = 1) { return theme::rgb_to_hsla(0xF8BA3F, a); }

void box(gui::Window& window, float x, float y, float w, float h, gui::Hsla c, float radius = 0)
{
    window.paint_quad(gui::fill({ { x, y }, { w, h } }, c, radius));
}

// Built around the origin and the same on both sides, so it serves crossings in either direction.
// Its colours are fixed at build time, which is why paint rebuilds it when the appearance changes.
std::shared_ptr<gui::MeshData const> shuttle_mesh()
{
    std::uint32_t v = theme::is_dark() ? 0xF8F5F1 : 0x1A150F;
    auto c = [&](float a) { return mesh::rgba(std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), a); };
    auto top = c(0.55f), bottom = c(0.7f), body = c(0.92f);
    mesh::MeshBuilder b;
    b.quad({ { { -8, -4 }, { 8, -4 }, { 8, 4 }, { -8, 4 } } }, { top, top, bottom, bottom });
    b.quad({ { { 8, -4 }, { 15, 0 }, { 15, 0 }, { 8, 4 } } }, { top, body, body, bottom });
    b.quad({ { { -8, 4 }, { -15, 0 }, { -15, 0 }, { -8, -4 } } }, { bottom, body, body, top });
    auto gold = mesh::rgba(248, 186, 63, 1);
    auto acc = theme::is_dark() ? mesh::rgba(255, 203, 112, 1) : mesh::rgba(196, 141, 14, 1);
    b.quad({ { { -5, -1.3f }, { 5, -1.3f }, { 5, 1.3f }, { -5, 1.3f } } }, { gold, gold, acc, acc });
    auto m = std::move(b).finish();
    return m ? *m : nullptr;
}

template<typename Build>
std::shared_ptr<gui::MeshData const> const& cached(CachedMesh& slot, std::uint64_t key, Build&& build)
{
    if (!slot.valid(key, appearance())) {
        mesh::MeshBuilder b;
        build(b);
        auto m = std::move(b).finish();
        slot.key = key;
        slot.mesh = m ? *m : nullptr;
        // A failed build leaves the slot marked empty, so the next paint tries again. The
        // reference returned below points into the slot and changes with it.
        slot.appearance = m ? appearance() : 2;
        ++slot.builds;
    }
    return slot.mesh;
}

}

float paint_text(gui::Window& window, gui::App& app, std::string_view text, gui::Font font, gui::Hsla color, float x, float y, float align, float size)
{
    return chips::paint_text(window, app, text, std::move(font), color, x, y, align, size);
}

void Loom::paint(gui::Bounds const& bounds, world::mind::Minds const& activity, GameContext const& context, fx::Effects& effects, gui::Window& window,
    gui::App& app)
{
    // Must come first: it can clear the picks and springs_seeded, and both are read below.
    take_in(activity, context);
    std::uint64_t T = activity.tools.size();
    bool reduce = motion::reduce_motion();
    // Copied before the flag is set, because the scroll spring and bursts also need to know
    // whether this is the first paint since a reset.
    bool was_seeded = springs_seeded;
    float width_target = float(std::max<std::uint64_t>(T, 1)) * LANE;
    if (!springs_seeded) {
        springs_seeded = true;
        // Creating the spring at its target avoids a visible glide from one lane's width on the
        // first paint.
        width_spring = motion::Spring::create(width_target, SPRING_STIFFNESS, SPRING_DAMPING);
    }
    float wspr = width_spring.step(window, reduce, width_target);
    FrameLayout l = layout(bounds, context, wspr);
    float end = picks.empty() ? 0 : picks.back().end();
    // Keeps the end of the newest pick 72% of the way down the cloth rows, in cloth units. With
    // 600 usable pixels, scale 1.5 and an end of 500, 500 - 288 gives 212. The floor of 0 leaves a
    // short cloth at the top.
    float scroll_target = std::max(end - 0.72f * (l.bottom - l.top - 14) / l.scale, 0.0f);
    if (!was_seeded)
        scroll_spring = motion::Spring::create(scroll_target, SPRING_STIFFNESS, SPRING_DAMPING);
    float scroll = scroll_spring.step(window, reduce, scroll_target);
    l.cloth_y = l.top + 14 - scroll * l.scale;

    std::uint64_t N = std::max<std::uint64_t>(T, 12);
    float slot = TAU / float(N);
    bool has_focus = context.staged_tool_key.has_value();
    std::uint64_t focus = context.staged_tool_key.value_or(0);
    // Slot k lies k × slot past the wheel's angle, so subtracting that from mid brings the staged
    // tool under the pointer. With 12 slots, tool 3 asks for mid - 1.571. Without a staged tool
    // slot 0 goes there.
    float angle = wheel.follow(window, app, l.mid - float(has_focus ? focus : 0) * slot, slot);

    // Runs after the scroll is applied, as launch_burst places its sparks by cloth_y, and before
    // the effects are painted, so a new burst is already in the list.
    bursts(l, activity, context, effects, was_seeded);

    bool dark = theme::is_dark();
    box(window, bounds.left(), bounds.top(), bounds.size.width, bounds.size.height, theme::pair(0x0F0E0C, 0xFCFAF6));
    window.with_content_mask(gui::ContentMask { bounds }, [&] {
        paint_frame({ frame_caches, N, angle, has_focus, focus, l, activity, app }, window);
    });

    float cloth_w = l.width * l.scale;
    // The threads run from y 0 to 1 and the transform stretches them from the beam to warp_bottom,
    // so the tool count and the appearance are enough to tell when to rebuild.
    auto const& warp = cached(warp_mesh, T, [&](mesh::MeshBuilder& b) { build_warp(b, T); });
    if (warp)
        window.with_content_mask(gui::ContentMask { { { l.cloth_x - 2, l.beam_y }, { cloth_w + 4, l.warp_bottom - l.beam_y } } },
            [&] { window.paint_mesh(warp, { l.scale, 0, 0, l.warp_bottom - l.beam_y, l.cloth_x, l.beam_y }, 1); });

    gui::Bounds rows { { bounds.left(), l.top }, { bounds.size.width, l.bottom - l.top } };
    window.with_content_mask(gui::ContentMask { rows }, [&] { draw_chunks(l, window); });

    if (!picks.empty()) {
        Pick const& pick = picks.back();
        float L = l.cloth_x, Rt = l.cloth_x + float(pick.lanes) * LANE * l.scale;
        // The crossing takes the first 80% of the event: progress 0.4 is half of it, before
        // easing.
        float e = theme::ease(std::min(context.event_progress / 0.8f, 1.0f));
        bool odd = picks.size() % 2 == 1;
        // Odd picks are uncovered from left to right and even ones from right to left; the 6 extra
        // pixels lie on the side the shuttle started from. launch_burst relies on the same test.
        float from = odd ? L - 6 : Rt - (Rt - L) * e, to = odd ? L + (Rt - L) * e : Rt + 6;
        float shuttle_x = odd ? to : from;
        float y0 = l.cloth_y + pick.start * l.scale, hp = pick.length * l.scale;
        // With heat 0 the glow starts at half strength. It is gone at an event_age of 1.6, the age
        // at which step stops returning true for the event. Heat 1 at age 0.8 gives 0.5.
        float g = (0.5f + 0.5f * context.heat) * std::max(1 - context.event_age / 1.6f, 0.0f);
        if (g > 0 && to > from) {
            unsigned tok = pick.kind == Pick::Kind::Tokens ? 13 : pick.pick_class == PickClass::Writing ? 35 : 48 + unsigned(pick.tool % 8);
            auto c = theme::color(tok);
            c.a *= 0.45f * g;
            window.paint_shadows({ { from, y0 }, { to - from, hp } }, gui::Corners<float>::all(2), { gui::BoxShadow { c, {}, 1.5f * hp + 10, 0, false } });
        }
        // Picks are appended or cleared, and a clear releases this mesh, so their number is enough
        // to tell the newest one apart.
        auto const& tail = cached(tail_mesh, picks.size(), [&](mesh::MeshBuilder& b) { paint_cloth(b, pick); });
        if (tail && to > from)
            window.with_content_mask(gui::ContentMask { { { from, l.top }, { to - from, l.bottom - l.top } } },
                [&] { window.paint_mesh(tail, { l.scale, 0, 0, l.scale, l.cloth_x, l.cloth_y }, 1); });
        if (e < 1 && pick.kind == Pick::Kind::Tool) {
            if (!frame_caches.shuttle.valid(0, appearance())) {
                frame_caches.shuttle.mesh = shuttle_mesh();
                frame_caches.shuttle.key = 0;
                frame_caches.shuttle.appearance = frame_caches.shuttle.mesh ? appearance() : 2;
                ++frame_caches.shuttle.builds;
            }
            // The shuttle fades over the last 15% of its eased path: at e = 0.925 it is half
            // opaque.
            if (frame_caches.shuttle.mesh)
                window.paint_mesh(frame_caches.shuttle.mesh, gui::Transform::translate({ shuttle_x, y0 + hp / 2 }),
                    1 - std::clamp((e - 0.85f) / 0.15f, 0.0f, 1.0f));
        }
    }

    for (auto const& effect : effects.list())
        if (effect.kind == EFFECT_KIND && effect.burst)
            ui::paint_particles(window, *effect.burst, gui::Transform::identity(), fx::Effects::elapsed(effect), 1, !dark);

    // The beam above the cloth.
    auto beam = gui::fill({ { l.cloth_x - 16, l.py + 54 }, { cloth_w + 32, 12 } }, theme::pair(0x1E1D1A, 0xFFFDFB), 6);
    beam.border_widths = gui::Edges<float>::all(1);
    beam.border_color = rule();
    window.paint_quad(beam);
    box(window, l.cloth_x - 10, l.py + 57, cloth_w + 20, 1, gui::Hsla { 0, 0, 1, dark ? 0.06f : 0.7f });
    box(window, l.cloth_x - 13, l.py + 58, 6, 4, rule());
    box(window, l.cloth_x + cloth_w + 7, l.py + 58, 6, 4, rule());

    paint_labels(l, activity, context, window, app);
}

void Loom::paint_labels(FrameLayout const& l, world::mind::Minds const& activity, GameContext const& context, gui::Window& window, gui::App& app)
{
    float s = theme::ui_font_size();
    float cloth_w = l.width * l.scale;
    bool has_focus = context.staged_tool_key.has_value();
    std::uint64_t focus = context.staged_tool_key.value_or(0);

    // Lane markers and tool names.
    float z = 0.75f * 0.85f * s;
    // A glyph is taken to be 0.62 of its size wide. At scale 1 and a UI size of 16, z is 10.2 and
    // (42 - 6) / 6.32 leaves room for 5 characters.
    auto limit = size_t(std::floor(std::max((LANE * l.scale - 6) / (0.62f * z), 0.0f)));
    for (std::uint64_t j = 0; j < activity.tools.size(); ++j) {
        float X = l.cloth_x + LANE * l.scale * float(j) + 2;
        if (X > l.cloth_x + cloth_w)
            break;
        bool focused = has_focus && focus == j;
        gui::Bounds bar { { X, l.py + 48 }, { LANE * l.scale - 4, 2 } };
        if (focused)
            window.paint_shadows(bar, gui::Corners<float>::all(2), { gui::BoxShadow { amber(0.6f), {}, 8, 0, false } });
        window.paint_quad(gui::fill(bar, theme::color_alpha(48 + unsigned(j % 8), focused ? 1 : 0.7f)));
        if (limit >= 3)
            paint_text(window, app, ellipsize_front(activity.tools[j].name, limit), theme::mono_font(focused), theme::color(focused ? 4 : 14), X, l.py + 30, 0, z);
    }

    // The ruler.
    float top = (l.top - l.cloth_y) / l.scale, bottom = (l.bottom - l.cloth_y) / l.scale;
    auto [first, last] = visible(top, bottom, true);
    // Rounds up to a multiple of 25, so a first of 26 starts at 50 and a first of 25 at 25.
    for (size_t g = (first + 24) / 25 * 25; g < last; g += 25) {
        float y = l.cloth_y + (picks[g].start + picks[g].length / 2) * l.scale;
        if (g % 100 != 0) {
            box(window, l.cloth_x - 13, y, 3, 1, rule());
            continue;
        }
        box(window, l.cloth_x - 16, y, 6, 1, rule());
        if (y > l.top + 6)
            paint_text(window, app, fmt::format("{:04}", g), theme::mono_font(false), faint(), l.cloth_x - 48, y - 7, 0, 0.75f * 0.8f * s);
    }

    // The caption of the current event.
    if (context.current && !picks.empty()) {
        auto const& event = context.current->event;
        Pick const& pick = picks.back();
        float x0 = l.bounds.left() + 20;
        float yp = l.cloth_y + (pick.start + pick.length / 2) * l.scale;
        float reach = l.radius + 34;
        // The height where the circle 34 pixels outside the wheel's rim crosses x0. The test keeps
        // the root real when x0 lies beyond that circle.
        float ya = std::abs(x0 - l.cx) >= reach ? l.cy : l.cy + std::sqrt(reach * reach - (x0 - l.cx) * (x0 - l.cx));
        // The caption follows the newest pick but stays below the wheel and the top edge. The
        // outer min wins over both, which leaves 64 pixels for the lines beneath.
        float yc = std::min(std::max({ yp, ya + 14, l.top + 8 }), l.bottom - 64);
        box(window, l.cloth_x - 50, yc, 44, 1, rule());
        box(window, l.cloth_x - 54, yc - 1, 3, 3, amber());
        auto title_font = theme::ui_font();
        title_font.weight = theme::emphasised_weight();
        std::string title = event.is_tokens() ? std::string(i18n::pick(TOKENS_TITLE)) : std::string(event.tool());
        float w1 = paint_text(window, app, title, title_font, ink(), x0, yc - 10, 0, 0.875f * s);
        // Shows the full number of repeats, while the pick itself stops at six units.
        std::string suffix = event.repeats >= 2 ? fmt::format("×{}", event.repeats) : std::string();
        if (event.distinct_details != 0)
            suffix += "  " + i18n::params_label(event.distinct_details);
        paint_text(window, app, suffix, theme::mono_font(true), accent(), x0 + w1 + 10, yc - 8, 0, 0.75f * s);
        std::string detail = event.detail;
        if (auto const* tokens = std::get_if<TokenDelta>(&event.kind))
            detail = fmt::format(fmt::runtime(i18n::pick(i18n::Message { "+{} think · +{} out", "+{} 思考 · +{} 输出", "思考+{} ・ 出力+{}" })), tokens->thinking,
                tokens->output);
        auto chars = size_t(std::max((l.cloth_x - 56 - x0 - 8) / (0.62f * 0.75f * s), 8.0f));
        paint_text(window, app, ellipsize_front(detail, chars), theme::mono_font(false), dim(), x0, yc + 12, 0, 0.75f * s);
        // A token pick keeps its output tokens in hash, so that number must not be read as a
        // weave.
        std::string_view weave = pick.kind == Pick::Kind::Tokens ? seed_stitch_name() : weave_name(pick.hash);
        paint_text(window, app, pick_line(pick.first_unit, weave), theme::mono_font(false), faint(), x0, yc + 30, 0, 0.75f * 0.85f * s);
    }

    // The bottom rule and the queue with its bobbins.
    box(window, l.cloth_x - 16, l.warp_bottom + 8, cloth_w + 32, 1, rule());
    float qs = 0.75f * 0.85f * s;
    bool waiting = context.queued > 0;
    paint_text(window, app, fmt::format("{} {:>3}", i18n::pick(QUEUE), context.queued), theme::mono_font(waiting), theme::color(waiting ? 37 : 14),
        l.cloth_x - 96, l.warp_bottom - 2, 0, qs);
    // A bobbin takes 14 pixels: a cloth 200 wide gives 232 / 14, so 16, and 28 is the most.
    auto m = std::min<std::uint64_t>(std::uint64_t(std::floor((cloth_w + 32) / 14)), 28);
    std::uint64_t n = std::min(m, context.queued);
    for (std::uint64_t j = 0; j < n; ++j) {
        float X = l.cloth_x - 12 + 14 * float(j);
        // Varies the size by position, yet gives the same size in each paint: j = 1 leaves 2 of
        // 12, so f is 0.625 and the box 5 by 7.5. f stays between 0.55 and 1.
        float f = 0.55f + 0.45f * float((7919 * j) % 13) / 12;
        float bw = 8 * f, bh = 12 * f;
        auto c = j == 0 ? theme::color(35) : theme::color_alpha(13, 0.85f - 0.5f * float(j) / float(m));
        box(window, X + 5 - bw / 2, l.warp_bottom + 1 - bh / 2, bw, bh, c, 2);
        box(window, X, l.warp_bottom - 6, 10, 1.5f, rule());
        box(window, X, l.warp_bottom + 7, 10, 1.5f, rule());
    }
    if (context.queued > m)
        paint_text(window, app, fmt::format("+{}", context.queued - m), theme::mono_font(false), accent(), l.cloth_x - 10 + 14 * float(m), l.warp_bottom - 4, 0, qs);

    if (picks.empty()) {
        float size = 0.75f * s;
        paint_text(window, app, i18n::pick(EMPTY), theme::mono_font(false), faint(), l.cloth_x + cloth_w / 2, (l.top + l.bottom) / 2, 0.5f, size);
    }
}

// The pattern is chosen by language at run time, so fmt checks it then and throws on a mismatch; a
// translation has to take the unit first and the weave second.
std::string pick_line(std::uint64_t unit, std::string_view weave)
{
    return fmt::format(fmt::runtime(i18n::pick(i18n::Message { "PICK {:05} · {}", "第 {:05} 梭 · {}", "ピック{:05} ・ {}" })), unit, weave);
}

}
