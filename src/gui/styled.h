/*
 * Gives an element builder chainable setters that write straight into one Style record. Each
 * setter, directly or through another setter, passes a small lambda to set(), which runs it at
 * once on m_style and hands back the builder as its derived type, so a chain can mix these calls
 * with the derived class's own. A setter overwrites the fields it touches, so the last call wins,
 * except that text_style() merges field by field. Layout and paint values land in Style itself,
 * text values in its text refinement, where an untouched field stays unset. Values are stored as
 * given, without range checks.
 */
#pragma once
// The fluent style methods every element builder shares; each returns the
// builder by reference so chains read top to bottom.

#include "gui/style.h"

namespace gui {

// D is the builder class itself, deriving from Styled<D>. Setters come in pairs picked by the
// value category of the builder: the & form serves a named builder and returns D&, the && form
// serves a temporary and returns D&&, so that the end of a chain can be moved into its destination
// instead of copied.
template<typename D>
class Styled {
public:
    // Gives direct access to fields that have no setter here, such as sized_by_window. The
    // reference points into the builder and is valid only as long as the builder lives.
    Style& style() { return m_style; }
    Style const& style() const { return m_style; }

    // Display and flex.
    D& block() & { return set([](Style& s) { s.display = Display::Block; }); }
    // std::move is only a cast here: set() returns D&, and the cast turns that back into D&&
    // without moving any Style. The result still refers to the temporary builder, so it must be
    // consumed within the same full expression; binding it to an auto&& variable would leave a
    // dangling reference.
    D&& block() && { return std::move(set([](Style& s) { s.display = Display::Block; })); }
    D& flex() & { return set([](Style& s) { s.display = Display::Flex; }); }
    D&& flex() && { return std::move(set([](Style& s) { s.display = Display::Flex; })); }
    // Writes the same field as block() and flex(), so a later flex() brings the element back.
    // visible() writes a different field and does not undo this.
    D& hidden() & { return set([](Style& s) { s.display = Display::None; }); }
    D&& hidden() && { return std::move(set([](Style& s) { s.display = Display::None; })); }
    // Changes the direction only. Display starts as Block, so a flex container needs flex() in the
    // chain as well.
    D& flex_row() & { return set([](Style& s) { s.flex_direction = FlexDirection::Row; }); }
    D&& flex_row() && { return std::move(set([](Style& s) { s.flex_direction = FlexDirection::Row; })); }
    D& flex_col() & { return set([](Style& s) { s.flex_direction = FlexDirection::Column; }); }
    D&& flex_col() && { return std::move(set([](Style& s) { s.flex_direction = FlexDirection::Column; })); }
    D& flex_row_reverse() & { return set([](Style& s) { s.flex_direction = FlexDirection::RowReverse; }); }
    D&& flex_row_reverse() && { return std::move(set([](Style& s) { s.flex_direction = FlexDirection::RowReverse; })); }
    D& flex_col_reverse() & { return set([](Style& s) { s.flex_direction = FlexDirection::ColumnReverse; }); }
    D&& flex_col_reverse() && { return std::move(set([](Style& s) { s.flex_direction = FlexDirection::ColumnReverse; })); }
    D& flex_wrap() & { return set([](Style& s) { s.flex_wrap = FlexWrap::Wrap; }); }
    D&& flex_wrap() && { return std::move(set([](Style& s) { s.flex_wrap = FlexWrap::Wrap; })); }
    D& flex_nowrap() & { return set([](Style& s) { s.flex_wrap = FlexWrap::NoWrap; }); }
    D&& flex_nowrap() && { return std::move(set([](Style& s) { s.flex_wrap = FlexWrap::NoWrap; })); }
    D& flex_grow(float f = 1) & { return set([f](Style& s) { s.flex_grow = f; }); }
    D&& flex_grow(float f = 1) && { return std::move(set([f](Style& s) { s.flex_grow = f; })); }
    D& flex_shrink(float f = 1) & { return set([f](Style& s) { s.flex_shrink = f; }); }
    D&& flex_shrink(float f = 1) && { return std::move(set([f](Style& s) { s.flex_shrink = f; })); }
    D& flex_shrink_0() & { return flex_shrink(0); }
    D&& flex_shrink_0() && { return std::move(flex_shrink(0)); }
    // Leaves flex_basis alone: flex_1().flex_none() still has the zero fraction as its basis.
    D& flex_none() & { return set([](Style& s) { s.flex_grow = 0; s.flex_shrink = 0; }); }
    D&& flex_none() && { return std::move(set([](Style& s) { s.flex_grow = 0; s.flex_shrink = 0; })); }
    // The basis is a zero fraction, not zero pixels: Length::resolve() turns it into 0 against a
    // known reference but into nullopt when there is none, whereas px(0) gives 0 in both cases.
    // The gui:: prefix is needed because the member relative() hides the free function.
    D& flex_1() & { return set([](Style& s) { s.flex_grow = 1; s.flex_shrink = 1; s.flex_basis = gui::relative(0); }); }
    D&& flex_1() && { return std::move(set([](Style& s) { s.flex_grow = 1; s.flex_shrink = 1; s.flex_basis = gui::relative(0); })); }
    D& flex_auto() & { return set([](Style& s) { s.flex_grow = 1; s.flex_shrink = 1; s.flex_basis = Length::auto_(); }); }
    D&& flex_auto() && { return std::move(set([](Style& s) { s.flex_grow = 1; s.flex_shrink = 1; s.flex_basis = Length::auto_(); })); }
    D& flex_basis(Length l) & { return set([l](Style& s) { s.flex_basis = l; }); }
    D&& flex_basis(Length l) && { return std::move(set([l](Style& s) { s.flex_basis = l; })); }
    // A plain number means pixels, and a fraction has to come as a Length: flex_basis(0.5f) is
    // half a pixel, flex_basis(gui::relative(0.5f)) is half of the reference. The same split holds
    // for w(), h(), size(), the min and max setters and the single inset sides.
    D& flex_basis(float v) & { return flex_basis(gui::px(v)); }
    D&& flex_basis(float v) && { return std::move(flex_basis(gui::px(v))); }
    // align_items starts unset, so items_start() is not the same as making no call. The items_
    // setters replace one another, and none of them returns the field to unset.
    D& items_start() & { return set([](Style& s) { s.align_items = AlignItems::Start; }); }
    D&& items_start() && { return std::move(set([](Style& s) { s.align_items = AlignItems::Start; })); }
    D& items_end() & { return set([](Style& s) { s.align_items = AlignItems::End; }); }
    D&& items_end() && { return std::move(set([](Style& s) { s.align_items = AlignItems::End; })); }
    D& items_center() & { return set([](Style& s) { s.align_items = AlignItems::Center; }); }
    D&& items_center() && { return std::move(set([](Style& s) { s.align_items = AlignItems::Center; })); }
    D& items_stretch() & { return set([](Style& s) { s.align_items = AlignItems::Stretch; }); }
    D&& items_stretch() && { return std::move(set([](Style& s) { s.align_items = AlignItems::Stretch; })); }
    D& items_baseline() & { return set([](Style& s) { s.align_items = AlignItems::Baseline; }); }
    D&& items_baseline() && { return std::move(set([](Style& s) { s.align_items = AlignItems::Baseline; })); }
    // Belongs on the flex item, while the items_ setters belong on its container; both store an
    // AlignItems.
    D& self_start() & { return set([](Style& s) { s.align_self = AlignItems::Start; }); }
    D&& self_start() && { return std::move(set([](Style& s) { s.align_self = AlignItems::Start; })); }
    D& self_end() & { return set([](Style& s) { s.align_self = AlignItems::End; }); }
    D&& self_end() && { return std::move(set([](Style& s) { s.align_self = AlignItems::End; })); }
    D& self_center() & { return set([](Style& s) { s.align_self = AlignItems::Center; }); }
    D&& self_center() && { return std::move(set([](Style& s) { s.align_self = AlignItems::Center; })); }
    D& self_stretch() & { return set([](Style& s) { s.align_self = AlignItems::Stretch; }); }
    D&& self_stretch() && { return std::move(set([](Style& s) { s.align_self = AlignItems::Stretch; })); }
    D& justify_start() & { return set([](Style& s) { s.justify_content = JustifyContent::Start; }); }
    D&& justify_start() && { return std::move(set([](Style& s) { s.justify_content = JustifyContent::Start; })); }
    D& justify_end() & { return set([](Style& s) { s.justify_content = JustifyContent::End; }); }
    D&& justify_end() && { return std::move(set([](Style& s) { s.justify_content = JustifyContent::End; })); }
    D& justify_center() & { return set([](Style& s) { s.justify_content = JustifyContent::Center; }); }
    D&& justify_center() && { return std::move(set([](Style& s) { s.justify_content = JustifyContent::Center; })); }
    D& justify_between() & { return set([](Style& s) { s.justify_content = JustifyContent::SpaceBetween; }); }
    D&& justify_between() && { return std::move(set([](Style& s) { s.justify_content = JustifyContent::SpaceBetween; })); }
    D& justify_around() & { return set([](Style& s) { s.justify_content = JustifyContent::SpaceAround; }); }
    D&& justify_around() && { return std::move(set([](Style& s) { s.justify_content = JustifyContent::SpaceAround; })); }
    D& justify_evenly() & { return set([](Style& s) { s.justify_content = JustifyContent::SpaceEvenly; }); }
    D&& justify_evenly() && { return std::move(set([](Style& s) { s.justify_content = JustifyContent::SpaceEvenly; })); }
    // In flexbox this places the lines of a wrapping container, not the items within a line, so it
    // goes together with flex_wrap().
    D& content_start() & { return set([](Style& s) { s.align_content = AlignContent::Start; }); }
    D&& content_start() && { return std::move(set([](Style& s) { s.align_content = AlignContent::Start; })); }
    D& content_center() & { return set([](Style& s) { s.align_content = AlignContent::Center; }); }
    D&& content_center() && { return std::move(set([](Style& s) { s.align_content = AlignContent::Center; })); }
    D& content_end() & { return set([](Style& s) { s.align_content = AlignContent::End; }); }
    D&& content_end() && { return std::move(set([](Style& s) { s.align_content = AlignContent::End; })); }
    D& content_between() & { return set([](Style& s) { s.align_content = AlignContent::SpaceBetween; }); }
    D&& content_between() && { return std::move(set([](Style& s) { s.align_content = AlignContent::SpaceBetween; })); }
    D& content_stretch() & { return set([](Style& s) { s.align_content = AlignContent::Stretch; }); }
    D&& content_stretch() && { return std::move(set([](Style& s) { s.align_content = AlignContent::Stretch; })); }
    // Replaces both axes, so it belongs before the single-axis setters: gap(8).gap_x(4) leaves 4
    // between columns and 8 between rows, while gap_x(4).gap(8) leaves 8 for both.
    D& gap(float v) & { return set([v](Style& s) { s.gap = { gui::px(v), gui::px(v) }; }); }
    D&& gap(float v) && { return std::move(set([v](Style& s) { s.gap = { gui::px(v), gui::px(v) }; })); }
    D& gap_x(float v) & { return set([v](Style& s) { s.gap.width = gui::px(v); }); }
    D&& gap_x(float v) && { return std::move(set([v](Style& s) { s.gap.width = gui::px(v); })); }
    D& gap_y(float v) & { return set([v](Style& s) { s.gap.height = gui::px(v); }); }
    D&& gap_y(float v) && { return std::move(set([v](Style& s) { s.gap.height = gui::px(v); })); }

