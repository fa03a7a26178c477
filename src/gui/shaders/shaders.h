/*
 * Holds GLSL text for drawing quads, shadows, paths, sprites and meshes, and for blurring the
 * frame behind a box. The strings are pieces of programs: common carries the #version line, which
 * GLSL wants ahead of other code, so it is joined on first, then any #define that picks a variant,
 * then unit_corner where a vertex shader calls it, then the stage itself. Drawing stages pass
 * logical window positions to their fragment stage, which turns distances into coverage and writes
 * colour times alpha. The blur stages count in whole texels, and their result is laid over the
 * frame by backdrop_fs or band_fs.
 */
#pragma once
// GLSL 3.30 sources of the renderer. Everything works in logical pixels with
// y down; colours come in straight sRGB-encoded RGBA and leave premultiplied.

namespace gui::shaders {

// Coverage ramps over one device pixel centred on the edge: at u_scale 2, a distance of 0.25 gives
// 0 and -0.25 gives 1. Masks are half-open, so two that share an edge never both take a pixel.
// Radii are cut to half the shorter side, so a 100 by 20 box with radius 30 gets 10. A gradient at
// angle 0 runs upward, and its length is the box's extent along that direction. Stops mix
// premultiplied, which keeps a transparent stop's colour from bleeding in; alpha 0 returns early
// because the mix is divided by alpha. Stops at equal positions make a hard step.
inline constexpr char const* common = R"glsl(
#version 330 core
uniform vec2 u_viewport; // logical px
uniform float u_scale;   // device px per logical px

vec4 to_clip(vec2 p) { return vec4(p.x / u_viewport.x * 2.0 - 1.0, 1.0 - p.y / u_viewport.y * 2.0, 0.0, 1.0); }

// Which corner's radius applies at q (relative to the centre): tl, tr, br, bl.
float pick_corner(vec2 q, vec4 r) { return q.x < 0.0 ? (q.y < 0.0 ? r.x : r.w) : (q.y < 0.0 ? r.y : r.z); }

// Signed distance to a rounded box; smoothing 0..1 turns the circular corners
// into longer superellipse corners (a continuous curvature look).
float rounded_box_sdf(vec2 p, vec2 origin, vec2 size, vec4 radii, float smoothing) {
    vec2 half_size = size * 0.5;
    vec2 q = p - (origin + half_size);
    float limit = min(half_size.x, half_size.y);
    float r = min(pick_corner(q, radii), limit);
    if (smoothing <= 0.0 || r <= 0.0) {
        vec2 d = abs(q) - half_size + r;
        return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - r;
    }
    float extent = min(r * (1.0 + smoothing), limit);
    float n = 2.0 + 2.0 * smoothing;
    vec2 d = abs(q) - half_size + extent;
    vec2 c = max(d, 0.0) / extent;
    float outside = extent * (pow(pow(c.x, n) + pow(c.y, n), 1.0 / n) - 1.0);
    return d.x > 0.0 && d.y > 0.0 ? outside : max(d.x, d.y) - extent;
}

float coverage(float distance) { return clamp(0.5 - distance * u_scale, 0.0, 1.0); }

float mask_coverage(vec2 p, vec4 mask) {
    return (p.x >= mask.x && p.y >= mask.y && p.x < mask.x + mask.z && p.y < mask.y + mask.w) ? 1.0 : 0.0;
}

float srgb_to_linear(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
float linear_to_srgb(float c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * pow(c, 1.0 / 2.4) - 0.055; }

vec3 srgb_to_oklab(vec3 c) {
    vec3 l = vec3(srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b));
    vec3 lms = vec3(
        0.4122214708 * l.r + 0.5363325363 * l.g + 0.0514459929 * l.b,
        0.2119034982 * l.r + 0.6806995451 * l.g + 0.1073969566 * l.b,
        0.0883024619 * l.r + 0.2817188376 * l.g + 0.6299787005 * l.b);
    lms = sign(lms) * pow(abs(lms), vec3(1.0 / 3.0));
    return vec3(
        0.2104542553 * lms.x + 0.7936177850 * lms.y - 0.0040720468 * lms.z,
        1.9779984951 * lms.x - 2.4285922050 * lms.y + 0.4505937099 * lms.z,
        0.0259040371 * lms.x + 0.7827717662 * lms.y - 0.8086757660 * lms.z);
}

vec3 oklab_to_srgb(vec3 c) {
    vec3 lms = vec3(
        c.x + 0.3963377774 * c.y + 0.2158037573 * c.z,
        c.x - 0.1055613458 * c.y - 0.0638541728 * c.z,
        c.x - 0.0894841775 * c.y - 1.2914855480 * c.z);
    lms = lms * lms * lms;
    vec3 l = vec3(
        4.0767416621 * lms.x - 3.3077115913 * lms.y + 0.2309699292 * lms.z,
        -1.2684380046 * lms.x + 2.6097574011 * lms.y - 0.3413193965 * lms.z,
        -0.0041960863 * lms.x - 0.7034186147 * lms.y + 1.7076147010 * lms.z);
    l = clamp(l, 0.0, 1.0);
    return vec3(linear_to_srgb(l.r), linear_to_srgb(l.g), linear_to_srgb(l.b));
}

// grad: kind (0 solid, 1 linear), angle in radians, first stop, second stop; space 0 sRGB, 1 Oklab.
// `l0`, `l1`: the two colours in Oklab, times their alpha, made once for a whole shape where
// they can be (a pixel's share of the conversion is the dearest part of a gradient).
vec4 fill_color_of(vec2 p, vec4 bounds, vec4 c0, vec4 c1, vec3 l0, vec3 l1, vec4 grad, float space) {
    vec4 straight = c0;
    if (grad.x > 0.5) {
        vec2 dir = vec2(sin(grad.y), -cos(grad.y));
        float len = abs(bounds.z * dir.x) + abs(bounds.w * dir.y);
        vec2 centre = bounds.xy + bounds.zw * 0.5;
        float t = len > 0.0 ? dot(p - centre, dir) / len + 0.5 : 0.0;
        float u = grad.w > grad.z ? clamp((t - grad.z) / (grad.w - grad.z), 0.0, 1.0) : step(grad.z, t);
        float a = mix(c0.a, c1.a, u);
        if (a <= 0.0)
            return vec4(0.0);
        if (space > 0.5) {
            straight = vec4(oklab_to_srgb(mix(l0, l1, u) / a), a);
        } else {
            straight = vec4(mix(c0.rgb * c0.a, c1.rgb * c1.a, u) / a, a);
        }
    }
    return vec4(straight.rgb * straight.a, straight.a);
}

vec4 fill_color(vec2 p, vec4 bounds, vec4 c0, vec4 c1, vec4 grad, float space) {
    return fill_color_of(p, bounds, c0, c1, srgb_to_oklab(c0.rgb) * c0.a, srgb_to_oklab(c1.rgb) * c1.a, grad, space);
}
)glsl";

