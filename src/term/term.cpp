#include "term/term.h"

#include <algorithm>
#include <array>
#include <utility>
#include <charconv>
#include <utility>
#include <fmt/format.h>

#include "base/clock.h"
#include "base/utf8.h"
#include "term/keyboard.h"
#include "term/width.h"

namespace term {

namespace {

constexpr char32_t special_graphics(char32_t c)
{
    // DEC special graphics for 0x5f..0x7e.
    constexpr char32_t map[] = {
        U' ', U'◆', U'▒', U'␉', U'␌', U'␍', U'␊', U'°', U'±', U'␤', U'␋', U'┘', U'┐', U'┌', U'└', U'┼',
        U'⎺', U'⎻', U'─', U'⎼', U'⎽', U'├', U'┤', U'┴', U'┬', U'│', U'≤', U'≥', U'π', U'≠', U'£', U'·',
    };
    if (c >= 0x5f && c <= 0x7e)
        return map[c - 0x5f];
    return c;
}

// One component of 1 to 4 hex digits scaled to 8 bits.
std::optional<uint8_t> hex_component(std::string_view s)
{
    if (s.empty() || s.size() > 4)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        int h = base::hex_digit(c);
        if (h < 0)
            return std::nullopt;
        v = v * 16 + uint32_t(h);
    }
    uint32_t max = (1u << (4 * s.size())) - 1;
    return uint8_t((v * 255 + max / 2) / max);
}

// One component of an X11 '#' colour: its digits are the high bits.
std::optional<uint8_t> sharp_component(std::string_view s)
{
    uint32_t v = 0;
    for (char c : s) {
        int h = base::hex_digit(c);
        if (h < 0)
            return std::nullopt;
        v = v * 16 + uint32_t(h);
    }
    int bits = 4 * int(s.size());
    return uint8_t(bits <= 8 ? v << (8 - bits) : v >> (bits - 8));
}

// The lowest rgbi: intensity of each 8-bit level 1..255 of red, green and blue,
// as xterm shows them on a 24-bit X display: intensities go through the X
// library's default colour characterisation, one curve per channel, not a
// straight scale (so some low levels are never reached). Measured from
// xterm 379 by tests/fixtures/term/xterm/record.py rgbi.
constexpr std::array<std::array<double, 255>, 3> rgbi_level_starts = { {
    { {
        0.000000001, 0.000000001, 0.000000001, 0.000000001, 0.000000001,
        0.000000001, 0.000000001, 0.000000001, 0.000000001, 0.000469822,
        0.000990713, 0.001099713, 0.001208713, 0.001317713, 0.001426713,
        0.001566130, 0.001735730, 0.001905330, 0.002074930, 0.002244530,
        0.002449467, 0.002689467, 0.002929467, 0.003169467, 0.003409467,
        0.003689422, 0.004009022, 0.004328622, 0.004648222, 0.004967822,
        0.005331995, 0.005740395, 0.006148795, 0.006557195, 0.006965595,
        0.007422985, 0.007928985, 0.008434985, 0.008940985, 0.009446985,
        0.010006191, 0.010618191, 0.011230191, 0.011842191, 0.012454191,
        0.013123714, 0.013850314, 0.014576914, 0.015303514, 0.016030114,
        0.016818152, 0.017667152, 0.018516152, 0.019365152, 0.020214152,
        0.021128506, 0.022107706, 0.023086906, 0.024066106, 0.025045306,
        0.026093774, 0.027210974, 0.028328174, 0.029445374, 0.030562574,
        0.031752657, 0.033015057, 0.034277457, 0.035539857, 0.036802257,
        0.038141053, 0.039555653, 0.040970253, 0.042384853, 0.043799453,
        0.045293962, 0.046867762, 0.048441562, 0.050015362, 0.051589162,
        0.053245984, 0.054985184, 0.056724384, 0.058463584, 0.060202784,
        0.062028218, 0.063939218, 0.065850218, 0.067761218, 0.069672218,
        0.071672665, 0.073761865, 0.075851065, 0.077940265, 0.080029465,
        0.082210722, 0.084483322, 0.086755922, 0.089028522, 0.091301122,
        0.093668891, 0.096131091, 0.098593291, 0.101055491, 0.103517691,
        0.106077369, 0.108733769, 0.111390169, 0.114046569, 0.116702969,
        0.119459657, 0.122315857, 0.125172057, 0.128028257, 0.130884457,
        0.133843255, 0.136903855, 0.139964455, 0.143025055, 0.146085655,
        0.149251162, 0.152520762, 0.155790362, 0.159059962, 0.162329562,
        0.165706076, 0.169188676, 0.172671276, 0.176153876, 0.179636476,
        0.183228199, 0.186928199, 0.190628199, 0.194328199, 0.198028199,
        0.201839029, 0.205759829, 0.209680629, 0.213601429, 0.217522229,
        0.221555765, 0.225701165, 0.229846565, 0.233991965, 0.238137365,
        0.242397209, 0.246770609, 0.251144009, 0.255517409, 0.259890809,
        0.264379958, 0.268983958, 0.273587958, 0.278191958, 0.282795958,
        0.287517313, 0.292355113, 0.297192913, 0.302030713, 0.306868513,
        0.311824772, 0.316898572, 0.321972372, 0.327046172, 0.332119972,
        0.337313436, 0.342625636, 0.347937836, 0.353250036, 0.358562236,
        0.363995103, 0.369547703, 0.375100303, 0.380652903, 0.386205503,
        0.391879674, 0.397674474, 0.403469274, 0.409264074, 0.415058874,
        0.420976049, 0.427014649, 0.433053249, 0.439091849, 0.445130449,
        0.451291925, 0.457575325, 0.463858725, 0.470142125, 0.476425525,
        0.482832404, 0.489361804, 0.495891204, 0.502420604, 0.508950004,
        0.515603183, 0.522379183, 0.529155183, 0.535931183, 0.542707183,
        0.549607365, 0.556630765, 0.563654165, 0.570677565, 0.577700965,
        0.584848446, 0.592119046, 0.599389646, 0.606660246, 0.613930846,
        0.621325828, 0.628844228, 0.636362628, 0.643881028, 0.651399428,
        0.659041808, 0.666807208, 0.674572608, 0.682338008, 0.690103408,
        0.697992588, 0.706004588, 0.714016588, 0.722028588, 0.730040588,
        0.738176167, 0.746434367, 0.754692567, 0.762950767, 0.771208967,
        0.779590043, 0.788093043, 0.796596043, 0.805099043, 0.813602043,
        0.822227418, 0.830974218, 0.839721018, 0.848467818, 0.857214618,
        0.866082888, 0.875071688, 0.884060488, 0.893049288, 0.902038088,
        0.911147657, 0.920377057, 0.929606457, 0.938835857, 0.948065257,
        0.957414220, 0.966881820, 0.976349420, 0.985817020, 0.995284620 } },
    { {
        0.000000001, 0.000000001, 0.000000001, 0.000000001, 0.000000001,
        0.000000001, 0.000000001, 0.000000001, 0.000000001, 0.000000001,
        0.000000001, 0.000000001, 0.000000001, 0.000000001, 0.000000001,
        0.000000001, 0.000000001, 0.000000001, 0.000000001, 0.000417619,
        0.000949054, 0.001182254, 0.001415454, 0.001648654, 0.001881854,
        0.002160029, 0.002482829, 0.002805629, 0.003128429, 0.003451229,
        0.003825227, 0.004250027, 0.004674827, 0.005099627, 0.005524427,
        0.006006248, 0.006544648, 0.007083048, 0.007621448, 0.008159848,
        0.008760991, 0.009424391, 0.010087791, 0.010751191, 0.011414591,
        0.012146055, 0.012945055, 0.013744055, 0.014543055, 0.015342055,
        0.016214138, 0.017158738, 0.018103338, 0.019047938, 0.019992538,
        0.021014839, 0.022114239, 0.023213639, 0.024313039, 0.025412439,
        0.026593958, 0.027856958, 0.029119958, 0.030382958, 0.031645958,
        0.032995192, 0.034429992, 0.035864792, 0.037299592, 0.038734392,
        0.040259141, 0.041873141, 0.043487141, 0.045101141, 0.046715141,
        0.048422603, 0.050222803, 0.052023003, 0.053823203, 0.055623403,
        0.057520278, 0.059513078, 0.061505878, 0.063498678, 0.065491478,
        0.067583763, 0.069774763, 0.071965763, 0.074156763, 0.076347763,
        0.078640658, 0.081034658, 0.083428658, 0.085822658, 0.088216658,
        0.090714962, 0.093316762, 0.095918562, 0.098520362, 0.101122162,
        0.103830174, 0.106643574, 0.109456974, 0.112270374, 0.115083774,
        0.118004892, 0.121032892, 0.124060892, 0.127088892, 0.130116892,
        0.133254115, 0.136499715, 0.139745315, 0.142990915, 0.146236515,
        0.149592041, 0.153056641, 0.156521241, 0.159985841, 0.163450441,
        0.167025971, 0.170711571, 0.174397171, 0.178082771, 0.181768371,
        0.185565202, 0.189472402, 0.193379602, 0.197286802, 0.201194002,
        0.205212333, 0.209340933, 0.213469533, 0.217598133, 0.221726733,
        0.225966464, 0.230316464, 0.234666464, 0.239016464, 0.243366464,
        0.247826992, 0.252397192, 0.256967392, 0.261537592, 0.266107792,
        0.270787617, 0.275576217, 0.280364817, 0.285153417, 0.289942017,
        0.294839137, 0.299843937, 0.304848737, 0.309853537, 0.314858337,
        0.319970152, 0.325188152, 0.330406152, 0.335624152, 0.340842152,
        0.346165460, 0.351593260, 0.357021060, 0.362448860, 0.367876660,
        0.373407660, 0.379041060, 0.384674460, 0.390307860, 0.395941260,
        0.401675551, 0.407509951, 0.413344351, 0.419178751, 0.425013151,
        0.430945632, 0.436975432, 0.443005232, 0.449035032, 0.455064832,
        0.461189800, 0.467409200, 0.473628600, 0.479848001, 0.486067401,
        0.492378556, 0.498780756, 0.505182956, 0.511585156, 0.517987356,
        0.524477899, 0.531056099, 0.537634299, 0.544212499, 0.550790699,
        0.557453125, 0.564199125, 0.570945125, 0.577691125, 0.584437125,
        0.591263135, 0.598168535, 0.605073935, 0.611979335, 0.618884735,
        0.625865728, 0.632921728, 0.639977728, 0.647033728, 0.654089728,
        0.661216402, 0.668413202, 0.675610002, 0.682806802, 0.690003602,
        0.697265956, 0.704593356, 0.711920756, 0.719248156, 0.726575556,
        0.733962888, 0.741409688, 0.748856488, 0.756303288, 0.763750088,
        0.771251299, 0.778806499, 0.786361699, 0.793916899, 0.801472099,
        0.809075486, 0.816726686, 0.824377886, 0.832029086, 0.839680286,
        0.847373348, 0.855107948, 0.862842548, 0.870577148, 0.878311748,
        0.886081485, 0.893886085, 0.901690685, 0.909495285, 0.917299885,
        0.925132593, 0.932993193, 0.940853793, 0.948714393, 0.956574993,
        0.964456374, 0.972358374, 0.980260374, 0.988162374, 0.996064374 } },
    { {
        0.000000001, 0.000000001, 0.000000001, 0.000000001, 0.000000001,
        0.000000001, 0.000000001, 0.000000001, 0.000000001, 0.000000001,
        0.000000001, 0.000000001, 0.000000001, 0.000000001, 0.000673109,
        0.001415188, 0.001562988, 0.001710788, 0.001858588, 0.002006388,
        0.002191232, 0.002412832, 0.002634432, 0.002856032, 0.003077632,
        0.003342700, 0.003650900, 0.003959100, 0.004267300, 0.004575500,
        0.004933493, 0.005340893, 0.005748293, 0.006155693, 0.006563093,
        0.007026109, 0.007544309, 0.008062509, 0.008580709, 0.009098909,
        0.009678446, 0.010318846, 0.010959246, 0.011599646, 0.012240046,
        0.012947004, 0.013720004, 0.014493004, 0.015266004, 0.016039004,
        0.016883783, 0.017799783, 0.018715783, 0.019631783, 0.020547783,
        0.021540078, 0.022608078, 0.023676078, 0.024744078, 0.025812078,
        0.026960892, 0.028189892, 0.029418892, 0.030647892, 0.031876892,
        0.033190921, 0.034589321, 0.035987721, 0.037386121, 0.038784521,
        0.040271665, 0.041846865, 0.043422065, 0.044997265, 0.046572465,
        0.048240123, 0.049999523, 0.051758923, 0.053518323, 0.055277723,
        0.057132694, 0.059082494, 0.061032294, 0.062982094, 0.064931894,
        0.066980276, 0.069126476, 0.071272676, 0.073418876, 0.075565076,
        0.077812468, 0.080160268, 0.082508068, 0.084855868, 0.087203668,
        0.089655170, 0.092209570, 0.094763970, 0.097318370, 0.099872770,
        0.102532679, 0.105297279, 0.108061879, 0.110826479, 0.113591079,
        0.116463196, 0.119441996, 0.122420796, 0.125399596, 0.128378396,
        0.131466118, 0.134661918, 0.137857718, 0.141053518, 0.144249318,
        0.147555044, 0.150969844, 0.154384644, 0.157799444, 0.161214244,
        0.164740074, 0.168376074, 0.172012074, 0.175648074, 0.179284074,
        0.183031607, 0.186889807, 0.190748007, 0.194606207, 0.198464407,
        0.202434440, 0.206515440, 0.210596440, 0.214677440, 0.218758440,
        0.222951173, 0.227254773, 0.231558373, 0.235861973, 0.240165573,
        0.244580605, 0.249106205, 0.253631805, 0.258157405, 0.262683005,
        0.267319535, 0.272066135, 0.276812735, 0.281559335, 0.286305935,
        0.291162562, 0.296128362, 0.301094162, 0.306059962, 0.311025762,
        0.316100183, 0.321282383, 0.326464583, 0.331646783, 0.336828983,
        0.342118499, 0.347514499, 0.352910499, 0.358306499, 0.363702499,
        0.369204008, 0.374810208, 0.380416408, 0.386022608, 0.391628808,
        0.397338308, 0.403150308, 0.408962308, 0.414774308, 0.420586308,
        0.426499299, 0.432512499, 0.438525699, 0.444538899, 0.450552099,
        0.456663580, 0.462872580, 0.469081580, 0.475290580, 0.481499580,
        0.487803950, 0.494202950, 0.500601950, 0.507000950, 0.513399950,
        0.519890906, 0.526473106, 0.533055306, 0.539637506, 0.546219706,
        0.552890450, 0.559649050, 0.566407650, 0.573166250, 0.579924850,
        0.586767877, 0.593694677, 0.600621477, 0.607548277, 0.614475077,
        0.621482389, 0.628569589, 0.635656789, 0.642743989, 0.649831189,
        0.656994283, 0.664232683, 0.671471083, 0.678709483, 0.685947883,
        0.693257459, 0.700637659, 0.708017859, 0.715398059, 0.722778259,
        0.730224515, 0.737736315, 0.745248115, 0.752759915, 0.760271715,
        0.767844351, 0.775477351, 0.783110351, 0.790743351, 0.798376351,
        0.806064364, 0.813806964, 0.821549564, 0.829292164, 0.837034764,
        0.844826454, 0.852666854, 0.860507254, 0.868347654, 0.876188054,
        0.884071421, 0.891997421, 0.899923421, 0.907849421, 0.915775421,
        0.923737762, 0.931736162, 0.939734562, 0.947732962, 0.955731362,
        0.963759176, 0.971816176, 0.979873176, 0.987930176, 0.995987176 } },
} };

std::optional<uint8_t> intensity_component(std::string_view s, size_t channel)
{
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !(v >= 0.0 && v <= 1.0))
        return std::nullopt;
    auto const& starts = rgbi_level_starts[channel];
    return uint8_t(std::upper_bound(starts.begin(), starts.end(), v) - starts.begin());
}