    // Box model; margins may be negative.
    D& p(float v) & { return set([v](Style& s) { s.padding = Edges<Length>::all(gui::px(v)); }); }
    D&& p(float v) && { return std::move(set([v](Style& s) { s.padding = Edges<Length>::all(gui::px(v)); })); }
    // Inside the class, px means this padding setter and hides the free function, hence gui::px
    // wherever a Length is built. Order counts among the padding setters: p(8).px(12) gives 8 at
    // the top and bottom and 12 at the sides, but px(12).p(8) gives 8 on all four.
    D& px(float v) & { return set([v](Style& s) { s.padding.left = s.padding.right = gui::px(v); }); }
    D&& px(float v) && { return std::move(set([v](Style& s) { s.padding.left = s.padding.right = gui::px(v); })); }
    D& py(float v) & { return set([v](Style& s) { s.padding.top = s.padding.bottom = gui::px(v); }); }
    D&& py(float v) && { return std::move(set([v](Style& s) { s.padding.top = s.padding.bottom = gui::px(v); })); }
    D& pt(float v) & { return set([v](Style& s) { s.padding.top = gui::px(v); }); }
    D&& pt(float v) && { return std::move(set([v](Style& s) { s.padding.top = gui::px(v); })); }
    D& pr(float v) & { return set([v](Style& s) { s.padding.right = gui::px(v); }); }
    D&& pr(float v) && { return std::move(set([v](Style& s) { s.padding.right = gui::px(v); })); }
    D& pb(float v) & { return set([v](Style& s) { s.padding.bottom = gui::px(v); }); }
    D&& pb(float v) && { return std::move(set([v](Style& s) { s.padding.bottom = gui::px(v); })); }
    D& pl(float v) & { return set([v](Style& s) { s.padding.left = gui::px(v); }); }
    D&& pl(float v) && { return std::move(set([v](Style& s) { s.padding.left = gui::px(v); })); }
    D& m(float v) & { return set([v](Style& s) { s.margin = Edges<Length>::all(gui::px(v)); }); }
    D&& m(float v) && { return std::move(set([v](Style& s) { s.margin = Edges<Length>::all(gui::px(v)); })); }
    D& mx(float v) & { return set([v](Style& s) { s.margin.left = s.margin.right = gui::px(v); }); }
    D&& mx(float v) && { return std::move(set([v](Style& s) { s.margin.left = s.margin.right = gui::px(v); })); }
    D& my(float v) & { return set([v](Style& s) { s.margin.top = s.margin.bottom = gui::px(v); }); }
    D&& my(float v) && { return std::move(set([v](Style& s) { s.margin.top = s.margin.bottom = gui::px(v); })); }
    D& mt(float v) & { return set([v](Style& s) { s.margin.top = gui::px(v); }); }
    D&& mt(float v) && { return std::move(set([v](Style& s) { s.margin.top = gui::px(v); })); }
    D& mr(float v) & { return set([v](Style& s) { s.margin.right = gui::px(v); }); }
    D&& mr(float v) && { return std::move(set([v](Style& s) { s.margin.right = gui::px(v); })); }
    D& mb(float v) & { return set([v](Style& s) { s.margin.bottom = gui::px(v); }); }
    D&& mb(float v) && { return std::move(set([v](Style& s) { s.margin.bottom = gui::px(v); })); }
    D& ml(float v) & { return set([v](Style& s) { s.margin.left = gui::px(v); }); }
    D&& ml(float v) && { return std::move(set([v](Style& s) { s.margin.left = gui::px(v); })); }
    // An auto margin is not a zero margin: the default px(0) resolves to 0, Auto resolves to
    // nullopt. A later m() or mx() overwrites it, so mx_auto().m(4) ends with no auto side.
    D& mx_auto() & { return set([](Style& s) { s.margin.left = s.margin.right = Length::auto_(); }); }
    D&& mx_auto() && { return std::move(set([](Style& s) { s.margin.left = s.margin.right = Length::auto_(); })); }
    D& ml_auto() & { return set([](Style& s) { s.margin.left = Length::auto_(); }); }
    D&& ml_auto() && { return std::move(set([](Style& s) { s.margin.left = Length::auto_(); })); }
    D& mr_auto() & { return set([](Style& s) { s.margin.right = Length::auto_(); }); }
    D&& mr_auto() && { return std::move(set([](Style& s) { s.margin.right = Length::auto_(); })); }
    D& mt_auto() & { return set([](Style& s) { s.margin.top = Length::auto_(); }); }
    D&& mt_auto() && { return std::move(set([](Style& s) { s.margin.top = Length::auto_(); })); }
    // A fraction is stored unresolved and becomes a size only through Length::resolve():
    // relative(0.5) gives 150 against a reference of 300, and nullopt without one. The limits in
    // min_size and max_size are separate fields and stay as they are.
    D& w(Length l) & { return set([l](Style& s) { s.size.width = l; }); }
    D&& w(Length l) && { return std::move(set([l](Style& s) { s.size.width = l; })); }
    D& w(float v) & { return w(gui::px(v)); }
    D&& w(float v) && { return std::move(w(gui::px(v))); }
    D& h(Length l) & { return set([l](Style& s) { s.size.height = l; }); }
    D&& h(Length l) && { return std::move(set([l](Style& s) { s.size.height = l; })); }
    D& h(float v) & { return h(gui::px(v)); }
    D&& h(float v) && { return std::move(h(gui::px(v))); }
    // w() returns D&, so h() is then looked up in D: a derived class that declares its own h() has
    // that one called here.
    D& size(float v) & { return w(v).h(v); }
    D&& size(float v) && { return std::move(w(v).h(v)); }
    D& size(Length l) & { return w(l).h(l); }
    D&& size(Length l) && { return std::move(w(l).h(l)); }
    // The 1 is a fraction, thus 100 % of the reference; w(1) would be a single pixel.
    D& w_full() & { return w(gui::relative(1)); }
    D&& w_full() && { return std::move(w(gui::relative(1))); }
    D& h_full() & { return h(gui::relative(1)); }
    D&& h_full() && { return std::move(h(gui::relative(1))); }
    D& size_full() & { return w_full().h_full(); }
    D&& size_full() && { return std::move(w_full().h_full()); }
    D& w_auto() & { return w(Length::auto_()); }
    D&& w_auto() && { return std::move(w(Length::auto_())); }
    D& h_auto() & { return h(Length::auto_()); }
    D&& h_auto() && { return std::move(h(Length::auto_())); }
    // The default is Auto, which resolves to nullopt, so there is no number to compare with.
    // min_w(0) stores a real bound of 0 pixels, which code reading the field can tell apart from
    // the default.
    D& min_w(Length l) & { return set([l](Style& s) { s.min_size.width = l; }); }
    D&& min_w(Length l) && { return std::move(set([l](Style& s) { s.min_size.width = l; })); }
    D& min_w(float v) & { return min_w(gui::px(v)); }
    D&& min_w(float v) && { return std::move(min_w(gui::px(v))); }
    D& min_h(Length l) & { return set([l](Style& s) { s.min_size.height = l; }); }
    D&& min_h(Length l) && { return std::move(set([l](Style& s) { s.min_size.height = l; })); }
    D& min_h(float v) & { return min_h(gui::px(v)); }
    D&& min_h(float v) && { return std::move(min_h(gui::px(v))); }
    D& max_w(Length l) & { return set([l](Style& s) { s.max_size.width = l; }); }
    D&& max_w(Length l) && { return std::move(set([l](Style& s) { s.max_size.width = l; })); }
    D& max_w(float v) & { return max_w(gui::px(v)); }
    D&& max_w(float v) && { return std::move(max_w(gui::px(v))); }
    D& max_h(Length l) & { return set([l](Style& s) { s.max_size.height = l; }); }
    D&& max_h(Length l) && { return std::move(set([l](Style& s) { s.max_size.height = l; })); }
    D& max_h(float v) & { return max_h(gui::px(v)); }
    D&& max_h(float v) && { return std::move(max_h(gui::px(v))); }
    D& aspect_ratio(float r) & { return set([r](Style& s) { s.aspect_ratio = r; }); }
    D&& aspect_ratio(float r) && { return std::move(set([r](Style& s) { s.aspect_ratio = r; })); }