// Unit quad corners from gl_VertexID for a 4-vertex triangle strip.
inline constexpr char const* unit_corner = R"glsl(
vec2 unit_corner() { return vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1)); }
)glsl";

// The rectangle drawn is a_area, while every distance in the fragment shader is measured from
// a_bounds, so a box can be drawn in parts or with room to spare. An antialiased edge needs the
// area to reach half a device pixel past the bounds, where coverage ends. The four vertices must
// carry equal attributes, as the flat outputs come from one vertex of a triangle. The Oklab stops
// are made only for a gradient (a_grad.x) in that space (a_extra.x), the same condition under
// which the fragment shader reads them; a_extra.y is the corner smoothing.
inline constexpr char const* quad_vs = R"glsl(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_mask;
layout(location = 2) in vec4 a_radii;
layout(location = 3) in vec4 a_borders;
layout(location = 4) in vec4 a_border_color;
layout(location = 5) in vec4 a_color0;
layout(location = 6) in vec4 a_color1;
layout(location = 7) in vec4 a_grad;
layout(location = 8) in vec4 a_extra;
layout(location = 9) in vec4 a_area;
out vec2 v_pos;
flat out vec4 v_bounds, v_mask, v_radii, v_borders, v_border_color, v_color0, v_color1, v_grad, v_extra;
flat out vec3 v_lab0, v_lab1;
void main() {
    vec2 p = a_area.xy + unit_corner() * a_area.zw;
    v_pos = p;
    v_bounds = a_bounds; v_mask = a_mask; v_radii = a_radii; v_borders = a_borders; v_border_color = a_border_color;
    v_color0 = a_color0; v_color1 = a_color1; v_grad = a_grad; v_extra = a_extra;
    bool oklab = a_grad.x > 0.5 && a_extra.x > 0.5;
    v_lab0 = oklab ? srgb_to_oklab(a_color0.rgb) * a_color0.a : vec3(0.0);
    v_lab1 = oklab ? srgb_to_oklab(a_color1.rgb) * a_color1.a : vec3(0.0);
    gl_Position = to_clip(p);
}
)glsl";

