/*
 * Seats a crowd of `rest` people in three to nine rows, drawn smaller towards the back.
 * place_crowd first settles the number of rows from the width and height, then shares the people
 * out by what a row can hold, and last turns the seats into pixel positions. That last step relies
 * on the shares adding up to `rest`. Scatter and seeds come from hashing the seat, so the same
 * input gives the same crowd.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/ranks/avatar.h"
#include "app/ranks/stage.h"

namespace ranks {

std::vector<ScenePerson> place_crowd(CrowdInput const& in)
{
    std::vector<ScenePerson> people(in.rest);
    if (in.rest == 0)
        return people;
    float s = static_cast<float>(in.cell);
    float crowd_top = (in.y0 + in.a + in.b + 4) * s;
    float usable = std::max(in.width - 16 * s, 16 * s);
    auto ps = [&](float phi) { return std::max(std::round(s * phi), 1.0f); };
    auto cap = [&](float phi) { return std::max(static_cast<std::size_t>(std::floor(usable / (16 * ps(phi) * 0.62f))), std::size_t { 1 }); };
    auto factor = [](std::size_t i, std::size_t rows) { return 1 - 0.4f * static_cast<float>(i) / static_cast<float>(rows - 1); };

    // Takes the fewest rows, from three up, that hold everyone, with nine as the fallback.
    // Starting at three keeps the divisions by rows - 1 away from zero.
    std::size_t R = 9;
    for (std::size_t r = 3; r <= 8; ++r) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < r; ++i)
            total += cap(factor(i, r));
        if (total >= in.rest) {
            R = r;
            break;
        }
    }

    float y_back = crowd_top + 12 * ps(0.6f);
    float avail = in.height - 2 * s - y_back;
    // Rows at 0.45 of a figure's height: with ps(0.8) = 2, an avail of 100 gives ceil(100 / 14.4)
    // + 1 = 8.
    float fit = std::ceil(avail / (0.45f * 16 * ps(0.8f))) + 1;
    std::size_t rows_fit = fit < 1 ? 1 : static_cast<std::size_t>(fit);
    std::size_t rows = std::min(std::max(R, std::min(in.rest / 14, rows_fit)), std::size_t { 9 });
    float row_gap = std::min(avail / static_cast<float>(rows - 1), 0.6f * 16 * ps(0.8f));
    float y_front = y_back + row_gap * static_cast<float>(rows - 1);

    struct Row {
        float f, ps, y;
        std::size_t cap, share;
    };
    std::vector<Row> row(rows);
    std::size_t cap_sum = 0;
    for (std::size_t j = 0; j < rows; ++j) {
        float f = static_cast<float>(j) / static_cast<float>(rows - 1);
        row[j] = { f, ps(0.6f + 0.4f * f), y_back + f * (y_front - y_back), cap(0.6f + 0.4f * f), 0 };
        cap_sum += row[j].cap;
    }
    std::size_t shared = 0;
    for (auto& r : row) {
        // Rounds down, so a few people can be left over: capacities 30, 25, 20 and 40 people give
        // 16, 13, 10, and the loop after the sort seats the last one in the roomiest row.
        r.share = r.cap * in.rest / std::max(cap_sum, std::size_t { 1 });
        shared += r.share;
    }
    std::vector<std::size_t> by_cap(rows);
    std::iota(by_cap.begin(), by_cap.end(), std::size_t { 0 });
    std::stable_sort(by_cap.begin(), by_cap.end(), [&](std::size_t x, std::size_t y) { return row[x].cap > row[y].cap; });
    for (std::size_t n = 0; shared < in.rest; ++n, ++shared)
        ++row[by_cap[n % rows]].share;

    // The viewer's own row always gets a front seat.
    if (in.appended && row.back().share == 0) {
        // Takes the seat from the nearest occupied row behind, which keeps the total at `rest`.
        for (std::size_t j = rows - 1; j-- > 0;) {
            if (row[j].share > 0) {
                --row[j].share;
                ++row.back().share;
                break;
            }
        }
    }

    std::size_t counter = 0;
    std::size_t own = in.rest - 1;
    for (std::size_t j = 0; j < rows; ++j) {
        std::size_t k = row[j].share;
        if (k == 0)
            continue;
        float mid = (static_cast<float>(k) - 1) / 2;
        std::vector<std::size_t> slots(k);
        std::iota(slots.begin(), slots.end(), std::size_t { 0 });
        // Central seats come first: k = 4 gives 1, 2, 0, 3.
        std::stable_sort(slots.begin(), slots.end(),
            [&](std::size_t x, std::size_t y) { return std::abs(static_cast<float>(x) - mid) < std::abs(static_cast<float>(y) - mid); });
        float slot_gap = std::min(usable / static_cast<float>(k), 16 * row[j].ps * 1.4f);
        auto shade = static_cast<std::uint8_t>(std::min(std::max((1 - row[j].f) * 120, 0.0f), 255.0f));
        for (std::size_t n = 0; n < k; ++n) {
            std::size_t pos = slots[n];
            bool mine = in.appended && j == rows - 1 && n == 0;
            // The viewer is the last index and does not advance the counter, which leaves 0 to
            // rest - 2 for the others.
            std::size_t who = mine ? own : counter++;
            if (who >= people.size())
                continue;
            auto h = finalise(((static_cast<std::uint64_t>(pos) << 32) + (j + 101)) ^ (static_cast<std::uint64_t>(k) * 0x9E3779B9ULL));
            std::uint64_t seed = h & 0xffffffffULL;
            // At most a quarter of a gap either way, so neighbours cannot swap places.
            float jitter = mine ? 0 : (static_cast<float>(seed % 1000) / 1000 - 0.5f) * slot_gap * 0.5f;
            float x = std::round((static_cast<float>(pos) - mid) * slot_gap + in.width / 2 + jitter);
            float y = std::round(row[j].y + row[j].ps * (static_cast<float>((seed >> 10) % 3) - 1));
            people[who] = { seed, x, y, row[j].ps, shade, false };
        }
    }
    return people;
}

}