// Three components separated by '/', each read by `component` with its channel.
template<typename Component>
std::optional<Rgb> slash_separated(std::string_view s, Component component)
{
    size_t a = s.find('/');
    size_t b = a == std::string_view::npos ? a : s.find('/', a + 1);
    if (b == std::string_view::npos)
        return std::nullopt;
    auto r = component(s.substr(0, a), 0);
    auto g = component(s.substr(a + 1, b - a - 1), 1);
    auto bl = component(s.substr(b + 1), 2);
    if (!r || !g || !bl)
        return std::nullopt;
    return Rgb { *r, *g, *bl };
}

std::optional<Rgb> parse_color_spec(std::string_view s)
{
    if (s.starts_with("rgbi:"))
        return slash_separated(s.substr(5), intensity_component);
    if (s.starts_with("rgb:"))
        return slash_separated(s.substr(4), [](std::string_view c, size_t) { return hex_component(c); });
    if (s.starts_with("#")) {
        s.remove_prefix(1);
        if (s.empty() || s.size() % 3 != 0 || s.size() > 12)
            return std::nullopt;
        size_t n = s.size() / 3;
        auto r = sharp_component(s.substr(0, n));
        auto g = sharp_component(s.substr(n, n));
        auto bl = sharp_component(s.substr(2 * n, n));
        if (!r || !g || !bl)
            return std::nullopt;
        return Rgb { *r, *g, *bl };
    }
    return std::nullopt;
}

std::optional<std::string> base64_decode(std::string_view in)
{
    std::string out;
    out.reserve(in.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char ch : in) {
        int v;
        if (ch >= 'A' && ch <= 'Z')
            v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            v = ch - '0' + 52;
        else if (ch == '+')
            v = 62;
        else if (ch == '/')
            v = 63;
        else if (ch == '=')
            break;
        else
            return std::nullopt;
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xff));
        }
    }
    return out;
}

std::string join_from(std::string_view const* params, size_t count, size_t first)
{
    std::string out;
    for (size_t i = first; i < count; ++i) {
        if (i > first)
            out.push_back(';');
        out.append(params[i]);
    }
    return out;
}

}

Term::Term(int lines, int columns, Config config, EventListener listener)
    : m_config(std::move(config))
    , m_listener(std::move(listener))
    , m_primary(std::max(lines, 1), std::max(columns, 1), m_config.max_scroll_history_lines)
    , m_alt(std::max(lines, 1), std::max(columns, 1), 0)
{
    m_scroll_bottom = screen_lines();
    m_tabs.assign(size_t(this->columns()), false);
    for (size_t i = 8; i < m_tabs.size(); i += 8)
        m_tabs[i] = true;
    m_line_damage.resize(size_t(screen_lines()));
    reset_damage();
    m_full_damage = true;
}

void Term::advance(std::string_view bytes)
{
    m_parser.advance(*this, bytes);
}

void Term::emit(Event event)
{
    if (m_listener)
        m_listener(std::move(event));
}

void Term::emit(EventKind kind)
{
    Event e;
    e.kind = kind;
    emit(std::move(e));
}

void Term::emit_title()
{
    Event e;
    e.kind = EventKind::Title;
    e.text = m_title;
    emit(std::move(e));
}

void Term::pty_write(std::string text)
{
    Event e;
    e.kind = EventKind::PtyWrite;
    e.text = std::move(text);
    emit(std::move(e));
}

void Term::set_max_scroll_history_lines(size_t lines)
{
    m_config.max_scroll_history_lines = lines;
    m_primary.set_max_history(lines);
    clamp_vi_cursor();
    m_full_damage = true;
}

// --- damage ---------------------------------------------------------------

void Term::damage_line(int line, int left, int right)
{
    if (m_full_damage || line < 0 || line >= int(m_line_damage.size()))
        return;
    LineDamage& d = m_line_damage[size_t(line)];
    d.left = std::min(d.left, left);
    d.right = std::max(d.right, right);
}

Damage Term::damage()
{
    Damage out;
    if (m_full_damage) {
        out.full = true;
        return out;
    }
    damage_line(m_last_cursor.line, m_last_cursor.column, m_last_cursor.column);
    RenderableCursor cur = renderable_cursor();
    if (cur.point.line >= 0)
        damage_line(cur.point.line, cur.point.column, cur.point.column);
    for (auto const& d : m_line_damage)
        if (d.left <= d.right)
            out.lines.push_back(d);
    return out;
}