    // Position.
    D& relative() & { return set([](Style& s) { s.position = Position::Relative; }); }
    D&& relative() && { return std::move(set([](Style& s) { s.position = Position::Relative; })); }
    // Changes only the kind of positioning. The offsets are separate fields, so top(), left() and
    // the others may come before or after it.
    D& absolute() & { return set([](Style& s) { s.position = Position::Absolute; }); }
    D&& absolute() && { return std::move(set([](Style& s) { s.position = Position::Absolute; })); }
    D& top(Length l) & { return set([l](Style& s) { s.inset.top = l; }); }
    D&& top(Length l) && { return std::move(set([l](Style& s) { s.inset.top = l; })); }
    D& top(float v) & { return top(gui::px(v)); }
    D&& top(float v) && { return std::move(top(gui::px(v))); }
    D& right(Length l) & { return set([l](Style& s) { s.inset.right = l; }); }
    D&& right(Length l) && { return std::move(set([l](Style& s) { s.inset.right = l; })); }
    D& right(float v) & { return right(gui::px(v)); }
    D&& right(float v) && { return std::move(right(gui::px(v))); }
    D& bottom(Length l) & { return set([l](Style& s) { s.inset.bottom = l; }); }
    D&& bottom(Length l) && { return std::move(set([l](Style& s) { s.inset.bottom = l; })); }
    D& bottom(float v) & { return bottom(gui::px(v)); }
    D&& bottom(float v) && { return std::move(bottom(gui::px(v))); }
    D& left(Length l) & { return set([l](Style& s) { s.inset.left = l; }); }
    D&& left(Length l) && { return std::move(set([l](Style& s) { s.inset.left = l; })); }
    D& left(float v) & { return left(gui::px(v)); }
    D&& left(float v) && { return std::move(left(gui::px(v))); }
    // Overwrites all four sides, so single sides come after it: inset(0).top(10) keeps 10 at the
    // top, top(10).inset(0) does not.
    D& inset(float v) & { return set([v](Style& s) { s.inset = Edges<Length>::all(gui::px(v)); }); }
    D&& inset(float v) && { return std::move(set([v](Style& s) { s.inset = Edges<Length>::all(gui::px(v)); })); }