// With PLAIN_FILL defined, for a solid fill without a border: the same drawing without the
// gradient and border code, which a software rasterizer runs whatever the branch; with
// BORDER_FILL, for a solid fill with a border, without the gradient code. With FLAT_FILL, for
// the middle of a solid box, where the edge and border cover nothing: the fill.
inline constexpr char const* quad_fs = R"glsl(
in vec2 v_pos;
flat in vec4 v_bounds, v_mask, v_radii, v_borders, v_border_color, v_color0, v_color1, v_grad, v_extra;
flat in vec3 v_lab0, v_lab1;
out vec4 frag;
void main() {
    float clip = mask_coverage(v_pos, v_mask);
    if (clip <= 0.0) discard;
#ifdef FLAT_FILL
    frag = vec4(v_color0.rgb * v_color0.a, v_color0.a) * clip;
    return;
#endif
    float smoothing = v_extra.y;
    float outer = coverage(rounded_box_sdf(v_pos, v_bounds.xy, v_bounds.zw, v_radii, smoothing));
    if (outer <= 0.0) discard;
#if defined(PLAIN_FILL) || defined(BORDER_FILL)
    vec4 color = vec4(v_color0.rgb * v_color0.a, v_color0.a);
#else
    vec4 color = fill_color_of(v_pos, v_bounds, v_color0, v_color1, v_lab0, v_lab1, v_grad, v_extra.x);
#endif
#ifndef PLAIN_FILL
    // borders: top, right, bottom, left
    if (any(greaterThan(v_borders, vec4(0.0))) && v_border_color.a > 0.0) {
        vec2 inner_origin = v_bounds.xy + vec2(v_borders.w, v_borders.x);
        vec2 inner_size = max(v_bounds.zw - vec2(v_borders.y + v_borders.w, v_borders.x + v_borders.z), vec2(0.0));
        vec4 inner_radii = max(v_radii - vec4(max(v_borders.w, v_borders.x), max(v_borders.x, v_borders.y),
                                             max(v_borders.y, v_borders.z), max(v_borders.z, v_borders.w)), vec4(0.0));
        float inner = inner_size.x > 0.0 && inner_size.y > 0.0
            ? coverage(rounded_box_sdf(v_pos, inner_origin, inner_size, inner_radii, smoothing)) : 0.0;
        float border = 1.0 - inner;
        vec4 b = vec4(v_border_color.rgb * v_border_color.a, v_border_color.a) * border;
        color = b + color * (1.0 - b.a);
    }
#endif
    frag = color * outer * clip;
}
)glsl";

// Needs 48 vertices and no index buffer, since RING supplies the order. An outer shadow's area is
// its box grown on both sides: 100 wide with a reach of 12 gives 124, starting 12 to the left. An
// inset shadow fills a_clip instead. The first triangle, 100 101 1, joins the area's top corners
// to the tall box's top right. The wide box must span the tall one sideways and lie within its
// height, and both must lie inside the area, or triangles overlap and blend twice. Two empty boxes
// at one point inside it leave no hole: the ring shrinks to four triangles covering the area.
inline constexpr char const* shadow_vs = R"glsl(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_mask;
layout(location = 2) in vec4 a_radii;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 a_params; // sigma, inset, the reach past the box along x and y
layout(location = 5) in vec4 a_clip;
layout(location = 6) in vec4 a_hole;
layout(location = 7) in vec4 a_across;
out vec2 v_pos;
flat out vec4 v_bounds, v_mask, v_radii, v_color, v_params, v_clip;
// 16 triangles round a hole of a tall and a wide box crossed: a side and a corner in turn,
// from the top. Under 100, a point of the hole's outline clockwise from the tall box's top
// left; from 100, a corner of the area (tl tr br bl).
const int RING[48] = int[48](100, 101, 1, 100, 1, 0, 101, 2, 1, 101, 3, 2, 101, 102, 4, 101, 4, 3, 102, 5, 4, 102, 6, 5,
    102, 103, 7, 102, 7, 6, 103, 8, 7, 103, 9, 8, 103, 100, 10, 103, 10, 9, 100, 11, 10, 100, 0, 11);