void Term::reset_damage()
{
    m_full_damage = false;
    int cols = columns();
    for (int i = 0; i < int(m_line_damage.size()); ++i)
        m_line_damage[size_t(i)] = { i, cols, -1 };
    m_last_cursor = renderable_cursor().point;
}

// --- cursor ---------------------------------------------------------------

RenderableCursor Term::renderable_cursor() const
{
    if (is_vi_mode())
        return { m_vi_cursor, CursorShape::Block };
    RenderableCursor c;
    c.point = active().cursor.point;
    c.shape = (m_mode & mode::show_cursor) ? cursor_style().shape : CursorShape::Hidden;
    return c;
}

CursorStyle Term::cursor_style() const
{
    return m_cursor_style.value_or(m_config.default_cursor_style);
}

Cell Term::blank() const
{
    Cell b;
    b.bg = active().cursor.tmpl.bg;
    return b;
}

// --- printing -------------------------------------------------------------

void Term::fix_wide_at(Row& row, int column)
{
    // Overwriting half of a wide character blanks the other half.
    Cell& c = row[column];
    if (c.has(flags::wide_char_spacer) && column > 0) {
        Cell& left = row[column - 1];
        left.c = U' ';
        left.flags &= ~flags::wide_char;
    } else if (c.has(flags::wide_char) && column + 1 < row.size()) {
        Cell& right = row[column + 1];
        right.c = U' ';
        right.flags &= ~flags::wide_char_spacer;
    }
}

void Term::wrap_line()
{
    Cursor& cur = active().cursor;
    active()[cur.point.line][columns() - 1].flags |= flags::wrapline;
    linefeed();
    cur.point.column = 0;
    cur.input_needs_wrap = false;
}

void Term::print_ascii(std::string_view run)
{
    Cursor& cur = active().cursor;
    if ((m_mode & (mode::insert)) || !(m_mode & mode::line_wrap) || cur.charsets[cur.active_charset] != Charset::Ascii) {
        for (char ch : run)
            print(char32_t(uint8_t(ch)));
        return;
    }
    int cols = columns();
    Cell const& t = cur.tmpl;
    while (!run.empty()) {
        if (cur.input_needs_wrap)
            wrap_line();
        int col = cur.point.column;
        int n = std::min(int(run.size()), cols - col);
        Row& row = active()[cur.point.line];
        int occupied = row.occupied();
        if (col < occupied)
            fix_wide_at(row, col);
        if (col + n - 1 < occupied)
            fix_wide_at(row, col + n - 1);
        Cell v = t;
        v.extra = row.intern_extra(cur.extra);
        Cell* cells = row.span_for_overwrite(col, n);
        for (int i = 0; i < n; ++i) {
            v.c = char32_t(uint8_t(run[size_t(i)]));
            cells[i] = v;
        }
        damage_line(cur.point.line, col, col + n - 1);
        m_last_char = char32_t(uint8_t(run[size_t(n - 1)]));
        m_mark_cell = Point { cur.point.line, col + n - 1 };
        run.remove_prefix(size_t(n));
        if (col + n >= cols) {
            cur.point.column = cols - 1;
            cur.input_needs_wrap = true;
        } else {
            cur.point.column = col + n;
        }
    }
}

void Term::attach_zerowidth(char32_t c)
{
    Cursor const& cur = active().cursor;
    Point p = m_mark_cell.value_or(cur.point);
    Row& row = active()[p.line];
    // A cell that was never written, or erased to the end of its line, has
    // nothing for the mark to combine with: dropped, as xterm does.
    if (!m_mark_cell && p.column >= row.occupied())
        return;
    if (row[p.column].has(flags::wide_char_spacer) && p.column > 0)
        --p.column;
    auto const* old = row.extra(p.column);
    auto extra = old ? std::make_shared<CellExtra>(*old) : std::make_shared<CellExtra>();
    if (extra->zerowidth.size() >= max_zerowidth_per_cell)
        return;
    extra->zerowidth.push_back(c);
    row.set_extra(p.column, std::move(extra));
    damage_line(p.line, p.column, p.column);
}

void Term::print(char32_t c)
{
    Cursor& cur = active().cursor;
    if (cur.charsets[cur.active_charset] == Charset::SpecialGraphics)
        c = special_graphics(c);
    int width = char_width(c);
    if (width == 0) {
        attach_zerowidth(c);
        return;
    }
    int cols = columns();
    if (cur.input_needs_wrap && (m_mode & mode::line_wrap))
        wrap_line();
    if (width == 2 && cols < 2)
        width = 1;
    if (width == 2 && cur.point.column == cols - 1) {
        if (!(m_mode & mode::line_wrap))
            return;
        Row& row = active()[cur.point.line];
        fix_wide_at(row, cols - 1);
        row[cols - 1] = blank();
        row[cols - 1].flags = flags::leading_wide_char_spacer;
        row.touch(cols);
        wrap_line();
    }
    if (m_mode & mode::insert)
        insert_blank(width);

    Row& row = active()[cur.point.line];
    int col = cur.point.column;
    fix_wide_at(row, col);
    if (width == 2)
        fix_wide_at(row, col + 1);
    uint16_t slot = row.intern_extra(cur.extra);
    Cell& cell = row[col];
    cell = cur.tmpl;
    cell.c = c;
    cell.extra = slot;
    if (width == 2) {
        cell.flags |= flags::wide_char;
        Cell& spacer = row[col + 1];
        spacer = cur.tmpl;
        spacer.c = U' ';
        spacer.flags |= flags::wide_char_spacer;
        spacer.extra = slot;
    }
    row.touch(col + width);
    damage_line(cur.point.line, col, col + width - 1);
    m_last_char = c;
    m_mark_cell = Point { cur.point.line, col };
    if (col + width >= cols) {
        cur.point.column = cols - 1;
        cur.input_needs_wrap = true;
    } else {
        cur.point.column = col + width;
        cur.input_needs_wrap = false;
    }
}

void Term::repeat_last(int n)
{
    if (m_last_char == 0)
        return;
    char32_t c = m_last_char;
    // Past a screenful, whole rows of the same character only scroll by:
    // they are skipped, and the screen ends as the full repeat leaves it.
    int per_row = std::max(1, columns() / std::max(1, char_width(c)));
    int enough = (screen_lines() + 1) * per_row;
    if (n > enough)
        n = enough + (n - enough) % per_row;
    for (int i = 0; i < n; ++i)
        print(c);
}

// --- controls -------------------------------------------------------------

void Term::execute(uint8_t byte)
{
    Cursor& cur = active().cursor;
    if (byte != 0x07 && byte != 0x09 && byte != 0x0e && byte != 0x0f)
        m_mark_cell.reset();
    switch (byte) {
    case 0x07:
        emit(EventKind::Bell);
        break;
    case 0x08:
        backspace();
        break;
    case 0x09:
        move_forward_tabs(1);
        break;
    case 0x0a:
    case 0x0b:
    case 0x0c:
        linefeed();
        if (m_mode & mode::line_feed_new_line)
            carriage_return();
        break;
    case 0x0d:
        carriage_return();
        break;
    case 0x0e:
        cur.active_charset = 1;
        break;
    case 0x0f:
        cur.active_charset = 0;
        break;
    default:
        break;
    }
}

void Term::backspace() { move_back(1); }

void Term::move_back(int n)
{
    Cursor& cur = active().cursor;
    damage_cursor();
    bool reverse = (m_mode & (mode::reverse_wrap | mode::line_wrap)) == (mode::reverse_wrap | mode::line_wrap);
    if (!reverse) {
        cur.point.column = std::max(0, cur.point.column - n);
    } else {
        // Reverse wrap: back through the lines above, and from the top of the
        // scrolling region (or the screen) round to its bottom, as xterm does.
        // A pending wrap takes the first step.
        if (cur.input_needs_wrap)
            --n;
        bool inside = cur.point.line >= m_scroll_top && cur.point.line < m_scroll_bottom;
        int top = inside ? m_scroll_top : 0;
        int bottom = inside ? m_scroll_bottom : screen_lines();
        int cols = columns();
        int64_t span = int64_t(bottom - top) * cols;
        int64_t offset = int64_t(cur.point.line - top) * cols + cur.point.column - n;
        offset = ((offset % span) + span) % span;
        cur.point.line = top + int(offset / cols);
        cur.point.column = int(offset % cols);
    }
    cur.input_needs_wrap = false;
}

void Term::carriage_return()
{
    damage_cursor();
    active().cursor.point.column = 0;
    active().cursor.input_needs_wrap = false;
}

void Term::linefeed()
{
    Cursor& cur = active().cursor;
    cur.input_needs_wrap = false;
    if (cur.point.line == m_scroll_bottom - 1)
        scroll_up(1);
    else if (cur.point.line < screen_lines() - 1) {
        damage_cursor();
        ++cur.point.line;
    }
}

void Term::reverse_index()
{
    Cursor& cur = active().cursor;
    cur.input_needs_wrap = false;
    if (cur.point.line == m_scroll_top)
        scroll_down(1);
    else if (cur.point.line > 0) {
        damage_cursor();
        --cur.point.line;
    }
}

void Term::scroll_up(int n)
{
    bool keep = !m_on_alt;
    bool whole = m_scroll_top == 0 && m_scroll_bottom == screen_lines();
    active().scroll_up(m_scroll_top, m_scroll_bottom, n, blank(), keep);
    if (selection) {
        if (whole && keep)
            rotate_selection(n);
        else
            selection.reset();
    }
    if (is_vi_mode() && whole && keep) {
        m_vi_cursor.line = std::max(m_vi_cursor.line - n, topmost_line());
        clamp_vi_cursor();
    }
    m_full_damage = true;
}

void Term::scroll_down(int n)
{
    active().scroll_down(m_scroll_top, m_scroll_bottom, n, blank());
    selection.reset();
    m_full_damage = true;
}

void Term::rotate_selection(int n)
{
    if (selection && !selection->rotate(n, topmost_line()))
        selection.reset();
}