    // Overflow.
    // Leaves the row when the row cannot give every item its content's size; clips so
    // that, gone, it draws nothing.
    D& yields() & { return set([](Style& s) { s.yields = true; s.overflow_x = s.overflow_y = Overflow::Hidden; }); }
    // This calls the & form and not itself, since *this is an lvalue inside the body; the same
    // holds wherever an && setter calls another setter by name. Hidden is written to both axes, so
    // it replaces an earlier scroll setting. A later overflow_scroll() replaces it in turn but
    // leaves the yields flag on.
    D&& yields() && { return std::move(yields()); }
    D& overflow_hidden() & { return set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Hidden; }); }
    D&& overflow_hidden() && { return std::move(set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Hidden; })); }
    // Style::clips() is true as soon as either axis is not Visible, so hiding one axis is enough
    // to make the whole box count as clipping. Scroll counts in the same way.
    D& overflow_x_hidden() & { return set([](Style& s) { s.overflow_x = Overflow::Hidden; }); }
    D&& overflow_x_hidden() && { return std::move(set([](Style& s) { s.overflow_x = Overflow::Hidden; })); }
    D& overflow_y_hidden() & { return set([](Style& s) { s.overflow_y = Overflow::Hidden; }); }
    D&& overflow_y_hidden() && { return std::move(set([](Style& s) { s.overflow_y = Overflow::Hidden; })); }
    D& overflow_scroll() & { return set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Scroll; }); }
    D&& overflow_scroll() && { return std::move(set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Scroll; })); }
    D& overflow_x_scroll() & { return set([](Style& s) { s.overflow_x = Overflow::Scroll; }); }
    D&& overflow_x_scroll() && { return std::move(set([](Style& s) { s.overflow_x = Overflow::Scroll; })); }
    D& overflow_y_scroll() & { return set([](Style& s) { s.overflow_y = Overflow::Scroll; }); }
    D&& overflow_y_scroll() && { return std::move(set([](Style& s) { s.overflow_y = Overflow::Scroll; })); }

    // Paint.
    D& bg(Background b) & { return set([b](Style& s) { s.background = b; }); }
    D&& bg(Background b) && { return std::move(set([b](Style& s) { s.background = b; })); }
    // Sets widths only, and as plain floats, so a border cannot be a fraction or auto. The color
    // keeps its default of four zero components until border_color() is called.
    D& border(float v) & { return set([v](Style& s) { s.border_widths = Edges<float>::all(v); }); }
    D&& border(float v) && { return std::move(set([v](Style& s) { s.border_widths = Edges<float>::all(v); })); }
    D& border_t(float v) & { return set([v](Style& s) { s.border_widths.top = v; }); }
    D&& border_t(float v) && { return std::move(set([v](Style& s) { s.border_widths.top = v; })); }
    D& border_r(float v) & { return set([v](Style& s) { s.border_widths.right = v; }); }
    D&& border_r(float v) && { return std::move(set([v](Style& s) { s.border_widths.right = v; })); }
    D& border_b(float v) & { return set([v](Style& s) { s.border_widths.bottom = v; }); }
    D&& border_b(float v) && { return std::move(set([v](Style& s) { s.border_widths.bottom = v; })); }
    D& border_l(float v) & { return set([v](Style& s) { s.border_widths.left = v; }); }
    D&& border_l(float v) && { return std::move(set([v](Style& s) { s.border_widths.left = v; })); }
    D& border_color(Hsla c) & { return set([c](Style& s) { s.border_color = c; }); }
    D&& border_color(Hsla c) && { return std::move(set([c](Style& s) { s.border_color = c; })); }
    // Overwrites all four corners: rounded(8).rounded_t(0) keeps 8 at the bottom only, while
    // rounded_t(0).rounded(8) gives 8 on every corner.
    D& rounded(float r) & { return set([r](Style& s) { s.corner_radii = Corners<float>::all(r); }); }
    D&& rounded(float r) && { return std::move(set([r](Style& s) { s.corner_radii = Corners<float>::all(r); })); }
    // Stores 9999 as an ordinary radius. The size of the box is not known at this point, so
    // nothing is reduced here, and code that reads corner_radii gets the full number.
    D& rounded_full() & { return rounded(9999); }
    D&& rounded_full() && { return std::move(rounded(9999)); }
    D& rounded_t(float r) & { return set([r](Style& s) { s.corner_radii.top_left = s.corner_radii.top_right = r; }); }
    D&& rounded_t(float r) && { return std::move(set([r](Style& s) { s.corner_radii.top_left = s.corner_radii.top_right = r; })); }
    D& rounded_b(float r) & { return set([r](Style& s) { s.corner_radii.bottom_left = s.corner_radii.bottom_right = r; }); }
    D&& rounded_b(float r) && { return std::move(set([r](Style& s) { s.corner_radii.bottom_left = s.corner_radii.bottom_right = r; })); }
    D& rounded_tl(float r) & { return set([r](Style& s) { s.corner_radii.top_left = r; }); }
    D&& rounded_tl(float r) && { return std::move(set([r](Style& s) { s.corner_radii.top_left = r; })); }
    D& rounded_tr(float r) & { return set([r](Style& s) { s.corner_radii.top_right = r; }); }
    D&& rounded_tr(float r) && { return std::move(set([r](Style& s) { s.corner_radii.top_right = r; })); }
    D& rounded_br(float r) & { return set([r](Style& s) { s.corner_radii.bottom_right = r; }); }
    D&& rounded_br(float r) && { return std::move(set([r](Style& s) { s.corner_radii.bottom_right = r; })); }
    D& rounded_bl(float r) & { return set([r](Style& s) { s.corner_radii.bottom_left = r; }); }
    D&& rounded_bl(float r) && { return std::move(set([r](Style& s) { s.corner_radii.bottom_left = r; })); }
    D& corner_smoothing(float v) & { return set([v](Style& s) { s.corner_smoothing = v; }); }
    D&& corner_smoothing(float v) && { return std::move(set([v](Style& s) { s.corner_smoothing = v; })); }
    // Replaces the whole list instead of appending to it. The capture is by reference so that the
    // vector can be moved out of the parameter; captured by value in a lambda that is not mutable,
    // it would be const and std::move would end in a copy. The string and vector setters below do
    // the same.
    D& shadow(std::vector<BoxShadow> shadows) & { return set([&](Style& s) { s.box_shadow = std::move(shadows); }); }
    D&& shadow(std::vector<BoxShadow> shadows) && { return std::move(set([&](Style& s) { s.box_shadow = std::move(shadows); })); }
    // Replaces the earlier value and does not multiply with it: opacity(0.5f).opacity(0.5f) leaves
    // 0.5, not 0.25.
    D& opacity(float o) & { return set([o](Style& s) { s.opacity = o; }); }
    D&& opacity(float o) && { return std::move(set([o](Style& s) { s.opacity = o; })); }
    D& cursor(CursorStyle c) & { return set([c](Style& s) { s.cursor = c; }); }
    D&& cursor(CursorStyle c) && { return std::move(set([c](Style& s) { s.cursor = c; })); }
    D& cursor_pointer() & { return cursor(CursorStyle::PointingHand); }
    D&& cursor_pointer() && { return std::move(cursor(CursorStyle::PointingHand)); }
    D& cursor_text() & { return cursor(CursorStyle::IBeam); }
    D&& cursor_text() && { return std::move(cursor(CursorStyle::IBeam)); }
    // A paint field, apart from display: invisible() leaves display untouched, whereas hidden()
    // changes it. Called without an argument, it undoes an earlier invisible().
    D& visible(bool v = true) & { return set([v](Style& s) { s.visible = v; }); }
    D&& visible(bool v = true) && { return std::move(set([v](Style& s) { s.visible = v; })); }
    D& invisible() & { return visible(false); }
    D&& invisible() && { return std::move(visible(false)); }

    // Text style inherited by descendants.
    D& text_size(float v) & { return set([v](Style& s) { s.text.font_size = v; }); }
    D&& text_size(float v) && { return std::move(set([v](Style& s) { s.text.font_size = v; })); }
    // Like the other text setters, this fills an optional in Style::text. When
    // TextStyleRefinement::apply_to() runs, unset fields let the existing value stand: after
    // text_color() alone, the color changes and the font size stays what it was.
    D& text_color(Hsla c) & { return set([c](Style& s) { s.text.color = c; }); }
    D&& text_color(Hsla c) && { return std::move(set([c](Style& s) { s.text.color = c; })); }
    // Fills text.background, while bg() fills the separate Style::background. A refinement can
    // replace an inherited text background but not remove it, because an unset optional means
    // "keep".
    D& text_bg(Hsla c) & { return set([c](Style& s) { s.text.background = c; }); }
    D&& text_bg(Hsla c) && { return std::move(set([c](Style& s) { s.text.background = c; })); }
    D& font_family(std::string f) & { return set([&](Style& s) { s.text.font_family = std::move(f); }); }
    D&& font_family(std::string f) && { return std::move(set([&](Style& s) { s.text.font_family = std::move(f); })); }
    // An empty vector still counts as set, so it clears the inherited features, while making no
    // call keeps them. font_fallbacks() behaves alike.
    D& font_features(std::vector<FontFeature> f) & { return set([&](Style& s) { s.text.font_features = std::move(f); }); }
    D&& font_features(std::vector<FontFeature> f) && { return std::move(set([&](Style& s) { s.text.font_features = std::move(f); })); }
    D& font_fallbacks(std::vector<std::string> f) & { return set([&](Style& s) { s.text.font_fallbacks = std::move(f); }); }
    D&& font_fallbacks(std::vector<std::string> f) && { return std::move(set([&](Style& s) { s.text.font_fallbacks = std::move(f); })); }
    D& font_weight(int w) & { return set([w](Style& s) { s.text.font_weight = w; }); }
    D&& font_weight(int w) && { return std::move(set([w](Style& s) { s.text.font_weight = w; })); }
    // To undo an inherited italic, pass text_style() a refinement whose font_style is
    // FontStyle::Normal; leaving the field unset would keep the italic.
    D& italic() & { return set([](Style& s) { s.text.font_style = FontStyle::Italic; }); }
    D&& italic() && { return std::move(set([](Style& s) { s.text.font_style = FontStyle::Italic; })); }
    // Only the rule is stored; the height comes from LineHeight::resolve() with a font size. A
    // factor of 1.5 gives 24 at size 16 and 30 at size 20, while line_height_px(24) gives 24 at
    // both.
    D& line_height(LineHeight l) & { return set([l](Style& s) { s.text.line_height = l; }); }
    D&& line_height(LineHeight l) && { return std::move(set([l](Style& s) { s.text.line_height = l; })); }
    // A factor of the font size.
    D& line_height(float factor) & { return line_height(LineHeight::factor(factor)); }
    D&& line_height(float factor) && { return std::move(line_height(LineHeight::factor(factor))); }
    D& line_height_px(float v) & { return line_height(LineHeight::pixels(v)); }
    D&& line_height_px(float v) && { return std::move(line_height(LineHeight::pixels(v))); }
    D& underline(Underline u) & { return set([u](Style& s) { s.text.underline = u; }); }
    D&& underline(Underline u) && { return std::move(set([u](Style& s) { s.text.underline = u; })); }
    D& line_through(Hsla c) & { return set([c](Style& s) { s.text.strikethrough = c; }); }
    D&& line_through(Hsla c) && { return std::move(set([c](Style& s) { s.text.strikethrough = c; })); }
    D& whitespace_nowrap() & { return set([](Style& s) { s.text.white_space = WhiteSpace::NoWrap; }); }
    D&& whitespace_nowrap() && { return std::move(set([](Style& s) { s.text.white_space = WhiteSpace::NoWrap; })); }
    // Stores an explicit Normal, which overrides an inherited NoWrap as making no call would not.
    // An ellipsis set by truncate() remains.
    D& whitespace_normal() & { return set([](Style& s) { s.text.white_space = WhiteSpace::Normal; }); }
    D&& whitespace_normal() && { return std::move(set([](Style& s) { s.text.white_space = WhiteSpace::Normal; })); }
    // One line, cut with an ellipsis when it does not fit.
    D& truncate() & { return set([](Style& s) { s.text.white_space = WhiteSpace::NoWrap; s.text.truncate = std::optional<std::string>("…"); s.overflow_x = Overflow::Hidden; }); }
    // Needs three fields together: no wrapping, an ellipsis and a clipped horizontal axis. The two
    // text fields travel through Style::text, but overflow_x applies to this element alone. The
    // explicit std::optional<std::string> is the inner level of a nested optional, whose outer
    // level marks the field as set.
    D&& truncate() && { return std::move(set([](Style& s) { s.text.white_space = WhiteSpace::NoWrap; s.text.truncate = std::optional<std::string>("…"); s.overflow_x = Overflow::Hidden; })); }
    // Sets the ellipsis and nothing else, so white space and overflow need their own calls to
    // match truncate(). After truncate() it only swaps the string; before it, its string is
    // overwritten by the default one.
    D& text_ellipsis(std::string e = "…") & { return set([&](Style& s) { s.text.truncate = std::optional<std::string>(std::move(e)); }); }
    D&& text_ellipsis(std::string e = "…") && { return std::move(set([&](Style& s) { s.text.truncate = std::optional<std::string>(std::move(e)); })); }
    D& text_left() & { return set([](Style& s) { s.text.align = TextAlign::Left; }); }
    D&& text_left() && { return std::move(set([](Style& s) { s.text.align = TextAlign::Left; })); }
    D& text_center() & { return set([](Style& s) { s.text.align = TextAlign::Center; }); }
    D&& text_center() && { return std::move(set([](Style& s) { s.text.align = TextAlign::Center; })); }
    D& text_right() & { return set([](Style& s) { s.text.align = TextAlign::Right; }); }
    D&& text_right() && { return std::move(set([](Style& s) { s.text.align = TextAlign::Right; })); }
    // Fields set in r win over earlier calls and the rest survive: after text_size(14), a
    // refinement holding only a color keeps 14, and one with font_size 18 changes it to 18. Text
    // setters later in the chain override r again. r is read before the call returns, so a
    // temporary may be passed.
    D& text_style(TextStyleRefinement const& r) & { return set([&](Style& s) { s.text.refine(r); }); }
    D&& text_style(TextStyleRefinement const& r) && { return std::move(set([&](Style& s) { s.text.refine(r); })); }

protected:
    // f runs before the return and is not kept, which is why lambdas may capture parameters by
    // reference. The static_cast has no run-time check: it is valid only if this object really is
    // the Styled<D> base of a D, so a class must name itself as D.
    template<typename F>
    D& set(F&& f)
    {
        f(m_style);
        return static_cast<D&>(*this);
    }
    // Held by value, so copying a builder copies its style, and later setter calls on one copy do
    // not affect the other. Derived builders can reach it directly.
    Style m_style;
};

}