vec2 ring_point(vec4 area, vec4 t, vec4 w, int k) {
    if (k >= 100) {
        k -= 100;
        return area.xy + vec2(k == 1 || k == 2 ? area.z : 0.0, k >= 2 ? area.w : 0.0);
    }
    float tx0 = t.x, tx1 = t.x + t.z, ty0 = t.y, ty1 = t.y + t.w;
    float wx0 = w.x, wx1 = w.x + w.z, wy0 = w.y, wy1 = w.y + w.w;
    vec2 points[12] = vec2[12](vec2(tx0, ty0), vec2(tx1, ty0), vec2(tx1, wy0), vec2(wx1, wy0), vec2(wx1, wy1), vec2(tx1, wy1),
        vec2(tx1, ty1), vec2(tx0, ty1), vec2(tx0, wy1), vec2(wx0, wy1), vec2(wx0, wy0), vec2(tx0, wy0));
    return points[k];
}
void main() {
    vec4 area;
    if (a_params.y > 0.5) {
        area = a_clip;
    } else {
        area = vec4(a_bounds.xy - a_params.zw, a_bounds.zw + 2.0 * a_params.zw);
    }
    vec2 p = ring_point(area, a_hole, a_across, RING[gl_VertexID]);
    v_pos = p;
    v_bounds = a_bounds; v_mask = a_mask; v_radii = a_radii; v_color = a_color; v_params = a_params; v_clip = a_clip;
    gl_Position = to_clip(p);
}
)glsl";

// blur_along_x finds how wide the rounded box is at a row and blurs that span in closed form, with
// erf2 approximating the error function. For half size 50 by 20, corner 8 and row 16, delta is -4
// and the half width 42 + sqrt(48), about 48.9. The loop then weighs four rows within three
// sigmas, clamped to the box; when the box is out of reach, start equals end and the sum is 0.
// Sigma is a divisor, so zero takes the plain edge instead. BLURRED_OUTER drops that test and the
// inset branch, so it may only be used for outer shadows with a sigma above 0.
inline constexpr char const* shadow_fs = R"glsl(
in vec2 v_pos;
flat in vec4 v_bounds, v_mask, v_radii, v_color, v_params, v_clip;
out vec4 frag;

float gaussian(float x, float sigma) { return exp(-(x * x) / (2.0 * sigma * sigma)) / (sqrt(2.0 * 3.14159265) * sigma); }
vec2 erf2(vec2 x) {
    vec2 s = sign(x), a = abs(x);
    x = 1.0 + (0.278393 + (0.230389 + 0.078108 * (a * a)) * a) * a;
    x *= x;
    return s - s / (x * x);
}
float blur_along_x(float x, float y, float sigma, float corner, vec2 half_size) {
    float delta = min(half_size.y - corner - abs(y), 0.0);
    float curved = half_size.x - corner + sqrt(max(0.0, corner * corner - delta * delta));
    vec2 integral = 0.5 + 0.5 * erf2((x + vec2(-curved, curved)) * (sqrt(0.5) / sigma));
    return integral.y - integral.x;
}
// Coverage of a gaussian-blurred rounded box at p: exact along x, four samples along y.
float blurred_box(vec2 p, vec4 bounds, vec4 radii, float sigma) {
    vec2 half_size = bounds.zw * 0.5;
    vec2 q = p - (bounds.xy + half_size);
    float corner = min(pick_corner(q, radii), min(half_size.x, half_size.y));
#ifndef BLURRED_OUTER
    if (sigma <= 0.0)
        return coverage(rounded_box_sdf(p, bounds.xy, bounds.zw, radii, 0.0));
#endif
    // Further along a side from every corner's curve than the blur reaches, the box blurs as
    // a rectangle would, whose coverage is the product of its blurs along x and along y.
    float most = min(max(max(radii.x, radii.y), max(radii.z, radii.w)), min(half_size.x, half_size.y));
    vec2 straight = half_size - most - 3.0 * sigma;
    if (abs(q.x) <= straight.x || abs(q.y) <= straight.y) {
        vec2 along_x = erf2((q.x + vec2(-half_size.x, half_size.x)) * (sqrt(0.5) / sigma));
        vec2 along_y = erf2((q.y + vec2(-half_size.y, half_size.y)) * (sqrt(0.5) / sigma));
        return 0.25 * (along_x.y - along_x.x) * (along_y.y - along_y.x);
    }
    float low = q.y - half_size.y, high = q.y + half_size.y;
    float start = clamp(-3.0 * sigma, low, high), end = clamp(3.0 * sigma, low, high);
    float step_y = (end - start) / 4.0;
    float y = start + step_y * 0.5;
    float value = 0.0;
    for (int i = 0; i < 4; ++i) {
        value += blur_along_x(q.x, q.y - y, sigma, corner, half_size) * gaussian(y, sigma) * step_y;
        y += step_y;
    }
    return value;
}
void main() {
    float clip = mask_coverage(v_pos, v_mask);
    if (clip <= 0.0) discard;
    // The blur at the pixel's centre, not where the triangle drawing it puts it: a shadow drawn
    // round a hole and drawn whole then takes each pixel the same way, side or corner.
    vec2 centre = (floor(v_pos * u_scale) + 0.5) / u_scale;
    float a;
#ifdef BLURRED_OUTER
    a = blurred_box(centre, v_bounds, v_radii, v_params.x);
#else
    if (v_params.y > 0.5) {
        float inside = coverage(rounded_box_sdf(v_pos, v_clip.xy, v_clip.zw, v_radii, 0.0));
        vec4 hole_radii = v_radii;
        a = inside * (1.0 - blurred_box(centre, v_bounds, hole_radii, v_params.x));
    } else {
        a = blurred_box(centre, v_bounds, v_radii, v_params.x);
    }
#endif
    a *= v_color.a * clip;
    frag = vec4(v_color.rgb * a, a);
}
)glsl";