void Term::goto_line(int line)
{
    Cursor& cur = active().cursor;
    damage_cursor();
    int lo = 0;
    int hi = screen_lines() - 1;
    if (m_mode & mode::origin) {
        line += m_scroll_top;
        lo = m_scroll_top;
        hi = m_scroll_bottom - 1;
    }
    cur.point.line = std::clamp(line, lo, hi);
    cur.input_needs_wrap = false;
}

void Term::goto_column(int column)
{
    damage_cursor();
    active().cursor.point.column = std::clamp(column, 0, columns() - 1);
    active().cursor.input_needs_wrap = false;
}

void Term::goto_point(int line, int column)
{
    goto_line(line);
    active().cursor.point.column = std::clamp(column, 0, columns() - 1);
}

void Term::move_up(int n, bool cr)
{
    Cursor& cur = active().cursor;
    damage_cursor();
    int top = cur.point.line >= m_scroll_top ? m_scroll_top : 0;
    cur.point.line = std::max(cur.point.line - n, top);
    cur.input_needs_wrap = false;
    if (cr)
        cur.point.column = 0;
}

void Term::move_down(int n, bool cr)
{
    Cursor& cur = active().cursor;
    damage_cursor();
    int bottom = cur.point.line < m_scroll_bottom ? m_scroll_bottom - 1 : screen_lines() - 1;
    cur.point.line = std::min(cur.point.line + n, bottom);
    cur.input_needs_wrap = false;
    if (cr)
        cur.point.column = 0;
}

void Term::move_forward_tabs(int n)
{
    Cursor& cur = active().cursor;
    damage_cursor();
    int cols = columns();
    int col = cur.point.column;
    for (int i = 0; i < n && col < cols - 1; ++i) {
        ++col;
        while (col < cols - 1 && !m_tabs[size_t(col)])
            ++col;
    }
    cur.point.column = col;
    cur.input_needs_wrap = false;
}

void Term::move_backward_tabs(int n)
{
    Cursor& cur = active().cursor;
    damage_cursor();
    int col = cur.point.column;
    for (int i = 0; i < n && col > 0; ++i) {
        --col;
        while (col > 0 && !m_tabs[size_t(col)])
            --col;
    }
    cur.point.column = col;
    cur.input_needs_wrap = false;
}

void Term::clear_cells(int line, int from, int to)
{
    Row& row = active()[line];
    from = std::max(from, 0);
    to = std::min(to, row.size());
    if (from >= to)
        return;
    fix_wide_at(row, from);
    fix_wide_at(row, to - 1);
    Cell b = blank();
    if (b.bg == Color::named(NamedColor::Background) && to >= row.occupied()) {
        // Erased to the end: the cells read as never written again.
        row.forget_from(from);
        damage_line(line, from, to - 1);
        return;
    }
    for (int i = from; i < to; ++i)
        row[i] = b;
    if (!(b.bg == Color::named(NamedColor::Background)))
        row.touch(to);
    damage_line(line, from, to - 1);
}

void Term::unwrap(int line)
{
    // Through the const view: a row erased to its end stays never-written.
    Row& row = active()[line];
    if (std::as_const(row)[row.size() - 1].has(flags::wrapline))
        row[row.size() - 1].flags &= ~flags::wrapline;
}

void Term::insert_blank(int n)
{
    Cursor& cur = active().cursor;
    int cols = columns();
    int col = cur.point.column;
    n = std::min(n, cols - col);
    Row& row = active()[cur.point.line];
    Cell b = blank();
    if (row[col].has(flags::wide_char_spacer)) {
        fix_wide_at(row, col);
        row[col] = b;
    }
    for (int i = cols - 1; i >= col + n; --i)
        row[i] = std::move(row[i - n]);
    for (int i = col; i < col + n; ++i)
        row[i] = b;
    if (row[cols - 1].has(flags::wide_char))
        row[cols - 1] = b;
    row[cols - 1].flags &= ~flags::wrapline;
    row.touch(cols);
    damage_line(cur.point.line, col, cols - 1);
}

void Term::delete_chars(int n)
{
    Cursor& cur = active().cursor;
    int cols = columns();
    int col = cur.point.column;
    n = std::min(n, cols - col);
    Row& row = active()[cur.point.line];
    fix_wide_at(row, col);
    fix_wide_at(row, col + n - 1);
    for (int i = col; i + n < cols; ++i)
        row[i] = std::move(row[i + n]);
    Cell b = blank();
    for (int i = cols - n; i < cols; ++i)
        row[i] = b;
    row.touch(cols);
    cur.input_needs_wrap = false;
    damage_line(cur.point.line, col, cols - 1);
}

void Term::erase_chars(int n)
{
    Cursor& cur = active().cursor;
    clear_cells(cur.point.line, cur.point.column, cur.point.column + n);
    cur.input_needs_wrap = false;
}

void Term::insert_lines(int n)
{
    Cursor& cur = active().cursor;
    if (cur.point.line < m_scroll_top || cur.point.line >= m_scroll_bottom)
        return;
    active().scroll_down(cur.point.line, m_scroll_bottom, n, blank());
    cur.point.column = 0;
    cur.input_needs_wrap = false;
    selection.reset();
    m_full_damage = true;
}

void Term::delete_lines(int n)
{
    Cursor& cur = active().cursor;
    if (cur.point.line < m_scroll_top || cur.point.line >= m_scroll_bottom)
        return;
    active().scroll_up(cur.point.line, m_scroll_bottom, n, blank(), false);
    cur.point.column = 0;
    cur.input_needs_wrap = false;
    selection.reset();
    m_full_damage = true;
}

void Term::clear_line(int how)
{
    Cursor& cur = active().cursor;
    int cols = columns();
    switch (how) {
    case 0:
        clear_cells(cur.point.line, cur.point.column, cols);
        break;
    case 1:
        clear_cells(cur.point.line, 0, cur.point.column + 1);
        break;
    case 2:
        clear_cells(cur.point.line, 0, cols);
        break;
    default:
        return;
    }
    if (how != 1)
        unwrap(cur.point.line);
    cur.input_needs_wrap = false;
}

void Term::clear_screen(int how)
{
    Cursor& cur = active().cursor;
    int cols = columns();
    int lines = screen_lines();
    switch (how) {
    case 0:
        clear_cells(cur.point.line, cur.point.column, cols);
        unwrap(cur.point.line);
        for (int l = cur.point.line + 1; l < lines; ++l)
            clear_cells(l, 0, cols), unwrap(l);
        break;
    case 1:
        for (int l = 0; l < cur.point.line; ++l)
            clear_cells(l, 0, cols), unwrap(l);
        clear_cells(cur.point.line, 0, cur.point.column + 1);
        break;
    case 2: {
        if (!m_on_alt && m_config.max_scroll_history_lines > 0) {
            // The cleared screen stays readable in the scrollback.
            int last = -1;
            for (int l = lines - 1; l >= 0; --l)
                if (!active()[l].is_clear()) {
                    last = l;
                    break;
                }
            if (last >= 0) {
                Cell b;
                active().scroll_up(0, lines, last + 1, b, true);
                rotate_selection(last + 1);
            }
        }
        Cell b = blank();
        active().clear_screen(b);
        selection.reset();
        m_full_damage = true;
        break;
    }
    case 3:
        clear_history();
        break;
    default:
        return;
    }
    cur.input_needs_wrap = false;
}

void Term::clear_history()
{
    m_primary.clear_history();
    selection.reset();
    clamp_vi_cursor();
    m_full_damage = true;
}

void Term::clear_keep_cursor_line()
{
    Cursor& cur = active().cursor;
    if (cur.point.line > 0)
        std::swap(active()[0], active()[cur.point.line]);
    cur.point.line = 0;
    Cell b;
    for (int l = 1; l < screen_lines(); ++l)
        active()[l].reset(b);
    m_primary.clear_history();
    selection.reset();
    clamp_vi_cursor();
    m_full_damage = true;
}

void Term::set_scrolling_region(int top, int bottom)
{
    int lines = screen_lines();
    top = std::max(top, 1);
    bottom = bottom <= 0 ? lines : std::min(bottom, lines);
    if (top >= bottom)
        return;
    m_scroll_top = top - 1;
    m_scroll_bottom = bottom;
    goto_point(0, 0);
}

void Term::save_cursor()
{
    active().saved_cursor = active().cursor;
    active().saved_cursor.origin_mode = (m_mode & mode::origin) != 0;
}

void Term::restore_cursor()
{
    damage_cursor();
    Cursor saved = active().saved_cursor;
    saved.point.line = std::min(saved.point.line, screen_lines() - 1);
    saved.point.column = std::min(saved.point.column, columns() - 1);
    active().cursor = saved;
    if (saved.origin_mode)
        m_mode |= mode::origin;
    else
        m_mode &= ~mode::origin;
}

void Term::swap_alt(bool clear_alt, bool save_restore_cursor)
{
    bool to_alt = !m_on_alt;
    if (to_alt) {
        if (save_restore_cursor)
            save_cursor();
        m_alt.cursor = m_primary.cursor;
        m_on_alt = true;
        if (clear_alt) {
            Cell b = blank();
            m_alt.clear_screen(b);
        }
        m_mode |= mode::alt_screen;
    } else {
        m_primary.cursor = m_alt.cursor;
        m_on_alt = false;
        if (save_restore_cursor)
            restore_cursor();
        m_mode &= ~mode::alt_screen;
    }
    selection.reset();
    m_primary.set_display_offset(0);
    clamp_vi_cursor();
    m_full_damage = true;
}

