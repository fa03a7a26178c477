/*
 * Keeps the list of current toasts and turns it, frame by frame, into animated cards. The list
 * holds only what should be shown; the layer model keeps its own entries, so a toast removed from
 * the list can still slide and fade out. Each update compares the two, runs countdowns and
 * springs, and returns the cards together with any change of the expiry time. When that time
 * comes, expire names the toasts that are due, and their removal from the list makes the next
 * update let them leave.
 */
#include "app/kit/toast.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/kit/theme.h"

namespace toast {

using namespace std::chrono_literals;

ui::Icon kind_icon(Kind kind)
{
    switch (kind) {
    case Kind::Success:
        return ui::Icon::Check;
    case Kind::Info:
        return ui::Icon::Info;
    case Kind::Error:
        break;
    }
    return ui::Icon::Close;
}

unsigned accent_token(Kind kind)
{
    switch (kind) {
    case Kind::Success:
        return 37;
    case Kind::Info:
        return 5;
    case Kind::Error:
        break;
    }
    return 46;
}

// Errors stay for 8 seconds, the other kinds for 3.
std::chrono::milliseconds lifetime(Kind kind) { return kind == Kind::Error ? 8000ms : 3000ms; }

Toast Toast::create(Kind kind, std::string text)
{
    Toast t;
    t.created = motion::now();
    t.text = std::make_shared<std::string const>(std::move(text));
    t.kind = kind;
    return t;
}

Toast Toast::detail(std::string text) &&
{
    detail_text = std::make_shared<std::string const>(std::move(text));
    return std::move(*this);
}

Toast Toast::with_key(std::string k) &&
{
    key = std::make_shared<std::string const>(std::move(k));
    return std::move(*this);
}

Toast Toast::with_icon(ui::Icon i) &&
{
    icon = i;
    return std::move(*this);
}

// A toast with a key replaces the one already holding that key, and it gets a new id, so it enters
// as a new card while the old one leaves. Ids grow with each call, which lets the layer use them
// as the order of age.
std::uint64_t ToastList::show(Toast toast, motion::Instant now)
{
    if (toast.key) {
        std::string const& key = **toast.key;
        std::erase_if(m_toasts, [&](Toast const& t) { return t.key && **t.key == key; });
    }
    toast.id = ++m_next_id;
    // The time set by create is overwritten, so the countdown starts at showing and not at
    // construction.
    toast.created = now;
    m_toasts.push_back(std::move(toast));
    return m_next_id;
}

void ToastList::dismiss(std::uint64_t id)
{
    // An unknown id removes nothing.
    std::erase_if(m_toasts, [&](Toast const& t) { return t.id == id; });
}

bool ToastList::contains(std::uint64_t id) const
{
    return std::any_of(m_toasts.begin(), m_toasts.end(), [&](Toast const& t) { return t.id == id; });
}

namespace {

motion::Spring spring_at(float value, motion::MotionSpeed speed, motion::Instant now)
{
    motion::Spring s = motion::Spring::create(value, speed);
    // The spring is stamped with the frame's time, the same instant its first advance receives.
    s.last = now;
    return s;
}

constexpr float k_width = 360;
constexpr float k_gap = 12;

}

// A measured height gets 28 added around it. Until a measurement exists 68 stands in, which is
// what a measured 40 would give.
float LayerModel::card_height(std::uint64_t id) const
{
    if (auto it = m_heights->find(id); it != m_heights->end())
        return it->second + 24 + 4;
    return 68;
}

float LayerModel::reference_height() const
{
    Entry const* newest = nullptr;
    for (auto const& e : m_entries) {
        // Leaving cards don't count, so the stack takes its size from the newest toast that
        // remains.
        if (!e.leaving && (!newest || e.toast.id > newest->toast.id))
            newest = &e;
    }
    return newest ? card_height(newest->toast.id) : 68;
}

bool LayerModel::set_hovered(bool hovered)
{
    if (hovered == m_hovered)
        return false;
    m_hovered = hovered;
    return true;
}

bool record_height(Heights& heights, std::uint64_t id, float height)
{
    auto it = heights.find(id);
    if (it == heights.end()) {
        heights.emplace(id, height);
        return true;
    }
    // The new height is stored in either case, but only a change above half a unit is reported: 40
    // to 40.4 returns false, 40 to 41 returns true.
    bool notable = std::fabs(it->second - height) > 0.5f;
    it->second = height;
    return notable;
}

// The order of the steps matters. Entries must match the list before the countdowns run, the
// countdowns must be settled before the earliest deadline is picked, and finished entries are
// dropped only after their last card has been made.
LayerModel::Frame LayerModel::update(ToastList const& list, motion::Instant now, bool reduce_motion)
{
    using motion::MotionSpeed;
    Frame frame;

    // 1. Reconcile with the list.
    for (auto& e : m_entries) {
        // Nothing here clears this mark again; an entry that has begun to leave goes on to the
        // end.
        if (!list.contains(e.toast.id))
            e.leaving = true;
    }
    // Taken before the new entries are added, so they start from the size of the stack as it was.
    float h_ref = reference_height();
    for (auto const& t : list.toasts()) {
        bool known = std::any_of(m_entries.begin(), m_entries.end(), [&](Entry const& e) { return e.toast.id == t.id; });
        if (known)
            continue;
        Entry e;
        e.toast = t;
        e.lifetime = lifetime(t.kind);
        e.since = t.created;
        // A new card starts one and a half heights below its place, at -102 for a height of 68,
        // and slides in at full opacity.
        e.y = spring_at(-1.5f * h_ref, MotionSpeed::Slow, now);
        e.height = spring_at(h_ref, MotionSpeed::Slow, now);
        e.scale = spring_at(1, MotionSpeed::Slow, now);
        e.opacity = spring_at(1, MotionSpeed::Slow, now);
        e.content = spring_at(1, MotionSpeed::Medium, now);
        m_entries.push_back(std::move(e));
    }
    // A stack with nothing left to show is no longer hovered.
    if (std::none_of(m_entries.begin(), m_entries.end(), [](Entry const& e) { return !e.leaving; }))
        m_hovered = false;

    // 2. Countdowns pause while hovered.
    for (auto& e : m_entries) {
        if (e.leaving)
            continue;
        if (m_hovered && e.since) {
            auto run = now - *e.since;
            // Pausing takes the time already run off the lifetime and clears the start: 3000 ms
            // after 1200 ms leaves 1800 ms. Resuming sets a new start, so the hovered time costs
            // nothing.
            e.lifetime = std::max(e.lifetime - std::chrono::duration_cast<std::chrono::nanoseconds>(run), std::chrono::nanoseconds(0));
            e.since.reset();
        } else if (!m_hovered && !e.since) {
            e.since = now;
        }
    }

    // 3. One expiry task, for the earliest deadline.
    std::optional<motion::Instant> earliest;
    for (auto const& e : m_entries) {
        if (e.counting() && (!earliest || e.deadline() < *earliest))
            earliest = e.deadline();
    }
    // Only a deadline that differs from the last one handed out is reported, so a steady countdown
    // does not restart its timer each frame.
    if (earliest && earliest != m_scheduled) {
        m_scheduled = earliest;
        frame.reschedule = earliest;
    } else if (!earliest && m_scheduled) {
        m_scheduled.reset();
        // An empty instant says that no deadline is left.
        frame.reschedule = std::optional<motion::Instant> {};
    }

    // 4. Newest first, then the leaving ones in list order.
    std::vector<size_t> order;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].leaving)
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return m_entries[a].toast.id > m_entries[b].toast.id; });
    // Counted before the leaving entries are appended, so it covers only the cards that stay.
    size_t active = order.size();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].leaving)
            order.push_back(i);
    }

    // 5. Targets and springs.
    h_ref = reference_height();
    float running = 0;
    std::vector<Card> cards;
    for (size_t pos = 0; pos < order.size(); ++pos) {
        Entry& e = m_entries[order[pos]];
        float h = card_height(e.toast.id);
        // The first measurement is taken over at once, without animating from the estimate; later
        // changes of height go through the spring.
        if (m_heights->contains(e.toast.id) && !e.measured) {
            e.height.position = e.height.target = h;
            e.height.velocity = 0;
            e.measured = true;
        }
        // Beyond the three newest, cards stay in the model and keep counting down but fade to
        // nothing.
        float visible = pos < 3 ? 1.0f : 0.0f;
        float ty, th, ts, to, tc;
        if (e.leaving) {
            // A leaving card keeps its height and content as they are, drops below the stack and
            // fades.
            ty = -1.5f * e.height.position;
            th = e.height.position;
            ts = 1;
            to = 0;
            tc = e.content.position;
        } else if (m_hovered) {
            // Hovering spreads the cards out, each above the full height of the newer ones:
            // heights of 68 give offsets 0, 80 and 160.
            ty = running;
            running += h + k_gap;
            th = h;
            ts = 1;
            to = visible;
            tc = 1;
        } else {
            // Each step back shrinks the card by a tenth, yet its top still shows 12 above the one
            // in front. With a reference height of 68, the second card has scale 0.9, offset 18.8
            // and height 61.2, so its top lies at 80.
            float s = std::max(1 - 0.1f * float(pos), 0.0f);
            ty = (1 - s) * h_ref + k_gap * float(pos);
            th = pos == 0 ? h : h_ref * s;
            ts = s;
            to = visible;
            tc = pos == 0 ? 1.0f : 0.0f;
        }
        // All five springs of every card report into the same flag.
        bool& more = frame.wants_frame;
        float y = e.y.advance(now, reduce_motion, ty, more);
        float height = e.height.advance(now, reduce_motion, th, more);
        float scale = e.scale.advance(now, reduce_motion, ts, more);
        float opacity = std::clamp(e.opacity.advance(now, reduce_motion, to, more), 0.0f, 1.0f);
        float content = std::clamp(e.content.advance(now, reduce_motion, tc, more), 0.0f, 1.0f);

        // Progress is measured against the full lifetime of the kind, since the entry's own
        // lifetime shrinks with each pause.
        float total = std::chrono::duration<float>(lifetime(e.toast.kind)).count();
        float progress = 1;
        if (!reduce_motion) {
            auto remaining = e.lifetime;
            if (e.since)
                remaining = std::max(e.lifetime - std::chrono::duration_cast<std::chrono::nanoseconds>(now - *e.since), std::chrono::nanoseconds(0));
            progress = 1 - std::chrono::duration<float>(remaining).count() / total;
        }
        // The progress moves even when the springs are at rest, so a visible countdown needs
        // further frames.
        if (!reduce_motion && e.counting() && opacity > 0 && content > 0)
            frame.wants_frame = true;

        Card card;
        card.toast = e.toast;
        card.width = k_width * std::max(scale, 0.0f);
        // Narrowed cards stay centred: scale 0.9 gives width 324 and x = 18.
        card.x = (k_width - card.width) * 0.5f;
        card.bottom = y;
        card.height = height;
        card.opacity = opacity;
        card.content_opacity = content;
        card.progress = progress;
        // The tint eases in over the first 3.33 seconds of countdown; 1.665 seconds give 0.5 and
        // an eased value of about 0.93. A finished countdown is set to 1 directly, because 3
        // seconds alone would not reach the end of the ramp.
        card.close_tint = progress >= 1 ? 1.0f : theme::ease(std::min(progress * total / 3.33f, 1.0f));
        // Cards behind the front of a closed stack are squeezed to the reference height, so they
        // are not measured there.
        card.measure = !e.leaving && (pos == 0 || m_hovered);
        card.leaving = e.leaving;
        cards.push_back(card);
    }
    if (active == 0)
        frame.stack_height = 0;
    else if (m_hovered)
        frame.stack_height = std::max(running - k_gap, 0.0f);
    else
        frame.stack_height = h_ref + k_gap * float(std::min<size_t>(active, 3) - 1);

    // 6. Newest drawn last.
    std::reverse(cards.begin(), cards.end());
    frame.cards = std::move(cards);

    // 7. Drop cards that finished leaving, and their measurements.
    std::erase_if(m_entries, [](Entry const& e) {
        // The fade must have come to rest at zero; a card merely passing through it is still
        // moving and stays.
        auto const& o = e.opacity;
        return e.leaving && o.velocity == 0 && o.position <= 0 && o.position == o.target;
    });
    // Measurements live as long as their entry, leaving cards included; without this the map would
    // grow with every toast.
    std::erase_if(*m_heights, [&](auto const& kv) {
        return std::none_of(m_entries.begin(), m_entries.end(), [&](Entry const& e) { return e.toast.id == kv.first; });
    });
    return frame;
}