// No transform is applied here, so a_pos and a_bounds must already be in window coordinates, the
// space the mask and the gradient are measured in. Dividing a_normal by u_scale keeps the fringe
// the same width on screen: at scale 2 a unit normal moves a vertex half a logical pixel. Vertices
// with a zero normal stay put. Coverage is interpolated, so a triangle strip running from 1 on the
// outline to 0 on the pushed vertices fades smoothly across the fringe. The paint attributes are
// flat, taken from one vertex of each triangle, so they have to be repeated along the whole path.
inline constexpr char const* path_vs = R"glsl(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_bounds;
layout(location = 2) in vec4 a_mask;
layout(location = 3) in vec4 a_color0;
layout(location = 4) in vec4 a_color1;
layout(location = 5) in vec4 a_grad;
layout(location = 6) in float a_space;
layout(location = 7) in vec2 a_normal;   // the fringe's push, one device px per unit
layout(location = 8) in float a_coverage;
out vec2 v_pos;
out float v_coverage;
flat out vec4 v_bounds, v_mask, v_color0, v_color1, v_grad;
flat out float v_space;
void main() {
    vec2 p = a_pos + a_normal / u_scale;
    v_pos = p;
    v_coverage = a_coverage;
    v_bounds = a_bounds; v_mask = a_mask; v_color0 = a_color0; v_color1 = a_color1; v_grad = a_grad; v_space = a_space;
    gl_Position = to_clip(p);
}
)glsl";

// With SOLID_FILL defined, for a path of one colour: without the gradient's code.
inline constexpr char const* path_fs = R"glsl(
in vec2 v_pos;
in float v_coverage;
flat in vec4 v_bounds, v_mask, v_color0, v_color1, v_grad;
flat in float v_space;
out vec4 frag;
void main() {
    float clip = mask_coverage(v_pos, v_mask);
    if (clip <= 0.0) discard;
#ifdef SOLID_FILL
    frag = vec4(v_color0.rgb * v_color0.a, v_color0.a) * clip * v_coverage;
#else
    frag = fill_color(v_pos, v_bounds, v_color0, v_color1, v_grad, v_space) * clip * v_coverage;
#endif
}
)glsl";

// Two positions go on to the fragment shader: v_local, before the transform, for rounding the
// corners in the sprite's own box, and v_pos, after it, for the mask, which stays upright in the
// window when the sprite is turned. An untransformed sprite needs rows 1 0 0 and 0 1 0, because
// zero rows would collapse it to a point. The atlas rect is divided by the atlas size here, so a
// 16-texel sprite at x 64 in a 1024-texel atlas runs from 0.0625 to 0.078125. The monochrome
// variant reads neither a_params nor the radii, so its opacity must already be in a_color's alpha.
inline constexpr char const* sprite_vs = R"glsl(
layout(location = 0) in vec4 a_bounds;
layout(location = 1) in vec4 a_mask;
layout(location = 2) in vec4 a_color;  // tint (monochrome)
layout(location = 3) in vec4 a_uv;     // atlas rect in texels: x, y, w, h
layout(location = 4) in vec4 a_radii;
layout(location = 5) in vec4 a_params; // opacity, grayscale, polychrome, 0
layout(location = 6) in vec4 a_row0;   // transform: a b tx
layout(location = 7) in vec4 a_row1;   // transform: c d ty
uniform vec2 u_atlas_size;
out vec2 v_pos;
out vec2 v_local;
out vec2 v_uv;
flat out vec4 v_bounds, v_mask, v_color, v_radii, v_params;
void main() {
    vec2 c = unit_corner();
    vec2 p = a_bounds.xy + c * a_bounds.zw;
    v_local = p;
    p = vec2(dot(a_row0.xyz, vec3(p, 1.0)), dot(a_row1.xyz, vec3(p, 1.0)));
    v_pos = p;
    v_uv = (a_uv.xy + c * a_uv.zw) / u_atlas_size;
    v_bounds = a_bounds; v_mask = a_mask; v_color = a_color; v_radii = a_radii; v_params = a_params;
    gl_Position = to_clip(p);
}
)glsl";