namespace {

// DEC private modes that are one flag each.
constexpr std::pair<uint16_t, uint32_t> dec_mode_flags[] = {
    { 1, mode::app_cursor },
    { 6, mode::origin },
    { 7, mode::line_wrap },
    { 25, mode::show_cursor },
    { 66, mode::app_keypad },
    { 1000, mode::mouse_report_click },
    { 1002, mode::mouse_drag },
    { 1003, mode::mouse_motion },
    { 1004, mode::focus_in_out },
    { 1005, mode::utf8_mouse },
    { 1006, mode::sgr_mouse },
    { 1007, mode::alternate_scroll },
    { 2004, mode::bracketed_paste },
    { 47, mode::alt_screen },
    { 1047, mode::alt_screen },
    { 1049, mode::alt_screen },
    { 45, mode::reverse_wrap },
    { 67, mode::backarrow_bs },
    { 2026, mode::sync_output },
};

// Modes xterm knows that this terminal never sets: reported as
// permanently reset.
constexpr uint16_t dec_modes_never_set[] = {
    2, 3, 4, 5, 8, 9, 10, 18, 19, 30, 35, 38, 40, 41, 42, 44, 69, 80, 95,
    1001, 1010, 1011, 1015, 1016, 1034, 1035, 1036, 1037, 1039, 1040, 1041, 1042,
    1043, 1044, 1046, 1050, 1051, 1052, 1053, 1060, 1061, 2001, 2002, 2003, 2005, 2006,
};

uint32_t dec_mode_flag(uint16_t m)
{
    for (auto const& [number, flag] : dec_mode_flags)
        if (number == m)
            return flag;
    return 0;
}

}

void Term::set_dec_mode(uint16_t m, bool on)
{
    switch (m) {
    case 12: {
        CursorStyle style = cursor_style();
        style.blinking = on;
        m_cursor_style = style;
        emit(EventKind::CursorBlinkingChange);
        return;
    }
    case 1000:
    case 1002:
    case 1003:
        // One mouse mode at a time.
        m_mode &= ~mode::mouse_mode;
        if (on)
            m_mode |= dec_mode_flag(m);
        emit(EventKind::MouseCursorDirty);
        return;
    case 47:
        if (on != m_on_alt)
            swap_alt(false, false);
        return;
    case 1047:
        if (on != m_on_alt) {
            if (!on) {
                Cell b = blank();
                m_alt.clear_screen(b);
            }
            swap_alt(false, false);
        }
        return;
    case 1048:
        if (on)
            save_cursor();
        else
            restore_cursor();
        return;
    case 1049:
        if (on != m_on_alt)
            swap_alt(on, true);
        else if (!on)
            restore_cursor(); // as xterm does when already on the main screen
        return;
    default:
        break;
    }
    uint32_t flag = dec_mode_flag(m);
    // The view's hold on a synchronized frame counts from here, not from the
    // first paint after it.
    if (m == 2026 && on && !(m_mode & flag))
        m_sync_since = base::clock().now();
    if (m == 2026 && !on)
        m_sync_since.reset();
    if (on)
        m_mode |= flag;
    else
        m_mode &= ~flag;
    if (m == 6)
        goto_point(0, 0);
    if (m == 25)
        damage_cursor();
}

int Term::dec_mode_state(uint16_t m) const
{
    if (m == 12)
        return cursor_style().blinking ? 1 : 2;
    if (m == 1048)
        return 1;
    uint32_t flag = dec_mode_flag(m);
    if (flag)
        return (m_mode & flag) ? 1 : 2;
    if (std::find(std::begin(dec_modes_never_set), std::end(dec_modes_never_set), m) != std::end(dec_modes_never_set))
        return 4;
    return 0;
}

int Term::ansi_mode_state(uint16_t m) const
{
    switch (m) {
    case 4:
        return (m_mode & mode::insert) ? 1 : 2;
    case 20:
        return (m_mode & mode::line_feed_new_line) ? 1 : 2;
    case 2:
        return 4; // the keyboard is never locked
    case 12:
        return 3; // nothing is echoed locally
    // ECMA-48's other modes (guarded areas, control representation, editing
    // and transfer modes): known, and never set.
    case 1:
    case 3:
    case 5:
    case 7:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
        return 4;
    default:
        return 0;
    }
}

void Term::save_dec_modes(Params const& p)
{
    for (size_t i = 0; i < p.size(); ++i) {
        uint16_t m = p.get(i);
        int state = dec_mode_state(m);
        if (state != 1 && state != 2)
            continue;
        auto it = std::find_if(m_saved_dec_modes.begin(), m_saved_dec_modes.end(), [&](auto const& s) { return s.first == m; });
        if (it != m_saved_dec_modes.end())
            it->second = state == 1;
        else
            m_saved_dec_modes.emplace_back(m, state == 1);
    }
}

void Term::restore_dec_modes(Params const& p)
{
    for (size_t i = 0; i < p.size(); ++i) {
        uint16_t m = p.get(i);
        auto it = std::find_if(m_saved_dec_modes.begin(), m_saved_dec_modes.end(), [&](auto const& s) { return s.first == m; });
        if (it != m_saved_dec_modes.end() && m != 1048)
            set_dec_mode(m, it->second);
    }
}

void Term::set_ansi_mode(uint16_t m, bool on)
{
    uint32_t f = m == 4 ? mode::insert : m == 20 ? mode::line_feed_new_line : 0;
    if (on)
        m_mode |= f;
    else
        m_mode &= ~f;
}

void Term::reset_state()
{
    Config config = m_config;
    int lines = screen_lines();
    int cols = columns();
    m_primary = Grid(lines, cols, config.max_scroll_history_lines);
    m_alt = Grid(lines, cols, 0);
    m_on_alt = false;
    m_mode = mode::show_cursor | mode::line_wrap | mode::alternate_scroll;
    m_sync_since.reset();
    m_scroll_top = 0;
    m_scroll_bottom = lines;
    m_tabs.assign(size_t(cols), false);
    for (size_t i = 8; i < m_tabs.size(); i += 8)
        m_tabs[i] = true;
    m_colors = {};
    m_cursor_style.reset();
    m_title_stack.clear();
    m_saved_dec_modes.clear();
    m_dcs_request.reset();
    m_kitty_flags = {};
    m_kitty_stack = {};
    m_modify_other_keys = 0;
    if (!m_title.empty()) {
        m_title.clear();
        emit(EventKind::ResetTitle);
    }
    m_last_char = 0;
    m_mark_cell = Point {};
    selection.reset();
    m_vi_cursor = {};
    m_full_damage = true;
}

// --- SGR ------------------------------------------------------------------

namespace {

// Attributes that only set or clear flags.
struct SgrFlagOp {
    uint16_t code;
    uint16_t clear;
    uint16_t set;
};

constexpr SgrFlagOp sgr_flag_ops[] = {
    { 1, 0, flags::bold },
    { 2, 0, flags::dim },
    { 3, 0, flags::italic },
    { 5, 0, flags::blink },
    { 6, 0, flags::blink },
    { 7, 0, flags::inverse },
    { 8, 0, flags::hidden },
    { 9, 0, flags::strikeout },
    { 21, flags::all_underlines, flags::double_underline },
    { 22, flags::bold | flags::dim, 0 },
    { 23, flags::italic, 0 },
    { 24, flags::all_underlines, 0 },
    { 25, flags::blink, 0 },
    { 27, flags::inverse, 0 },
    { 28, flags::hidden, 0 },
    { 29, flags::strikeout, 0 },
};

// Components past 255 make the whole colour void, as in xterm.
std::optional<Color> indexed_color(uint16_t v)
{
    if (v > 255)
        return std::nullopt;
    return Color::indexed(uint8_t(v));
}

std::optional<Color> rgb_color(uint16_t r, uint16_t g, uint16_t b)
{
    if (r > 255 || g > 255 || b > 255)
        return std::nullopt;
    return Color::rgb({ uint8_t(r), uint8_t(g), uint8_t(b) });
}

// Reads an extended colour (38/48/58) starting at parameter i; advances i to
// the last parameter used.
std::optional<Color> extended_color(Params const& p, size_t& i)
{
    if (p.is_sub(i + 1)) {
        uint16_t sub[6] {};
        size_t n = 0;
        size_t j = i + 1;
        while (j < p.size() && p.is_sub(j)) {
            if (n < 6)
                sub[n++] = p.get(j);
            ++j;
        }
        i = j - 1;
        if (n >= 2 && sub[0] == 5)
            return indexed_color(sub[1]);
        if (sub[0] == 2) {
            if (n >= 5)
                return rgb_color(sub[2], sub[3], sub[4]);
            if (n == 4)
                return rgb_color(sub[1], sub[2], sub[3]);
        }
        return std::nullopt;
    }
    uint16_t kind = p.get(i + 1);
    if (kind == 5 && i + 2 < p.size()) {
        auto c = indexed_color(p.get(i + 2));
        i += 2;
        return c;
    }
    if (kind == 2 && i + 4 < p.size()) {
        auto c = rgb_color(p.get(i + 2), p.get(i + 3), p.get(i + 4));
        i += 4;
        return c;
    }
    i = p.size();
    return std::nullopt;
}

}

void Term::sgr(Params const& p)
{
    Cell& t = active().cursor.tmpl;
    // No parameters at all reads as a single 0.
    for (size_t i = 0; i < std::max<size_t>(p.size(), 1); ++i) {
        uint16_t v = p.get(i);
        switch (v) {
        case 0:
            t.fg = Color::named(NamedColor::Foreground);
            t.bg = Color::named(NamedColor::Background);
            t.flags = 0;
            break;
        case 4: {
            uint16_t kind = p.is_sub(i + 1) ? p.get(++i) : 1;
            t.flags &= ~flags::all_underlines;
            static constexpr uint16_t kinds[] = { 0, flags::underline, flags::double_underline, flags::undercurl, flags::dotted_underline, flags::dashed_underline };
            if (kind < 6)
                t.flags |= kinds[kind];
            while (p.is_sub(i + 1))
                ++i;
            break;
        }
        case 38:
            if (auto c = extended_color(p, i))
                t.fg = *c;
            break;
        case 39:
            t.fg = Color::named(NamedColor::Foreground);
            break;
        case 48:
            if (auto c = extended_color(p, i))
                t.bg = *c;
            break;
        case 49:
            t.bg = Color::named(NamedColor::Background);
            break;
        case 58:
            // Underline colours are not drawn; the parameters are skipped.
            (void)extended_color(p, i);
            break;
        default:
            if (auto op = std::find_if(std::begin(sgr_flag_ops), std::end(sgr_flag_ops), [&](SgrFlagOp const& o) { return o.code == v; }); op != std::end(sgr_flag_ops))
                t.flags = uint16_t((t.flags & ~op->clear) | op->set);
            else if (v >= 30 && v <= 37)
                t.fg = Color::named(NamedColor(v - 30));
            else if (v >= 40 && v <= 47)
                t.bg = Color::named(NamedColor(v - 40));
            else if (v >= 90 && v <= 97)
                t.fg = Color::named(NamedColor(v - 90 + 8));
            else if (v >= 100 && v <= 107)
                t.bg = Color::named(NamedColor(v - 100 + 8));
            // Sub-parameters of an unknown attribute are skipped with it.
            while (p.is_sub(i + 1))
                ++i;
            break;
        }
    }
}

