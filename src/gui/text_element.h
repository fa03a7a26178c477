#pragma once
// Text leaves: plain or styled runs in the inherited text style, wrapped at
// the width layout gives them, or kept to one line and cut with an ellipsis.

#include <memory>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/style.h"
#include "gui/styled.h"
#include "gui/text.h"

namespace gui {

// A byte range of the text with its own style on top of the inherited one.
struct TextHighlight {
    size_t start { 0 };
    size_t end { 0 };
    TextStyleRefinement style;
};

// Styled too: gui::text("…").text_size(12).text_color(c) refines the inherited text style.
class Text : public Element, public Styled<Text> {
public:
    explicit Text(std::string text, std::vector<TextHighlight> highlights = {});
    Text(Text&&) noexcept = default;
    Text& operator=(Text&&) noexcept = default;

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    Style* style_mut() override { return &m_style; }

    struct VisualLine {
        std::shared_ptr<LineLayout const> layout;
        size_t paragraph { 0 }; // byte offset of the paragraph in the text
        size_t paragraph_len { 0 };
        size_t start { 0 };
        size_t end { 0 };
        float x_shift { 0 };
        float width { 0 };
    };
    // Shared with the measure function; holds the lines of the final measurement.
    struct Shaped {
        std::vector<VisualLine> lines;
        float line_height { 0 };
        // Measurements kept across frames of an unchanged tree, keyed by mode and width.
        struct Entry {
            int mode;
            float width;
            std::vector<VisualLine> lines;
            Size size;
        };
        std::vector<Entry> cache;
        TextStyle style;
        bool has_style { false };
    };

private:
    std::vector<TextRun> runs_for(TextStyle const& base) const;

    std::string m_text;
    std::vector<TextHighlight> m_highlights;
    std::shared_ptr<Shaped> m_shaped;
};

// gui::text("…"), and text with highlighted byte ranges.
inline Text text(std::string s) { return Text(std::move(s)); }
inline Text styled_text(std::string s, std::vector<TextHighlight> highlights) { return Text(std::move(s), std::move(highlights)); }

}