// Pictures; with MONOCHROME defined, one-channel sprites (glyphs, tinted icons) in their colour.
inline constexpr char const* sprite_fs = R"glsl(
in vec2 v_pos;
in vec2 v_local;
in vec2 v_uv;
flat in vec4 v_bounds, v_mask, v_color, v_radii, v_params;
uniform sampler2D u_atlas;
out vec4 frag;
void main() {
    float clip = mask_coverage(v_pos, v_mask);
    if (clip <= 0.0) discard;
    vec4 texel = texture(u_atlas, v_uv);
#ifdef MONOCHROME
    float a = texel.r * v_color.a * clip;
    frag = vec4(v_color.rgb * a, a);
#else
    vec4 c = texel; // premultiplied
    if (v_params.y > 0.5) {
        float g = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
        c.rgb = vec3(g);
    }
    float corner = any(greaterThan(v_radii, vec4(0.0)))
        ? coverage(rounded_box_sdf(v_local, v_bounds.xy, v_bounds.zw, v_radii, 0.0)) : 1.0;
    frag = c * (v_params.x * corner * clip);
#endif
}
)glsl";

// Directions go through the linear part of the transform only, since a translation must not bend
// them, and are then brought back to length so the rim stays one device pixel wide however the
// mesh is scaled. A plain normal keeps its own length, so one longer than 1 pushes further. For
// soft rectangles, a half side of 10 at scale 2 with no transform gives v_half 20 and v_at 21 or
// -21 at the corners, matching the half logical pixel they are pushed. The 1e-6 floor avoids
// dividing by zero when a transform flattens a side. Opacity scales all four channels because
// colours are premultiplied.
inline constexpr char const* mesh_vs = R"glsl(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_color; // premultiplied
#ifdef SOFT_RECTS
// A rectangle's corner: the unit directions out of it along its two sides, and which end of
// each side it is (+-1) with that side's half length. Pushed out one device px both ways, its
// rim fades out in the fragment shader.
layout(location = 2) in vec4 a_out;
layout(location = 3) in vec4 a_side;
out vec2 v_at;   // from the rectangle's centre along its sides, device px
out vec2 v_half; // its half sides, device px
#else
layout(location = 2) in vec2 a_normal; // outline fringe: pushed out one device px, in window space
#endif
uniform vec3 u_row0;   // a b tx
uniform vec3 u_row1;   // c d ty
uniform float u_opacity;
out vec2 v_pos;
out vec4 v_color;
void main() {
    vec2 p = vec2(dot(u_row0, vec3(a_pos, 1.0)), dot(u_row1, vec3(a_pos, 1.0)));
#ifdef SOFT_RECTS
    vec2 u = vec2(dot(u_row0.xy, a_out.xy), dot(u_row1.xy, a_out.xy));
    vec2 w = vec2(dot(u_row0.xy, a_out.zw), dot(u_row1.xy, a_out.zw));
    vec2 len = max(vec2(length(u), length(w)), vec2(1e-6));
    p += (u / len.x + w / len.y) / u_scale;
    v_half = a_side.zw * len * u_scale;
    v_at = a_side.xy * (v_half + 1.0);
#else
    if (a_normal != vec2(0.0)) {
        vec2 n = vec2(dot(u_row0.xy, a_normal), dot(u_row1.xy, a_normal));
        float len = length(n);
        if (len > 0.0)
            p += n / len * length(a_normal) / u_scale;
    }
#endif
    v_pos = p;
    v_color = a_color * u_opacity;
    gl_Position = to_clip(p);
}
)glsl";