// --- CSI ------------------------------------------------------------------

namespace {

// A VT220-class terminal with ANSI colour.
constexpr std::string_view primary_attributes = "\x1b[?62;22c";
// VT220 again, then the firmware version (the program's, as major × 10000 +
// minor × 100 + patch). Not xterm's 41: programs that see 41 assume xterm's
// left and right margins, which this terminal does not have.
constexpr std::string_view secondary_attributes = "\x1b[>1;" TARVEL_VERSION_NUMBER ";0c";

}

void Term::csi_dispatch(Params const& p, std::string_view inter, bool ignored, char action)
{
    if (ignored)
        return;
    // Colours and reports leave a combining mark to the last character;
    // whatever moves the cursor or edits the screen sends it to the cursor.
    bool report = action == 'n' || action == 'c' || (action == 'p' && !inter.empty() && inter.back() == '$')
        || (action == 'q' && inter == ">") || (action == 'u' && inter == "?");
    if (!(action == 'm' && inter.empty()) && !report)
        m_mark_cell.reset();
    if (inter.empty())
        csi_plain(p, action);
    else if (inter.size() == 1 && action == 'u' && std::string_view("?<=>").find(inter[0]) != std::string_view::npos)
        kitty_keyboard(p, inter[0]);
    else if (inter.size() == 1 && (inter[0] == '?' || inter[0] == '>'))
        csi_private(p, inter[0], action);
    else if (inter.back() == '$' && action == 'p' && inter.size() <= 2)
        report_mode(p.get(0), inter[0] == '?');
    else if (inter == "!" && action == 'p')
        soft_reset();
    else if (inter == " " && action == 'q')
        set_cursor_style(p.get(0));
}

void Term::csi_plain(Params const& p, char action)
{
    Cursor& cur = active().cursor;
    int n = p.count(0);
    switch (action) {
    case '@':
        insert_blank(n);
        break;
    case 'A':
        move_up(n, false);
        break;
    case 'B':
    case 'e':
        move_down(n, false);
        break;
    case 'C':
    case 'a':
        goto_column(cur.point.column + n);
        break;
    case 'D':
        move_back(n);
        break;
    case 'E':
        move_down(n, true);
        break;
    case 'F':
        move_up(n, true);
        break;
    case 'G':
    case '`':
        goto_column(n - 1);
        break;
    case 'H':
    case 'f':
        goto_point(n - 1, p.count(1) - 1);
        break;
    case 'I':
        move_forward_tabs(n);
        break;
    case 'J':
        clear_screen(p.get(0));
        break;
    case 'K':
        clear_line(p.get(0));
        break;
    case 'L':
        insert_lines(n);
        break;
    case 'M':
        delete_lines(n);
        break;
    case 'P':
        delete_chars(n);
        break;
    case 'S':
        scroll_up(n);
        break;
    case 'T':
        // Five parameters would be mouse highlight tracking, not a scroll.
        if (p.size() <= 1)
            scroll_down(n);
        break;
    case 'X':
        erase_chars(n);
        break;
    case 'Z':
        move_backward_tabs(n);
        break;
    case 'b':
        repeat_last(n);
        break;
    case 'c':
        if (p.get(0) == 0)
            pty_write(std::string(primary_attributes));
        break;
    case 'd':
        goto_line(n - 1);
        break;
    case 'g':
        if (p.get(0) == 0)
            m_tabs[size_t(cur.point.column)] = false;
        else if (p.get(0) == 3)
            std::fill(m_tabs.begin(), m_tabs.end(), false);
        break;
    case 'h':
    case 'l':
        for (size_t i = 0; i < p.size(); ++i)
            set_ansi_mode(p.get(i), action == 'h');
        break;
    case 'm':
        sgr(p);
        break;
    case 'n':
        if (p.get(0) == 5)
            pty_write("\x1b[0n");
        else if (p.get(0) == 6)
            report_cursor(false);
        break;
    case 'r':
        set_scrolling_region(p.get(0, 1), p.get(1, 0));
        break;
    case 's':
        save_cursor();
        break;
    case 'u':
        restore_cursor();
        break;
    case 't':
        window_op(p.get(0));
        break;
    default:
        break;
    }
}

void Term::csi_private(Params const& p, char lead, char action)
{
    if (lead == '>') {
        if (action == 'c' && p.get(0) == 0)
            pty_write(std::string(secondary_attributes));
        else if (action == 'q' && p.get(0) == 0)
            pty_write("\x1bP>|TarvelCode " TARVEL_VERSION "\x1b\\");
        else if (action == 'm' && (p.empty() || p.get(0) == 4)) {
            // CSI > 4 ; level m sets modifyOtherKeys; without a level it is reset.
            if (p.size() < 2)
                m_modify_other_keys = 0;
            else if (p.get(1) <= 2)
                m_modify_other_keys = uint8_t(p.get(1));
        }
        return;
    }
    switch (action) {
    case 'J':
        clear_screen(p.get(0));
        break;
    case 'K':
        clear_line(p.get(0));
        break;
    case 'h':
    case 'l':
        for (size_t i = 0; i < p.size(); ++i)
            set_dec_mode(p.get(i), action == 'h');
        break;
    case 'n':
        report_status(p.get(0), p.get(1));
        break;
    case 's':
        save_dec_modes(p);
        break;
    case 'r':
        restore_dec_modes(p);
        break;
    default:
        break;
    }
}

void Term::report_status(uint16_t what, uint16_t id)
{
    switch (what) {
    case 62:
        pty_write("\x1b[0000*{"); // no macro space
        break;
    case 63:
        pty_write(fmt::format("\x1bP{}!~0000\x1b\\", id)); // the checksum of no macros
        break;
    case 75:
        pty_write("\x1b[?70n"); // no communication errors
        break;
    case 85:
        pty_write("\x1b[?83n"); // one session only
        break;
    case 6:
        report_cursor(true);
        break;
    case 15:
        pty_write("\x1b[?13n"); // no printer
        break;
    case 25:
        pty_write("\x1b[?20n"); // user-defined keys unlocked
        break;
    case 26:
        pty_write("\x1b[?27;1n"); // North American keyboard, in the VT220 form DA names
        break;
    case 53:
    case 55:
        pty_write("\x1b[?53n"); // no locator
        break;
    case 56:
        pty_write("\x1b[?57;0n");
        break;
    default:
        break;
    }
}

void Term::report_cursor(bool dec)
{
    Cursor const& cur = active().cursor;
    int line = cur.point.line - ((m_mode & mode::origin) ? m_scroll_top : 0);
    if (dec)
        pty_write(fmt::format("\x1b[?{};{};1R", line + 1, cur.point.column + 1));
    else
        pty_write(fmt::format("\x1b[{};{}R", line + 1, cur.point.column + 1));
}

void Term::report_mode(uint16_t m, bool dec)
{
    int state = dec ? dec_mode_state(m) : ansi_mode_state(m);
    pty_write(fmt::format("\x1b[{}{};{}$y", dec ? "?" : "", m, state));
}

