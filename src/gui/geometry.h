#pragma once
// Points, sizes, boxes, edges and corners in logical pixels.

#include <algorithm>
#include <cmath>

namespace gui {

struct Point {
    float x { 0 };
    float y { 0 };
    friend Point operator+(Point a, Point b) { return { a.x + b.x, a.y + b.y }; }
    friend Point operator-(Point a, Point b) { return { a.x - b.x, a.y - b.y }; }
    friend Point operator*(Point a, float s) { return { a.x * s, a.y * s }; }
    friend bool operator==(Point, Point) = default;
};

struct Size {
    float width { 0 };
    float height { 0 };
    friend bool operator==(Size, Size) = default;
};

struct Bounds {
    Point origin;
    Size size;

    float left() const { return origin.x; }
    float top() const { return origin.y; }
    float right() const { return origin.x + size.width; }
    float bottom() const { return origin.y + size.height; }
    Point center() const { return { origin.x + size.width / 2, origin.y + size.height / 2 }; }
    bool contains(Point p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }
    // Whether all of `inner` lies inside.
    bool holds(Bounds const& inner) const { return inner.left() >= left() && inner.top() >= top() && inner.right() <= right() && inner.bottom() <= bottom(); }
    bool is_empty() const { return !(size.width > 0 && size.height > 0); }
    Bounds intersect(Bounds const& o) const
    {
        float l = std::max(left(), o.left()), t = std::max(top(), o.top());
        float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        return { { l, t }, { std::max(0.f, r - l), std::max(0.f, b - t) } };
    }
    Bounds inset(float d) const { return { { origin.x + d, origin.y + d }, { std::max(0.f, size.width - 2 * d), std::max(0.f, size.height - 2 * d) } }; }
    Bounds translated(Point d) const { return { origin + d, size }; }
    friend bool operator==(Bounds const&, Bounds const&) = default;
};

template<typename T>
struct Edges {
    T top {};
    T right {};
    T bottom {};
    T left {};
    static Edges all(T v) { return { v, v, v, v }; }
    friend bool operator==(Edges const&, Edges const&) = default;
};

template<typename T>
struct Corners {
    T top_left {};
    T top_right {};
    T bottom_right {};
    T bottom_left {};
    static Corners all(T v) { return { v, v, v, v }; }
    friend bool operator==(Corners const&, Corners const&) = default;
};

// A 2-D affine transform: the 2×2 linear part (a b; c d) then the translation.
// A point p maps to (a·x + b·y + tx, c·x + d·y + ty).
struct Transform {
    float a { 1 }, b { 0 }, c { 0 }, d { 1 }, tx { 0 }, ty { 0 };
    static Transform identity() { return {}; }
    static Transform translate(Point p) { return { 1, 0, 0, 1, p.x, p.y }; }
    static Transform rotate(float radians)
    {
        float s = std::sin(radians), k = std::cos(radians);
        return { k, -s, s, k, 0, 0 };
    }
    static Transform scale(float sx, float sy) { return { sx, 0, 0, sy, 0, 0 }; }
    // As CSS skew(): x moves by tan(x_angle)·y and y by tan(y_angle)·x (radians).
    static Transform skew(float x_angle, float y_angle) { return { 1, std::tan(x_angle), std::tan(y_angle), 1, 0, 0 }; }
    Point apply(Point p) const { return { a * p.x + b * p.y + tx, c * p.x + d * p.y + ty }; }
    bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    // This transform with `center` as its fixed point in place of the origin.
    Transform about(Point center) const { return translate(center).then_after(*this).then_after(translate(center * -1)); }
    friend bool operator==(Transform const&, Transform const&) = default;
    // this ∘ other: apply `other` first.
    Transform then_after(Transform const& o) const
    {
        return { a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d, a * o.tx + b * o.ty + tx, c * o.tx + d * o.ty + ty };
    }
};

}