// SOFT_RECTS must be defined for both mesh stages or for neither, since it changes what passes
// between them. Coverage falls linearly outside the rectangle: with half sides 20 and 5, a point
// 20.5 along the first and 0 along the second gets 0.5 and 1, and the smaller wins. A very thin
// rectangle is still full along its centre line, as even a half side of 0.25 gives 1.25 there
// before clamping. Mask, transform and opacity are uniforms, so meshes that differ in them cannot
// share a draw call.
inline constexpr char const* mesh_fs = R"glsl(
in vec2 v_pos;
in vec4 v_color;
#ifdef SOFT_RECTS
in vec2 v_at;
in vec2 v_half;
#endif
uniform vec4 u_mask;
out vec4 frag;
void main() {
    if (mask_coverage(v_pos, u_mask) <= 0.0) discard;
#ifdef SOFT_RECTS
    // Full inside, down to nothing one device px out, as an outline fringe fades.
    vec2 c = clamp(v_half + 1.0 - abs(v_at), 0.0, 1.0);
    frag = v_color * min(c.x, c.y);
#else
    frag = v_color;
#endif
}
)glsl";

// Full-screen style pass over a texture region: a separable gaussian blur. Each texel is
// fetched whole: a software rasterizer's linear fetch reads four texels and weighs them, so
// two neighbours read with one linear fetch between them cost more than two plain fetches.
// With BLUR_RADIUS defined, the loop runs that far, unrolled (weights past the kernel's
// radius are 0): a loop of a uniform's length runs lane by lane.
inline constexpr char const* blur_vs = R"glsl(
void main() { gl_Position = vec4(unit_corner() * 2.0 - 1.0, 0.0, 1.0); }
)glsl";

// One pass blurs along u_step, and a second along the other axis completes it: a radius of 8 takes
// 17 fetches in each, where a single square pass would take 289. Brightness holds only if the
// centre weight plus twice the others adds up to 1. The array bounds the radius at 95. Clamping
// one side per read is enough while the pass draws inside the region: from texel 2, a step of 5
// back lands on -3 and reads 0. Output pixel 0 0 stands for the region's first texel. In
// FROM_FRAME, a 600-row frame stored bottom up takes u_rows 599 and -1.
inline constexpr char const* blur_fs = R"glsl(
uniform sampler2D u_source;
uniform ivec2 u_step;  // one texel along the blur axis
uniform ivec2 u_last;  // the region's last texel: a read past its edge takes the edge's
uniform int u_radius;  // texels each side of the centre
// The Gaussian's weights: [0] the centre's, then one per texel out.
uniform float u_weights[96];
#ifdef FROM_FRAME
// Read straight from the frame, the region's texel q at its pixel: at full resolution a
// shrunk copy of the region would hold the same values, one pass more.
uniform ivec2 u_origin; // the region's first pixel, in the frame's coordinates
uniform ivec2 u_rows;   // the frame's row y is stored at u_rows.x + u_rows.y * y
vec4 at(ivec2 q) { return texelFetch(u_source, ivec2(u_origin.x + q.x, u_rows.x + u_rows.y * (u_origin.y + q.y)), 0); }
#else
vec4 at(ivec2 q) { return texelFetch(u_source, q, 0); }
#endif
out vec4 frag;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 sum = at(p) * u_weights[0];
#ifdef BLUR_RADIUS
    for (int i = 1; i <= BLUR_RADIUS; ++i) {
#else
    for (int i = 1; i <= u_radius; ++i) {
#endif
        ivec2 d = u_step * i;
        sum += (at(min(p + d, u_last)) + at(max(p - d, ivec2(0)))) * u_weights[i];
    }
    frag = sum;
}
)glsl";

// A region of the frame shrunk SHRINK times each way, each texel the mean of its block, for a
// blur to read: drawn by our own shader, where the driver's blit is one more program it
// compiles when first used.
inline constexpr char const* shrink_fs = R"glsl(
uniform sampler2D u_source;
uniform ivec2 u_origin; // the region's first pixel, in the frame's coordinates
uniform ivec2 u_last;   // and its last: a block past the region's edges repeats the edge
uniform ivec2 u_rows;   // the frame's row y is stored at u_rows.x + u_rows.y * y
uniform vec2 u_span;    // the region's pixels per texel each way, SHRINK or a little more
out vec4 frag;
void main() {
    // The block at the middle of the pixels this texel stands for, so the texels span the region.
    vec2 p = floor(gl_FragCoord.xy);
    ivec2 base = u_origin + ivec2(floor(p * u_span + 0.5 * (u_span - float(SHRINK)) + 0.5));
    vec4 sum = vec4(0.0);
    for (int y = 0; y < SHRINK; ++y)
        for (int x = 0; x < SHRINK; ++x) {
            ivec2 q = clamp(base + ivec2(x, y), u_origin, u_last);
            sum += texelFetch(u_source, ivec2(q.x, u_rows.x + u_rows.y * q.y), 0);
        }
    frag = sum / float(SHRINK * SHRINK);
}
)glsl";