std::vector<std::uint64_t> LayerModel::expire(motion::Instant now)
{
    // Forgetting the handed-out deadline lets the next update report it again, even the same one,
    // if the timer fired a little early.
    m_scheduled.reset();
    std::vector<std::uint64_t> ids;
    for (auto const& e : m_entries) {
        // The due ids are only collected; the entries and the list stay untouched.
        if (e.counting() && e.deadline() <= now)
            ids.push_back(e.toast.id);
    }
    return ids;
}

// Outlines a band between radii 15.5 and 18.5, running clockwise from the top with rounded ends.
// Each contour follows the outer edge forwards and the inner edge back. Zero progress gives no
// contour.
std::vector<std::vector<RingPoint>> ring_outline(RingPoint center, float progress)
{
    constexpr float pi = std::numbers::pi_v<float>;
    float p = std::clamp(progress, 0.0f, 1.0f);
    float sweep = p * 2 * pi;
    if (sweep <= 0)
        return {};
    constexpr float inner = 15.5f, outer = 18.5f, mid = 17.0f, cap = 1.5f;
    constexpr int cap_segments = 8;
    float start = -pi / 2;
    // A full ring has 48 segments; the minimum of 2 leaves at least one for each piece and some
    // curve to a short arc.
    int segments = std::max(int(std::ceil(48 * p)), 2);
    auto at = [&](float radius, float angle) { return RingPoint { center.x + radius * std::cos(angle), center.y + radius * std::sin(angle) }; };
    auto half_disc = [&](std::vector<RingPoint>& out, float angle, float from) {
        RingPoint c = at(mid, angle);
        // The end points of the half circle are left out, as the outer and inner edges already
        // supply them.
        for (int i = 1; i < cap_segments; ++i) {
            float a = from + pi * float(i) / float(cap_segments);
            out.push_back({ c.x + cap * std::cos(a), c.y + cap * std::sin(a) });
        }
    };
    // Screen y grows down, so clockwise is growing angle.
    int pieces = sweep > pi ? 2 : 1;
    std::vector<std::vector<RingPoint>> out;
    for (int piece = 0; piece < pieces; ++piece) {
        // Both pieces use the same boundary index, so they meet without a gap: progress 0.75 has
        // 36 segments, split into 0 to 18 and 18 to 36.
        int s0 = segments * piece / pieces, s1 = segments * (piece + 1) / pieces;
        auto angle = [&](int i) { return start + sweep * float(i) / float(segments); };
        std::vector<RingPoint> contour;
        for (int i = s0; i <= s1; ++i)
            contour.push_back(at(outer, angle(i)));
        // Only the true ends of the arc are rounded; the joint between two pieces stays straight.
        if (piece == pieces - 1)
            half_disc(contour, angle(s1), angle(s1));
        for (int i = s1; i >= s0; --i)
            contour.push_back(at(inner, angle(i)));
        if (piece == 0)
            half_disc(contour, angle(s0), angle(s0) + pi);
        out.push_back(std::move(contour));
    }
    return out;
}

}
