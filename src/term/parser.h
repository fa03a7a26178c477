#pragma once
// The byte-level escape-sequence parser: a DEC/ANSI state machine with UTF-8
// decoding that knows nothing of grids. It hands what it recognises to a
// Performer and allocates nothing per byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace term {

// CSI parameters with their colon-separated sub-parameters (SGR 38:2::r:g:b).
class Params {
public:
    static constexpr size_t max_values = 32;

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The i-th parameter, or `fallback` when missing or zero-length.
    uint16_t get(size_t i, uint16_t fallback = 0) const
    {
        return i < m_count && m_present[i] ? m_values[i] : fallback;
    }
    // 0 and missing both mean the default for cursor movement counts.
    uint16_t count(size_t i) const
    {
        uint16_t v = get(i, 1);
        return v == 0 ? 1 : v;
    }
    // True when value i was introduced by ':' (a sub-parameter of the one before).
    bool is_sub(size_t i) const { return i < m_count && m_sub[i]; }
    uint16_t raw(size_t i) const { return m_values[i]; }

    void clear()
    {
        m_count = 0;
        m_values[0] = 0;
        m_present[0] = false;
        m_sub[0] = false;
    }

private:
    friend class Parser;
    uint16_t m_values[max_values] {};
    bool m_present[max_values] {};
    bool m_sub[max_values] {};
    size_t m_count { 0 };
};

// What the parser calls. Every method has an empty default so that a fuzz
// target or a test can override only what it needs.
class Performer {
public:
    virtual ~Performer() = default;
    // A run of printable ASCII (0x20..0x7e) in the ground state.
    virtual void print_ascii(std::string_view) { }
    // One decoded character that is not plain ASCII.
    virtual void print(char32_t) { }
    // A C0 control (and DEL is ignored before it gets here).
    virtual void execute(uint8_t) { }
    virtual void csi_dispatch(Params const&, std::string_view /*intermediates*/, bool /*ignored*/, char) { }
    virtual void esc_dispatch(std::string_view /*intermediates*/, bool /*ignored*/, uint8_t) { }
    // OSC payload split at ';' (at most max_osc_params pieces; the last keeps the rest).
    virtual void osc_dispatch(std::string_view const* /*params*/, size_t /*count*/, bool /*bell_terminated*/) { }
    virtual void dcs_hook(Params const&, std::string_view, bool, char) { }
    virtual void dcs_put(uint8_t) { }
    virtual void dcs_unhook() { }
};

class Parser {
public:
    static constexpr size_t max_intermediates = 2;
    static constexpr size_t max_osc_params = 16;
    // OSC strings longer than this are dropped (clipboard stores fit comfortably).
    static constexpr size_t max_osc_bytes = 4 << 20;

    void advance(Performer& performer, std::string_view bytes);

private:
    enum class State : uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        SosPmApcString,
    };

    void byte(Performer& performer, uint8_t b);
    void sequence_byte(Performer& performer, uint8_t b, bool dcs);
    void esc_final(Performer& performer, uint8_t b);
    void utf8_byte(Performer& performer, uint8_t b);
    void reset_sequence();
    void collect(uint8_t b);
    void param_byte(uint8_t b);
    void finish_params();
    void osc_end(Performer& performer, bool bell);
    void anywhere(Performer& performer, uint8_t b, bool& handled);

    State m_state { State::Ground };
    Params m_params;
    bool m_param_started { false };
    char m_intermediates[max_intermediates] {};
    size_t m_intermediate_count { 0 };
    bool m_ignoring { false };

    std::string m_osc;
    bool m_osc_overflow { false };

    // UTF-8 decoder state for the ground state.
    char32_t m_code { 0 };
    uint8_t m_need { 0 };
    uint8_t m_lower { 0x80 };
    uint8_t m_upper { 0xbf };
};

}
