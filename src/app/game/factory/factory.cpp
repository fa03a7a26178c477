// The factory's rules: intake of the stream, tokens growing the open parcel,
// the crane job, falling, the belt, delivery and the particles it leaves.

#include "app/game/circle.h"
#include "app/game/factory/factory.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/kit/theme.h"
#include "sound/engine.h"

namespace game::factory {

namespace {

// The track begins at x = -1.1, so BELT_START, 0.55 along it, lies at (-0.55, 0), right under the
// crane's home. Moving one without the others makes parcels jump sideways when released.
constexpr float HOME_X = -0.55f, HOME_Y = 0, HOME_Z = 1.73f;
constexpr float BELT_START = 0.55f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The 0.44 s matches the time after which squash drops the hit wobble. While this holds for some
// parcel, step keeps returning true unless motion is reduced.
bool unsettled(Parcel const& p, float clock) { return p.state != ParcelState::OnBelt || clock - p.hit_time < 0.44f || clock - p.grow_time < 0.55f; }

}

std::uint64_t size_bucket(std::uint64_t tokens)
{
    if (tokens < 120)
        return 0;
    // Each bucket starts at about 2.6 times the tokens of the one before. For 1000 tokens,
    // ln(8.33) / 0.9555 is 2.2, floored to 2, giving bucket 3. The early return keeps the
    // logarithm from going negative.
    double steps = std::floor(std::log(double(tokens) / 120.0) / 0.9555114);
    return std::min<std::uint64_t>(1 + std::uint64_t(steps), 5);
}

std::uint64_t shape_kind(std::string_view tool, std::string_view target)
{
    std::uint32_t h = 2166136261u;
    for (std::string_view part : { tool, target }) {
        // Reading bytes as unsigned char keeps values above 127 from being sign-extended into the
        // hash. The two parts are joined without a separator, so "ab" with "c" hashes like "a"
        // with "bc".
        for (unsigned char c : part) {
            h ^= c;
            h *= 16777619u;
        }
    }
    return h % 3;
}

// The caps bound the footprint, not the height. At size 5 the factor is 0.805, so kind 1 would be
// 1.006 long and is held to 0.95.
float Parcel::length() const { return std::min(factor() * SHAPE_FACTORS[kind % 3][0], 0.95f); }
float Parcel::depth() const { return std::min(factor() * SHAPE_FACTORS[kind % 3][1], 0.82f); }
float Parcel::height() const { return factor() * SHAPE_FACTORS[kind % 3][2]; }

WorldPoint parcel_pose(Parcel const& parcel, Track const& track)
{
    // Before release the crane code owns x, y and z; from Falling on, the place follows from
    // distance along the track and those fields are stale.
    if (parcel.state == ParcelState::Waiting || parcel.state == ParcelState::Carried)
        return { parcel.x, parcel.y, parcel.z };
    auto s = track.sample(parcel.distance);
    float o = 0;
    if (parcel.variant != 0) {
        // Nonzero variants sit off the centre line, even ones on the opposite side from odd ones.
        // The shift shrinks for deep parcels: a depth of 0.805 leaves 0.0675, so the parcel's edge
        // stays within 0.47 of the centre.
        o = std::clamp(0.5f - parcel.depth() / 2 - 0.03f, 0.0f, 0.14f);
        if (parcel.variant % 2 == 0)
            o = -o;
    }
    // Once a parcel is delivered, lift holds a clock time, so it may be added as a height only
    // while falling.
    float z = parcel.state == ParcelState::Falling ? parcel.lift + BELT_Z : BELT_Z;
    return { s.x - s.dy * o, s.y + s.dx * o, z };
}

Parcel const* Factory::find(std::uint64_t id) const
{
    for (auto const& p : parcels) {
        if (p.id == id)
            return &p;
    }
    return nullptr;
}

// The cast is valid because this member runs on a non-const Factory. The pointer lasts only until
// parcels grows or has an element erased.
Parcel* Factory::find_mut(std::uint64_t id) { return const_cast<Parcel*>(std::as_const(*this).find(id)); }

void Factory::cue(std::uint8_t kind)
{
    if (cue_sink)
        cue_sink(kind);
    else
        sound::play_cue(sound::plain_cue(kind));
}

float draw(std::uint32_t& rng)
{
    // A zero state would stay zero for good, so the seed must be nonzero; a nonzero state never
    // turns into zero. Results run from 0 to 0.9999 and never reach 1.
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return float(rng % 10000) / 10000.0f;
}

// Keeps clock, next_id and last_shown: ids are not reused, and an event already taken is not taken
// again.
void Factory::reset()
{
    parcels.clear();
    sparks.clear();
    rings.clear();
    flashes.clear();
    deliveries.clear();
    rng = 2654435769u;
    pending_tokens = 0;
    catch_up = 0;
    belt_speed = 0;
    crane_busy = false;
    focus_set = false;
    crane_x = HOME_X, crane_y = HOME_Y, crane_z = HOME_Z;
    claw_opening = 0.5f;
    claw_close = 0;
    carry = 0;
    shake.reset();
}

void Factory::credit(std::uint64_t n)
{
    // Searches from the back, so tokens go to the newest parcel not yet delivered. With none, they
    // wait in pending_tokens until create_parcel hands them to the next parcel.
    auto open = std::find_if(parcels.rbegin(), parcels.rend(), [](Parcel const& p) { return p.state != ParcelState::Delivered; });
    if (open == parcels.rend()) {
        pending_tokens += n;
        return;
    }
    open->tokens += n;
    std::uint64_t grown = size_bucket(open->tokens);
    if (!reduce_motion) {
        // Must read the old size before it is replaced below, because squash animates from this
        // factor to the new one.
        open->from_size = 0.38f + 0.085f * float(open->size);
        open->grow_time = clock;
        open->grow_pulse = grown > open->size ? 0.08f : 0.032f;
    }
    open->size = grown;
    focus_parcel = open->id;
    focus_set = true;
}

void Factory::create_parcel(StagedEvent const& staged, GameContext const& context)
{
    auto const& e = staged.event;
    Parcel p;
    p.tokens = pending_tokens;
    pending_tokens = 0;
    p.size = size_bucket(p.tokens);
    p.tool = std::string(e.tool());
    p.target = e.detail;
    p.kind = shape_kind(p.tool, p.target);
    p.id = next_id++;
    p.agent = e.creature;
    p.variant = e.variant;
    p.repeats = e.repeats;
    p.retargets = e.distinct_details;
    p.access = e.flags;
    p.group = e.group;
    p.distance = BELT_START;
    // Starting at the parcel's own factor means squash shows no growth until credit changes it. It
    // needs the size set above.
    p.from_size = p.factor();
    float l_new = p.length();

    float gap = 0;
    auto last = std::find_if(parcels.rbegin(), parcels.rend(), [](Parcel const& q) { return q.state == ParcelState::OnBelt; });
    // The room still lacking behind the newest belt parcel. With both lengths 0.4 and that parcel
    // at 0.8, 0.58 is needed and 0.25 is there, so the gap is 0.33. Movement already owed in
    // catch_up counts as room, so it is not asked for twice.
    if (last != parcels.rend())
        gap = std::max(0.0f, (last->length() / 2 + l_new / 2 + 0.18f) - (last->distance + catch_up - BELT_START));

    // Under reduce motion the parcel skips the crane and the belt shifts by the gap at once.
    // Otherwise the gap joins catch_up, which step pays off gradually.
    if (reduce_motion) {
        p.state = ParcelState::OnBelt;
        for (auto& q : parcels) {
            if (q.state == ParcelState::OnBelt)
                q.distance += gap;
        }
    } else {
        p.state = ParcelState::Waiting;
        intake_height = 0.14f + 0.05f * float(std::min<std::uint64_t>(context.queued, 8));
        p.x = intake_x, p.y = intake_y, p.z = intake_height;
        catch_up += gap;
        // The job starts from wherever the crane is, so one that replaces an interrupted job does
        // not make it jump.
        start_x = crane_x, start_y = crane_y, start_z = crane_z;
        // Ties crane progress to this event's serial; step moves the crane only while that event
        // is showing.
        job_shown = staged.serial;
        job_height = p.height();
        job_depth = p.depth();
        crane_progress = 0;
        crane_busy = true;
        crane_parcel = p.id;
    }
    focus_parcel = p.id;
    focus_set = true;
    parcels.push_back(std::move(p));
}

void Factory::take_event(StagedEvent const& staged, GameContext const& context)
{
    bool tokens = staged.event.is_tokens();
    // A new event cuts short a job still running: its parcel falls from its present height to the
    // belt start. One still waiting at 0.14 is below the belt surface, so its lift is 0 and it
    // lands in the same step.
    if (crane_busy) {
        crane_busy = false;
        if (auto* p = find_mut(crane_parcel)) {
            p->state = ParcelState::Falling;
            p->lift = std::max(p->z - BELT_Z, 0.0f);
            p->fall_velocity = 0;
            p->distance = BELT_START;
        }
        // A token event starts no job, so nothing else would bring the crane back. For other
        // events the position is kept as the next job's start.
        if (tokens) {
            crane_x = HOME_X, crane_y = HOME_Y, crane_z = HOME_Z;
            claw_opening = 0.5f;
            claw_close = 0;
            carry = 0;
        }
    }
    if (tokens) {
        auto const& t = std::get<TokenDelta>(staged.event.kind);
        credit(t.thinking + t.output);
    } else {
        create_parcel(staged, context);
    }
}

// The crane's pose is worked out afresh from progress, the start point and the job's sizes, so
// uneven or skipped frames cause no drift. Its phases are approach, descend, lift, swing, lower,
// hold, then release and rise.
void Factory::move_crane()
{
    float p = crane_progress;
    float open = job_depth + 0.16f, closed = job_depth;
    auto e = [](float t) { return theme::ease(t); };
    constexpr float PX = -0.55f, PY = -1.65f;
    // crane_z is the level of the parcel's top, so at this height its bottom hangs 0.04 above the
    // belt.
    float low = BELT_Z + job_height + 0.04f;
    if (p < 0.22f) {
        float w = e(clamp01(p / 0.22f));
        crane_x = start_x + (intake_x - start_x) * w;
        crane_y = start_y + (intake_y - start_y) * w;
        crane_z = start_z + (HOME_Z - start_z) * w;
        claw_opening = open, claw_close = 0, carry = 0;
    } else if (p < 0.32f) {
        float t = (p - 0.22f) / (0.32f - 0.22f);
        // The claw closes only in the last 40% of the descent: at t = 0.8 the value before easing
        // is 0.5.
        float c = e(clamp01((t - 0.6f) / 0.4f));
        crane_x = intake_x, crane_y = intake_y;
        crane_z = HOME_Z + (intake_height + job_height - HOME_Z) * e(t);
        claw_opening = open + (closed - open) * c, claw_close = c, carry = 0;
    } else if (p < 0.42f) {
        float t = (p - 0.32f) / (0.42f - 0.32f);
        float top = intake_height + job_height;
        crane_x = intake_x, crane_y = intake_y;
        crane_z = top + (HOME_Z - top) * e(t);
        claw_opening = closed, claw_close = 1, carry = t;
    } else if (p < 0.74f) {
        float w = e(clamp01((p - 0.42f) / (0.74f - 0.42f)));
        // The swing is polar, around (PX, PY). From the default intake it starts at radius 1.75
        // and about 143 degrees and ends at radius 1.65 and 90 degrees, which is exactly the home
        // position.
        float r0 = std::hypot(intake_x - PX, intake_y - PY);
        float a0 = std::atan2(intake_y - PY, intake_x - PX);
        // Wraps the turn into -PI to PI so the arm takes the short way, here about -53 degrees.
        // fmod keeps the sign of its input, hence the correction for negative results.
        float da = std::fmod(PI / 2 - a0 + PI, 2 * PI);
        if (da < 0)
            da += 2 * PI;
        da -= PI;
        float angle = a0 + da * w, radius = r0 + (1.65f - r0) * w;
        crane_x = PX + radius * std::cos(angle);
        crane_y = PY + radius * std::sin(angle);
        crane_z = HOME_Z;
        claw_opening = closed, claw_close = 1, carry = 1;
    } else if (p < 0.86f) {
        crane_x = HOME_X, crane_y = HOME_Y;
        crane_z = HOME_Z + (low - HOME_Z) * e(clamp01((p - 0.74f) / (0.86f - 0.74f)));
        claw_opening = closed, claw_close = 1, carry = 1;
    } else if (p < 0.9f) {
        crane_x = HOME_X, crane_y = HOME_Y, crane_z = low;
        claw_opening = closed, claw_close = 1, carry = 1;
    } else {
        float t = clamp01((p - 0.9f) / (1 - 0.9f));
        float u = e(std::min(3 * t, 1.0f));
        crane_x = HOME_X, crane_y = HOME_Y;
        crane_z = low + (HOME_Z - low) * e(t);
        claw_opening = closed + (open - closed) * u, claw_close = 1 - u, carry = 1;
    }

    if (!crane_busy)
        return;
    auto* parcel = find_mut(crane_parcel);
    if (!parcel) {
        crane_busy = false;
        return;
    }
    // Tested from the latest phase back, so a jump in progress past the carrying phase still
    // releases the parcel. Clearing crane_busy makes the release happen once, while the crane goes
    // on rising.
    if (p >= 0.9f) {
        parcel->state = ParcelState::Falling;
        parcel->lift = std::max(crane_z - job_height - BELT_Z, 0.0f);
        parcel->fall_velocity = 0;
        parcel->distance = BELT_START;
        crane_busy = false;
    } else if (p >= 0.32f) {
        parcel->state = ParcelState::Carried;
        parcel->x = crane_x, parcel->y = crane_y, parcel->z = crane_z - job_height;
    } else if (p >= 0.16f && !parcel->grabbed) {
        // Without this flag each step before the lift would restart the wobble. The negative hit
        // makes squash stretch the parcel first, to 1.12 times its height, instead of flattening
        // it.
        parcel->grabbed = true;
        parcel->hit_time = clock;
        parcel->hit = -0.5f;
    }
}

void Factory::deliver(Parcel const& parcel)
{
    auto pose = parcel_pose(parcel, metrics->track);
    float zc = pose.z + parcel.height() / 2;
    if (!reduce_motion) {
        std::uint64_t count = 2 * parcel.size + 6;
        for (std::uint64_t i = 0; i < count; ++i) {
            Spark s;
            s.color = i % 3;
            // Spark heights are measured from the belt, so step can test for the bounce at zero.
            s.x = pose.x, s.y = pose.y, s.z = zc - BELT_Z;
            float angle = 2 * PI * draw(rng);
            float speed = 1.5f + 2 * draw(rng);
            s.vx = speed * std::cos(angle), s.vy = speed * std::sin(angle);
            s.vz = 3 + 3 * draw(rng);
            float spin = 6 + 8 * draw(rng);
            s.spin = draw(rng) > 0.5f ? spin : -spin;
            s.rotation = 2 * PI * draw(rng);
            s.size = 0.12f + 0.1f * draw(rng);
            sparks.push_back(s);
        }
        rings.push_back({ pose.x, pose.y, BELT_Z, 0 });
        flashes.push_back({ parcel.size, pose.x, pose.y, zc, std::max(parcel.length(), parcel.depth()), 0 });
        if (parcel.size > 2)
            shake = Shake { 0, parcel.size };
    }
    // Queued even under reduce motion, where sparks, rings and flashes are left out;
    // burst_deliveries then makes the small puff. The fourth field is the mid-height, not the
    // parcel's full height.
    deliveries.push_back({ parcel.size, pose.x, pose.y, zc, parcel.length(), parcel.depth(), parcel.height(), reduce_motion });
    cue(9);
}

bool Factory::step(world::mind::Minds const& activity, GameContext const& context, float dt)
{
    clock += dt;
    // A sequence number that goes backwards means the activity started over, so the old scene is
    // dropped.
    if (activity.seq < generation)
        reset();
    generation = activity.seq;

    // Each event is taken once, and before the crane moves, so a new job gets its first pose in
    // this same step.
    if (context.current && context.current->serial != last_shown) {
        last_shown = context.current->serial;
        take_event(*context.current, context);
    }

    // The crane follows the progress of its own event only.
    std::uint64_t shown = context.current ? context.current->serial : last_shown;
    if (!reduce_motion && shown == job_shown) {
        crane_progress = context.event_progress;
        move_crane();
    }

    bool landed = false;
    for (auto& p : parcels) {
        if (p.state != ParcelState::Falling)
            continue;
        // Speed is updated before height, and both are stored only while the parcel stays above
        // the belt. The landing speed sets the wobble: 4.9 gives a hit of about 0.5, and slow
        // landings still get 0.3.
        float v = p.fall_velocity - 30 * dt;
        float h = p.lift + v * dt;
        if (h > 0) {
            p.lift = h;
            p.fall_velocity = v;
        } else {
            p.state = ParcelState::OnBelt;
            p.lift = 0;
            p.hit_time = clock;
            p.hit = std::clamp(std::abs(v) / 9.797959f, 0.3f, 1.0f);
            landed = true;
        }
    }
    // One cue per step however many parcels landed, and none when the event is older than the
    // limit.
    if (landed && context.event_age <= 1)
        cue(10);

    float lt = metrics ? metrics->track.total : 60.0f;
    bool all_on_belt = std::all_of(parcels.begin(), parcels.end(), [](Parcel const& p) { return p.state == ParcelState::OnBelt; });
    belt_running = !reduce_motion && (context.heat > 0 || context.queued > 0 || !all_on_belt || catch_up > 0);
    // The base speed covers the whole track in 30 s, so a length of 60 gives 2 per second. A queue
    // of 24 or more raises that 3.88 times, and more than 54 parcels speed it up further.
    float target = belt_running
        ? (1 + 0.12f * float(std::min<std::uint64_t>(context.queued, 24))) * (lt / 30) * std::max(float(parcels.size()) / 54, 1.0f)
        : 0.0f;
    // Closes about 63% of the difference every 0.35 s whatever the frame length. It never quite
    // reaches zero, so the cut-off below is what lets step report rest.
    belt_speed += (target - belt_speed) * (1 - std::exp(-dt / 0.35f));
    if (!belt_running && belt_speed < 0.01f)
        belt_speed = 0;
    float advance = belt_speed * dt;
    belt_phase = std::fmod(belt_phase + advance, CHEVRON_PITCH);
    // Pays off the owed movement at no more than 6 units per second and never below zero.
    float m = std::min(catch_up, 6 * dt);
    catch_up -= m;
    Parcel const* ahead = nullptr;
    // Parcels are stored oldest first, so the one before is further along. With lengths of 0.4 and
    // the one ahead at 3, this one may reach 2.42. Delivered parcels still block until they are
    // erased.
    for (auto& p : parcels) {
        if (p.state == ParcelState::OnBelt) {
            p.distance += advance + m;
            if (ahead)
                p.distance = std::min(p.distance, ahead->distance - (ahead->length() / 2 + p.length() / 2 + 0.18f));
            ahead = &p;
        } else if (p.state == ParcelState::Delivered) {
            ahead = &p;
        }
    }

    auto undelivered = std::count_if(parcels.begin(), parcels.end(), [](Parcel const& p) { return p.state != ParcelState::Delivered; });
    // With 75 undelivered parcels the excess is 3, and the oldest ones on the belt are delivered
    // early.
    std::int64_t excess = std::max<std::int64_t>(undelivered - std::int64_t(MAX_UNDELIVERED), 0);
    for (auto& p : parcels) {
        if (p.state != ParcelState::OnBelt)
            continue;
        if (p.distance >= lt) {
            p.distance = lt;
            p.state = ParcelState::Delivered;
            // lift now holds the delivery time, which the removal below and squash both measure
            // from.
            p.lift = clock;
        } else if (excess > 0) {
            p.state = ParcelState::Delivered;
            p.lift = clock;
            --excess;
        }
    }

    // deliver reads metrics, so delivered parcels wait here until a board has been measured. The
    // 0.14 s delay gives squash time to finish the swelling.
    if (metrics) {
        for (size_t i = 0; i < parcels.size();) {
            auto const& p = parcels[i];
            if (p.state == ParcelState::Delivered && (reduce_motion || clock - p.lift >= 0.14f)) {
                deliver(p);
                // The index stays put after an erase because the next parcel slides into it.
                // Erasing keeps the order that the spacing loop relies on.
                parcels.erase(parcels.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        }
    }

    for (auto& s : sparks) {
        s.age += dt;
        s.vz -= 22 * dt;
        s.x += s.vx * dt;
        s.y += s.vy * dt;
        s.z += s.vz * dt;
        s.rotation += s.spin * dt;
        // A spark bounces once, keeping half its sideways speed and 30% of its vertical speed,
        // reversed.
        if (!s.bounced && s.z <= 0) {
            s.bounced = true;
            s.z = 0;
            s.vx *= 0.5f;
            s.vy *= 0.5f;
            s.vz *= -0.3f;
        }
    }
    std::erase_if(sparks, [](Spark const& s) { return s.age >= 0.7f; });
    for (auto& r : rings)
        r.age += dt;
    std::erase_if(rings, [](Ring const& r) { return r.age >= 0.35f; });
    for (auto& f : flashes)
        f.age += dt;
    std::erase_if(flashes, [](Flash const& f) { return f.age >= 0.22f; });
    if (shake) {
        shake->time += dt;
        if (shake->time >= 0.3f)
            shake.reset();
    }

    if (reduce_motion)
        return false;
    if (!sparks.empty() || !rings.empty() || !flashes.empty() || shake || belt_speed > 0 || belt_running)
        return true;
    if (std::any_of(parcels.begin(), parcels.end(), [&](Parcel const& p) { return unsettled(p, clock); }))
        return true;
    // Keeps frames coming while the crane's own event is in progress, even if the parcels are
    // settled.
    return context.current && !context.current->event.is_tokens() && context.current->serial == job_shown && context.event_progress < 1;
}

Squash Factory::squash(Parcel const& p) const
{
    float now = clock;
    float a = now - p.hit_time;
    // A wobble of four swings a second that fades quickly. A hit of 1 starts at b = 0.24, so the
    // height is 0.76 and the width its inverse, about 1.32.
    float b = a < 0.44f ? std::clamp(std::cos(a * 8 * PI) * std::exp(-a / 0.11f) * p.hit * 0.24f, -0.25f, 0.3f) : 0.0f;
    float v = 1 - b, h = 1 / v;
    bool held = crane_busy && crane_parcel == p.id;
    switch (p.state) {
    case ParcelState::Waiting: {
        // A held parcel grows into view until progress 0.16, when the grab begins. The added 0.1
        // keeps 1 / g finite when ease gives 0.
        float g = theme::ease(std::min(crane_progress / 0.16f, 1.0f)) * 0.9f + 0.1f;
        if (!held)
            g = 1;
        h *= std::min(1 / g, 1.15f);
        if (held)
            h *= 1 - claw_close * 0.06f;
        v *= g;
        break;
    }
    case ParcelState::Carried:
        h *= 1 - claw_close * 0.06f;
        break;
    case ParcelState::Delivered: {
        float r = theme::ease(std::min((now - p.lift) / 0.14f, 1.0f)) * 0.12f + 1;
        h *= r;
        v *= r;
        break;
    }
    default:
        break;
    }
    float g = now - p.grow_time;
    // The old size over the new: going from size 1 to 2 is 0.465 / 0.55, about 0.85. The factor
    // below moves from there to 1 in a quarter of a second, with the fading pulse on top.
    float q = p.from_size / p.factor();
    float f = p.grow_pulse * std::exp(-g / 0.1f) * std::sin(g * 8 * PI) + (1 - q) * theme::ease(std::min(4 * g, 1.0f)) + q;
    return { h * f, v * f };
}

}