// A square blur on whole pixels at full resolution, unclipped (a fade's band): its result
// read a texel a pixel, laid over by its ramp. At and above row u_fade.z the blur before is
// laid whole: there both results are mixed by the ramp, as laying this one over that would.
inline constexpr char const* band_fs = R"glsl(
in vec2 v_pos;
uniform sampler2D u_source;
uniform sampler2D u_below;
uniform ivec4 u_texels; // the first texel of this result and of the one before, in the target's pixels
uniform vec4 u_bounds;
uniform vec4 u_fade;    // fraction where whole, fraction where gone, first row mixed
out vec4 frag;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    float a = 1.0;
    if (u_fade.x != u_fade.y) {
        float t = (v_pos.y - u_bounds.y) / max(u_bounds.w, 1e-6);
        a = clamp((t - u_fade.y) / (u_fade.x - u_fade.y), 0.0, 1.0);
    }
    vec4 c = texelFetch(u_source, p - u_texels.xy, 0);
    if (gl_FragCoord.y >= u_fade.z) {
        frag = mix(texelFetch(u_below, p - u_texels.zw, 0), c, a);
        return;
    }
    frag = c * a * coverage(v_pos.y - u_bounds.y - u_bounds.w);
}
)glsl";

// A glow kept from an earlier frame, copied texel for pixel where it was drawn.
inline constexpr char const* kept_vs = R"glsl(
uniform vec4 u_area; // logical: where the glow was drawn
void main() { gl_Position = to_clip(u_area.xy + unit_corner() * u_area.zw); }
)glsl";

// gl_FragCoord sits at pixel centres, so truncating it gives the pixel's index: 40.5 becomes 40,
// and an offset of 32 reads texel 8. The copy is one to one with no filtering, so it holds only
// while the glow falls on the same pixels at the same scale as when it was kept. The area drawn
// must stay within the texture, as texelFetch outside it has no defined result in general. The
// texels are premultiplied, so opacity multiplies alpha along with colour. No mask is tested here.
inline constexpr char const* kept_fs = R"glsl(
uniform sampler2D u_source;
uniform ivec2 u_offset; // the kept texture's first texel, in the target's pixels
uniform float u_opacity;
out vec4 frag;
void main() { frag = texelFetch(u_source, ivec2(gl_FragCoord.xy) - u_offset, 0) * u_opacity; }
)glsl";

// The v coordinate is flipped because logical y runs down while the captured texture's first row
// is the region's lowest: for an area at y 100 and 50 high, the top edge samples v 1 and the edge
// at 150 samples v 0. The quad covers the captured region rather than the blurred box, so the
// fragment shader has to cut the box out of it. There are no vertex attributes; four vertices
// drawn as a strip suffice, though a core profile still wants a vertex array object bound.
inline constexpr char const* backdrop_vs = R"glsl(
uniform vec4 u_area; // logical: the captured region the quad covers
out vec2 v_pos;
out vec2 v_uv;
void main() {
    vec2 c = unit_corner();
    vec2 p = u_area.xy + c * u_area.zw;
    v_pos = p;
    v_uv = vec2(c.x, 1.0 - c.y);
    gl_Position = to_clip(p);
}
)glsl";

inline constexpr char const* backdrop_fs = R"glsl(
in vec2 v_pos;
in vec2 v_uv;
uniform sampler2D u_source;
uniform vec4 u_bounds;
uniform vec4 u_radii;
uniform vec4 u_mask;
uniform vec4 u_uv_scale;
uniform vec4 u_fade; // fraction where whole, fraction where gone, opacity
out vec4 frag;
void main() {
    float clip = mask_coverage(v_pos, u_mask);
    if (clip <= 0.0) discard;
    float a = coverage(rounded_box_sdf(v_pos, u_bounds.xy, u_bounds.zw, u_radii, 0.0)) * clip * u_fade.z;
    if (u_fade.x != u_fade.y) {
        float t = (v_pos.y - u_bounds.y) / max(u_bounds.w, 1e-6);
        a *= clamp((t - u_fade.y) / (u_fade.x - u_fade.y), 0.0, 1.0);
    }
    vec4 c = texture(u_source, v_uv * u_uv_scale.xy);
    frag = c * a;
}
)glsl";

}