void Term::kitty_keyboard(Params const& p, char lead)
{
    size_t screen = m_on_alt ? 1 : 0;
    uint8_t& flags = m_kitty_flags[screen];
    auto& stack = m_kitty_stack[screen];
    switch (lead) {
    case '?':
        pty_write(fmt::format("\x1b[?{}u", flags));
        break;
    case '>':
        // A full stack forgets its oldest entry.
        if (stack.size() >= max_kitty_keyboard_stack)
            stack.erase(stack.begin());
        stack.push_back(flags);
        flags = uint8_t(p.get(0) & terminal::kitty_flag::all);
        break;
    case '<':
        for (int n = p.count(0); n > 0; --n) {
            if (stack.empty()) {
                flags = 0;
                break;
            }
            flags = stack.back();
            stack.pop_back();
        }
        break;
    case '=': {
        uint8_t value = uint8_t(p.get(0) & terminal::kitty_flag::all);
        switch (p.get(1, 1)) {
        case 1:
            flags = value;
            break;
        case 2:
            flags |= value;
            break;
        case 3:
            flags &= uint8_t(~value);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

void Term::soft_reset()
{
    // Modes and attributes, not the screen.
    Cursor& cur = active().cursor;
    m_mode &= ~(mode::origin | mode::insert | mode::app_cursor | mode::app_keypad | mode::reverse_wrap);
    m_mode |= mode::show_cursor | mode::line_wrap;
    m_scroll_top = 0;
    m_scroll_bottom = screen_lines();
    cur.tmpl = Cell();
    cur.extra.reset();
    cur.charsets[0] = cur.charsets[1] = cur.charsets[2] = cur.charsets[3] = Charset::Ascii;
    cur.active_charset = 0;
    active().saved_cursor = Cursor();
}

void Term::set_cursor_style(uint16_t s)
{
    CursorStyle old = cursor_style();
    if (s == 0) {
        m_cursor_style.reset();
    } else {
        CursorStyle style;
        style.blinking = s % 2 == 1;
        style.shape = s <= 2 ? CursorShape::Block : s <= 4 ? CursorShape::Underline : s <= 6 ? CursorShape::Beam : old.shape;
        m_cursor_style = style;
    }
    if (cursor_style().blinking != old.blinking)
        emit(EventKind::CursorBlinkingChange);
    damage_cursor();
}

void Term::window_op(uint16_t op)
{
    switch (op) {
    case 14: {
        Event e;
        e.kind = EventKind::TextAreaSizeRequest;
        e.size_reply = [](WindowSize s) {
            return fmt::format("\x1b[4;{};{}t", uint32_t(s.lines) * s.cell_height, uint32_t(s.columns) * s.cell_width);
        };
        emit(std::move(e));
        break;
    }
    case 18:
        pty_write(fmt::format("\x1b[8;{};{}t", screen_lines(), columns()));
        break;
    case 22:
        if (m_title_stack.size() >= max_title_stack)
            m_title_stack.erase(m_title_stack.begin());
        m_title_stack.push_back(m_title);
        break;
    case 23:
        if (!m_title_stack.empty()) {
            m_title = std::move(m_title_stack.back());
            m_title_stack.pop_back();
            emit_title();
        }
        break;
    default:
        break;
    }
}

// --- ESC ------------------------------------------------------------------

void Term::esc_dispatch(std::string_view inter, bool ignored, uint8_t byte)
{
    if (ignored)
        return;
    m_mark_cell.reset();
    Cursor& cur = active().cursor;
    if (inter.empty()) {
        switch (byte) {
        case '7':
            save_cursor();
            break;
        case '8':
            restore_cursor();
            break;
        case 'D':
            linefeed();
            break;
        case 'E':
            linefeed();
            carriage_return();
            break;
        case 'H':
            m_tabs[size_t(cur.point.column)] = true;
            break;
        case 'M':
            reverse_index();
            break;
        case 'c':
            reset_state();
            break;
        case '=':
            m_mode |= mode::app_keypad;
            break;
        case '>':
            m_mode &= ~mode::app_keypad;
            break;
        case 'Z':
            pty_write(std::string(primary_attributes));
            break;
        default:
            break;
        }
        return;
    }
    char i0 = inter[0];
    if (inter.size() == 1 && (i0 == '(' || i0 == ')' || i0 == '*' || i0 == '+')) {
        size_t slot = i0 == '(' ? 0 : i0 == ')' ? 1 : i0 == '*' ? 2 : 3;
        if (byte == '0')
            cur.charsets[slot] = Charset::SpecialGraphics;
        else if (byte == 'B')
            cur.charsets[slot] = Charset::Ascii;
        return;
    }
    if (inter.size() == 1 && i0 == '#' && byte == '8') {
        // Screen alignment test: the whole screen filled with E.
        for (int l = 0; l < screen_lines(); ++l) {
            Row& row = active()[l];
            for (int c = 0; c < columns(); ++c) {
                row[c] = Cell();
                row[c].c = U'E';
            }
            row.touch(columns());
        }
        m_scroll_top = 0;
        m_scroll_bottom = screen_lines();
        m_mode &= ~mode::origin;
        goto_point(0, 0);
        m_full_damage = true;
    }
}

// --- OSC ------------------------------------------------------------------

void Term::set_hyperlink(std::string_view params, std::string_view uri)
{
    Cursor& cur = active().cursor;
    if (uri.empty()) {
        cur.extra.reset();
        return;
    }
    if (uri.size() > max_hyperlink_uri_bytes || params.size() > max_hyperlink_uri_bytes) {
        // Dropped rather than cut: a shortened address would lead elsewhere.
        cur.extra.reset();
        return;
    }
    Hyperlink link;
    link.uri = std::string(uri);
    size_t pos = 0;
    while (pos <= params.size()) {
        size_t colon = params.find(':', pos);
        std::string_view kv = params.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
        if (kv.starts_with("id="))
            link.id = std::string(kv.substr(3));
        if (colon == std::string_view::npos)
            break;
        pos = colon + 1;
    }
    // Links without an id get one of their own, so two neighbouring links
    // never read as one.
    if (link.id.empty())
        link.id = fmt::format("_{}", ++m_hyperlink_serial);
    auto extra = std::make_shared<CellExtra>();
    extra->hyperlink = std::make_shared<Hyperlink const>(std::move(link));
    cur.extra = std::move(extra);
}

void Term::osc_color(size_t index, std::string_view spec, std::string const& prefix, char const* terminator)
{
    if (spec != "?") {
        if (auto rgb = parse_color_spec(spec)) {
            m_colors[index] = *rgb;
            m_full_damage = true;
        }
        return;
    }
    auto reply = [prefix, term = std::string(terminator)](Rgb c) {
        return fmt::format("\x1b]{};rgb:{:02x}{:02x}/{:02x}{:02x}/{:02x}{:02x}{}", prefix, c.r, c.r, c.g, c.g, c.b, c.b, term);
    };
    // A colour the application set is answered here, in order with the
    // output around it; the program only knows its theme's colours.
    if (m_colors[index]) {
        pty_write(reply(*m_colors[index]));
        return;
    }
    Event e;
    e.kind = EventKind::ColorRequest;
    e.color_index = index;
    e.color_reply = std::move(reply);
    emit(std::move(e));
}

// --- DCS ------------------------------------------------------------------

void Term::dcs_hook(Params const&, std::string_view inter, bool ignored, char action)
{
    m_dcs_request.reset();
    if (!ignored && inter == "$" && action == 'q')
        m_dcs_request.emplace();
}

void Term::dcs_put(uint8_t byte)
{
    // Requests are a few bytes; anything longer is not one we know.
    if (m_dcs_request && m_dcs_request->size() < 8)
        m_dcs_request->push_back(char(byte));
}

void Term::dcs_unhook()
{
    if (auto request = std::exchange(m_dcs_request, std::nullopt))
        report_setting(*request);
}

namespace {

void append_color(std::string& out, Color c, bool fg)
{
    int base = fg ? 30 : 40;
    auto palette = [&](unsigned i) {
        if (i < 8)
            out += fmt::format(";{}", base + int(i));
        else if (i < 16)
            out += fmt::format(";{}", base + 60 + int(i) - 8);
        else
            out += fmt::format(";{}:5:{}", base + 8, i);
    };
    switch (c.kind()) {
    case Color::Kind::Named:
        if (unsigned(c.as_named()) < 16)
            palette(unsigned(c.as_named()));
        break;
    case Color::Kind::Indexed:
        palette(c.index());
        break;
    case Color::Kind::Rgb:
        out += fmt::format(";{}:2::{}:{}:{}", base + 8, c.as_rgb().r, c.as_rgb().g, c.as_rgb().b);
        break;
    }
}

}

std::string Term::sgr_report() const
{
    Cell const& t = active().cursor.tmpl;
    // In xterm's order.
    constexpr std::pair<uint16_t, char const*> attributes[] = {
        { flags::bold, ";1" },
        { flags::underline, ";4" },
        { flags::undercurl, ";4:3" },
        { flags::dotted_underline, ";4:4" },
        { flags::dashed_underline, ";4:5" },
        { flags::blink, ";5" },
        { flags::inverse, ";7" },
        { flags::hidden, ";8" },
        { flags::dim, ";2" },
        { flags::italic, ";3" },
        { flags::strikeout, ";9" },
        { flags::double_underline, ";21" },
    };
    std::string out = "0";
    for (auto const& [flag, text] : attributes)
        if (t.has(flag))
            out += text;
    append_color(out, t.fg, true);
    append_color(out, t.bg, false);
    return out;
}

void Term::report_setting(std::string_view request)
{
    std::string value;
    if (request == "m") {
        value = sgr_report() + "m";
    } else if (request == "r") {
        value = fmt::format("{};{}r", m_scroll_top + 1, m_scroll_bottom);
    } else if (request == " q") {
        CursorStyle style = cursor_style();
        int shape = style.shape == CursorShape::Underline ? 3 : style.shape == CursorShape::Beam ? 5 : 1;
        value = fmt::format("{} q", shape + (style.blinking ? 0 : 1));
    } else if (request == "\"p") {
        value = "62;1\"p";
    } else {
        pty_write("\x1bP0$r\x1b\\");
        return;
    }
    pty_write("\x1bP1$r" + value + "\x1b\\");
}

void Term::osc_dispatch(std::string_view const* params, size_t count, bool bell)
{
    if (count == 0)
        return;
    std::string_view cmd = params[0];
    char const* terminator = bell ? "\a" : "\x1b\\";

    if (cmd == "0" || cmd == "2") {
        std::string title = join_from(params, count, 1);
        if (title.size() > max_title_bytes) {
            size_t cut = max_title_bytes;
            while (cut > 0 && (uint8_t(title[cut]) & 0xc0) == 0x80)
                --cut;
            title.resize(cut);
        }
        m_title = base::utf8_lossy(title);
        emit_title();
        return;
    }
    if (cmd == "4") {
        for (size_t i = 1; i + 1 < count; i += 2) {
            uint32_t index = 0;
            auto r = std::from_chars(params[i].data(), params[i].data() + params[i].size(), index);
            if (r.ec != std::errc() || r.ptr != params[i].data() + params[i].size() || index > 255)
                return;
            osc_color(index, params[i + 1], fmt::format("4;{}", index), terminator);
        }
        return;
    }
    if (cmd == "10" || cmd == "11" || cmd == "12") {
        // Each further value goes to the next of foreground, background, cursor.
        size_t first = cmd == "10" ? 0 : cmd == "11" ? 1 : 2;
        for (size_t i = 1; i < count && first + i - 1 < 3; ++i) {
            size_t which = first + i - 1;
            osc_color(256 + which, params[i], std::to_string(10 + which), terminator);
        }
        return;
    }
    if (cmd == "104") {
        if (count == 1 || (count == 2 && params[1].empty())) {
            for (size_t i = 0; i < 256; ++i)
                m_colors[i].reset();
        } else {
            for (size_t i = 1; i < count; ++i) {
                uint32_t index = 0;
                auto r = std::from_chars(params[i].data(), params[i].data() + params[i].size(), index);
                if (r.ec == std::errc() && index < 256)
                    m_colors[index].reset();
            }
        }
        m_full_damage = true;
        return;
    }
    if (cmd == "110" || cmd == "111" || cmd == "112") {
        m_colors[cmd == "110" ? 256 : cmd == "111" ? 257 : 258].reset();
        m_full_damage = true;
        return;
    }
    if (cmd == "8") {
        if (count < 2)
            return;
        set_hyperlink(params[1], count >= 3 ? std::string_view(join_from(params, count, 2)) : std::string_view());
        return;
    }
    if (cmd == "52") {
        if (count < 3)
            return;
        std::string_view which = params[1];
        std::string_view data = params[2];
        // Reading the user's clipboard is refused: a program in the terminal
        // must not see what the user copied elsewhere.
        if (data == "?")
            return;
        auto decoded = base64_decode(data);
        if (!decoded)
            return;
        Event e;
        e.kind = EventKind::ClipboardStore;
        e.clipboard = which.find_first_of("ps") != std::string_view::npos && which.find('c') == std::string_view::npos ? ClipboardKind::Selection : ClipboardKind::Clipboard;
        e.text = base::utf8_lossy(*decoded);
        emit(std::move(e));
        return;
    }
}

// --- resize and scrolling -------------------------------------------------

void Term::resize(int lines, int columns)
{
    lines = std::max(lines, 1);
    columns = std::max(columns, 1);
    if (lines == screen_lines() && columns == this->columns())
        return;
    m_mark_cell.reset();
    m_primary.resize(true, lines, columns);
    m_alt.resize(false, lines, columns);
    m_scroll_top = 0;
    m_scroll_bottom = lines;
    size_t old = m_tabs.size();
    m_tabs.resize(size_t(columns), false);
    for (size_t i = old; i < m_tabs.size(); ++i)
        m_tabs[i] = i % 8 == 0 && i > 0;
    m_line_damage.resize(size_t(lines));
    selection.reset();
    clamp_vi_cursor();
    m_full_damage = true;
}

void Term::scroll_display(Scroll s)
{
    int old = display_offset();
    int history = history_size();
    int lines = screen_lines();
    int next = old;
    switch (s.kind) {
    case Scroll::Kind::Delta:
        next = std::clamp(old + s.delta, 0, history);
        break;
    case Scroll::Kind::PageUp:
        next = std::min(old + lines, history);
        break;
    case Scroll::Kind::PageDown:
        next = std::max(old - lines, 0);
        break;
    case Scroll::Kind::Top:
        next = history;
        break;
    case Scroll::Kind::Bottom:
        next = 0;
        break;
    }
    active().set_display_offset(next);
    clamp_vi_cursor();
    if (display_offset() != old)
        m_full_damage = true;
}

// --- text -----------------------------------------------------------------

std::string Term::line_text(int line, int from, int to, bool trim_end) const
{
    Row const& row = active()[line];
    std::string out;
    to = std::min(to, columns() - 1);
    int end = to;
    if (trim_end) {
        int occ = std::min(row.occupied(), columns());
        end = std::min(to, occ - 1);
        while (end >= from && row[end].c == U' ' && row[end].extra == 0)
            --end;
    }
    for (int c = from; c <= end; ++c) {
        Cell const& cell = row[c];
        if (cell.has(flags::wide_char_spacer) || cell.has(flags::leading_wide_char_spacer))
            continue;
        base::utf8_append(out, cell.c);
        for (char32_t z : row.zerowidth(c))
            base::utf8_append(out, z);
    }
    return out;
}

std::string Term::bounds_to_string(Point start, Point end, bool block) const
{
    std::string out;
    start.line = std::max(start.line, topmost_line());
    end.line = std::min(end.line, bottommost_line());
    int last_col = columns() - 1;
    for (int line = start.line; line <= end.line; ++line) {
        int from = block || line == start.line ? start.column : 0;
        int to = block || line == end.line ? end.column : last_col;
        bool wrapped = active()[line].is_wrapped() && !block;
        bool reaches_end = to >= last_col;
        out += line_text(line, from, to, !(wrapped && reaches_end));
        if (line != end.line && (block || !(wrapped && reaches_end)))
            out.push_back('\n');
    }
    return out;
}

std::optional<std::string> Term::selection_to_string() const
{
    if (!selection)
        return std::nullopt;
    auto range = selection->to_range(*this);
    if (!range)
        return std::nullopt;
    std::string text = bounds_to_string(range->start, range->end, range->is_block);
    if (selection->type() == SelectionType::Lines && !text.empty() && !active()[range->end.line].is_wrapped())
        text.push_back('\n');
    return text;
}

namespace {

bool is_separator(Config const& config, Cell const& cell)
{
    return config.semantic_escape_chars.find(cell.c) != std::u32string::npos;
}

}

Point Term::semantic_search_left(Point p) const
{
    p.line = std::clamp(p.line, topmost_line(), bottommost_line());
    p.column = std::clamp(p.column, 0, columns() - 1);
    if (grid().cell(p).has(flags::wide_char_spacer) && p.column > 0)
        --p.column;
    if (is_separator(m_config, grid().cell(p)))
        return p;
    while (true) {
        Point prev = p;
        if (prev.column > 0) {
            --prev.column;
        } else {
            if (prev.line <= topmost_line() || !active()[prev.line - 1].is_wrapped())
                break;
            --prev.line;
            prev.column = columns() - 1;
        }
        Cell const& c = grid().cell(prev);
        if (c.has(flags::wide_char_spacer) || c.has(flags::leading_wide_char_spacer)) {
            p = prev;
            continue;
        }
        if (is_separator(m_config, c))
            break;
        p = prev;
    }
    if (grid().cell(p).has(flags::wide_char_spacer) || grid().cell(p).has(flags::leading_wide_char_spacer)) {
        // Step back onto a real character.
        if (p.column + 1 < columns())
            ++p.column;
        else if (p.line < bottommost_line())
            p = { p.line + 1, 0 };
    }
    return p;
}

Point Term::semantic_search_right(Point p) const
{
    p.line = std::clamp(p.line, topmost_line(), bottommost_line());
    p.column = std::clamp(p.column, 0, columns() - 1);
    if (is_separator(m_config, grid().cell(p)))
        return p;
    while (true) {
        Point next = p;
        if (next.column + 1 < columns()) {
            ++next.column;
        } else {
            if (next.line >= bottommost_line() || !active()[next.line].is_wrapped())
                break;
            ++next.line;
            next.column = 0;
        }
        Cell const& c = grid().cell(next);
        if (c.has(flags::wide_char_spacer) || c.has(flags::leading_wide_char_spacer)) {
            p = next;
            continue;
        }
        if (is_separator(m_config, c))
            break;
        p = next;
    }
    return p;
}

Point Term::line_search_left(Point p) const
{
    int line = std::clamp(p.line, topmost_line(), bottommost_line());
    while (line > topmost_line() && active()[line - 1].is_wrapped())
        --line;
    return { line, 0 };
}

Point Term::line_search_right(Point p) const
{
    int line = std::clamp(p.line, topmost_line(), bottommost_line());
    while (line < bottommost_line() && active()[line].is_wrapped())
        ++line;
    return { line, columns() - 1 };
}

// --- vi mode --------------------------------------------------------------

void Term::toggle_vi_mode()
{
    m_mode ^= mode::vi;
    if (is_vi_mode()) {
        Point c = active().cursor.point;
        int offset = display_offset();
        m_vi_cursor = c.line + offset < screen_lines() ? c : Point { -offset, 0 };
    }
    m_full_damage = true;
}

void Term::set_vi_cursor(Point p)
{
    m_vi_cursor.line = std::clamp(p.line, topmost_line(), bottommost_line());
    m_vi_cursor.column = std::clamp(p.column, 0, columns() - 1);
    // Keep it on screen.
    int offset = display_offset();
    if (m_vi_cursor.line < -offset)
        scroll_display(Scroll::lines(-offset - m_vi_cursor.line));
    else if (m_vi_cursor.line > screen_lines() - 1 - offset)
        scroll_display(Scroll::lines(-(m_vi_cursor.line - (screen_lines() - 1 - offset))));
    m_full_damage = true;
}

void Term::clamp_vi_cursor()
{
    int offset = display_offset();
    m_vi_cursor.line = std::clamp(m_vi_cursor.line, -offset, screen_lines() - 1 - offset);
    m_vi_cursor.column = std::clamp(m_vi_cursor.column, 0, columns() - 1);
}

void Term::vi_motion(ViMotion motion)
{
    if (!is_vi_mode())
        return;
    clamp_vi_cursor();
    Point p = m_vi_cursor;
    int offset = display_offset();
    auto step = [&](Point q, bool right) -> std::optional<Point> {
        if (right) {
            if (q.column + 1 < columns())
                return Point { q.line, q.column + 1 };
            if (q.line < bottommost_line())
                return Point { q.line + 1, 0 };
        } else {
            if (q.column > 0)
                return Point { q.line, q.column - 1 };
            if (q.line > topmost_line())
                return Point { q.line - 1, columns() - 1 };
        }
        return std::nullopt;
    };
    auto is_blank = [&](Point q) { return grid().cell(q).c == U' '; };
    auto is_sep = [&](Point q) { return is_blank(q) || is_separator(m_config, grid().cell(q)); };
    // Moves while the cells are (or are not) separators.
    auto skip = [&](Point q, bool separators, bool right) {
        while (is_sep(q) == separators) {
            auto n = step(q, right);
            if (!n)
                break;
            q = *n;
        }
        return q;
    };
    switch (motion) {
    case ViMotion::Up:
        p.line = std::max(p.line - 1, topmost_line());
        break;
    case ViMotion::Down:
        p.line = std::min(p.line + 1, bottommost_line());
        break;
    case ViMotion::Left:
        p.column = std::max(p.column - 1, 0);
        break;
    case ViMotion::Right:
        p.column = std::min(p.column + 1, columns() - 1);
        break;
    case ViMotion::First:
        p.column = 0;
        break;
    case ViMotion::Last:
        p.column = columns() - 1;
        break;
    case ViMotion::FirstOccupied: {
        p.column = 0;
        while (p.column + 1 < columns() && is_blank(p))
            ++p.column;
        break;
    }
    case ViMotion::High:
        p = { -offset, 0 };
        break;
    case ViMotion::Middle:
        p = { -offset + (screen_lines() - 1) / 2, 0 };
        break;
    case ViMotion::Low:
        p = { -offset + screen_lines() - 1, 0 };
        break;
    case ViMotion::SemanticRight:
        // Past the rest of this word, then past the separators.
        p = skip(skip(p, false, true), true, true);
        break;
    case ViMotion::SemanticRightEnd: {
        Point q = step(p, true).value_or(p);
        p = semantic_search_right(skip(q, true, true));
        break;
    }
    case ViMotion::SemanticLeft: {
        Point q = skip(step(p, false).value_or(p), true, false);
        p = is_sep(q) ? q : semantic_search_left(q);
        break;
    }
    }
    set_vi_cursor(p);
}

}
