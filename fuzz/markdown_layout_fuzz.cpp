// A markdown file laid out as the preview lays it out: each top-level block is
// a row of the preview's list, measured at the column's width, with the
// preview's own boxes for quotes, lists, items, tables, code, images and rules
// and texts that wrap at spaces. Nesting must never multiply the work: each text is
// measured a bounded number of times however deep it sits, and every box comes
// out with a finite size.
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>

#include "app/files/markdown_boxes.h"
#include "gui/layout.h"
#include "gui/styled.h"

namespace {

using namespace gui;

// Measures of one text per layout, at most: a layout that grows with the
// nesting depth rather than with the number of boxes goes far past it.
constexpr std::size_t MEASURES_PER_TEXT = 64;
constexpr float GLYPH_WIDTH = 7;
constexpr float LINE_HEIGHT = 20;

// The preview's boxes as layout nodes, texts measured by a fixed glyph width.
struct LayoutKit {
    using Element = LayoutId;
    struct Box : Styled<Box> {
        LayoutKit* kit;
        std::vector<LayoutId> children;

        explicit Box(LayoutKit* k)
            : kit(k)
        {
        }
        Box& id(ElementId const&) { return *this; }
        Box& child(LayoutId id)
        {
            children.push_back(id);
            return *this;
        }
        Box& child(Box&& box) { return child(LayoutId(box)); }
        // The engine keeps a pointer to the style: the kit holds it.
        operator LayoutId() { return kit->engine.request_layout(kit->styles.emplace_back(std::move(style())), children); }
    };

    explicit LayoutKit(markdown::Document const& d)
        : document(d)
    {
    }

    LayoutEngine engine;
    std::deque<Style> styles;
    Style const plain {};
    markdown::Document const& document;
    markdown::PreviewLook preview;
    std::size_t texts { 0 };
    std::shared_ptr<std::size_t> measures { std::make_shared<std::size_t>(0) };

    markdown::PreviewLook const& look() const { return preview; }
    Box box() { return Box(this); }

    // A text of `chars` characters whose longest word has `word`: wraps at the width it gets.
    LayoutId measured(std::size_t chars, std::size_t word, bool wraps)
    {
        ++texts;
        float full = float(chars) * GLYPH_WIDTH, min = float(word) * GLYPH_WIDTH;
        return engine.request_measured_layout(plain, [full, min, wraps, measures = measures](KnownSize known, AvailableSpace w, AvailableSpace) {
            ++*measures;
            float width = full;
            if (known.width)
                width = *known.width;
            else if (w.is_definite())
                width = std::min(full, w.value);
            else if (w.kind == AvailableSpace::Kind::MinContent)
                width = min;
            if (!wraps)
                return Size { full, LINE_HEIGHT };
            float lines = width > 0 ? std::max(1.f, std::ceil(full / std::max(width, min))) : std::max(1.f, std::ceil(full / std::max(min, 1.f)));
            return Size { std::max(width, min), lines * LINE_HEIGHT };
        });
    }
    LayoutId label(std::string text, std::optional<Hsla>) { return measured(text.size(), text.size(), false); }
    LayoutId text(std::size_t index)
    {
        if (index >= document.inlines.size())
            return engine.request_layout(plain, {});
        std::string_view s = document.inlines[index].text;
        std::size_t word = 0, run = 0;
        for (char c : s) {
            run = (c == ' ' || c == '\n') ? 0 : run + 1;
            word = std::max(word, run);
        }
        return measured(s.size(), word, true);
    }
    LayoutId check_mark() { return measured(2, 2, false); }
    // Every state a picture passes through: failed, loading, and read at a size taken from its alt.
    markdown::ImageShape image(markdown::Image const& image)
    {
        switch (image.alt % 3) {
        case 0:
            return { "Image not shown", std::nullopt };
        case 1:
            return {};
        default:
            return { std::nullopt, Size { float(1 + image.alt % 4000), float(1 + image.alt % 97) } };
        }
    }
    LayoutId picture(markdown::Image const&)
    {
        auto& s = styles.emplace_back();
        s.size = { relative(1), relative(1) };
        return engine.request_layout(s, {});
    }
};

bool finite(Bounds b) { return std::isfinite(b.origin.x) && std::isfinite(b.origin.y) && std::isfinite(b.size.width) && std::isfinite(b.size.height); }

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<char const*>(data), size);
    auto document = markdown::parse_markdown_blocks(text);
    for (std::size_t i = 0; i < document.blocks.size(); ++i) {
        LayoutKit kit(document);
        auto row = markdown::preview_row(kit, document.blocks[i], i == 0, i + 1 == document.blocks.size(), 0);
        for (float width : { 900.f, 240.f }) {
            *kit.measures = 0;
            auto laid = kit.engine.compute_layout_for_width(row, width);
            if (!std::isfinite(laid.width) || !std::isfinite(laid.height) || laid.height < 0)
                std::abort();
            if (*kit.measures > MEASURES_PER_TEXT * kit.texts + MEASURES_PER_TEXT)
                std::abort();
            for (LayoutId id = 0; id < kit.engine.node_count(); ++id)
                if (!finite(kit.engine.layout_bounds(id)))
                    std::abort();
        }
    }
    return 0;
}
