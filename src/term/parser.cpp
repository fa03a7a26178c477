#include "term/parser.h"

namespace term {

namespace {

bool is_c0(uint8_t b) { return b < 0x20; }

}

void Parser::reset_sequence()
{
    m_params.clear();
    m_param_started = false;
    m_intermediate_count = 0;
    m_ignoring = false;
}

void Parser::collect(uint8_t b)
{
    if (m_intermediate_count == max_intermediates) {
        m_ignoring = true;
        return;
    }
    m_intermediates[m_intermediate_count++] = static_cast<char>(b);
}

void Parser::param_byte(uint8_t b)
{
    size_t i = m_params.m_count;
    if (!m_param_started) {
        m_param_started = true;
        m_params.m_values[0] = 0;
        m_params.m_present[0] = false;
        m_params.m_sub[0] = false;
    }
    if (b == ';' || b == ':') {
        if (i + 1 >= Params::max_values) {
            m_ignoring = true;
            return;
        }
        ++m_params.m_count;
        m_params.m_values[i + 1] = 0;
        m_params.m_present[i + 1] = false;
        m_params.m_sub[i + 1] = b == ':';
        return;
    }
    uint32_t v = uint32_t(m_params.m_values[i]) * 10 + (b - '0');
    m_params.m_values[i] = v > 0xffff ? 0xffff : uint16_t(v);
    m_params.m_present[i] = true;
}

void Parser::finish_params()
{
    if (m_param_started) {
        ++m_params.m_count;
        m_param_started = false;
    }
}

void Parser::osc_end(Performer& performer, bool bell)
{
    if (!m_osc_overflow) {
        std::string_view pieces[max_osc_params];
        size_t count = 0;
        std::string_view rest(m_osc);
        while (true) {
            if (count + 1 == max_osc_params) {
                pieces[count++] = rest;
                break;
            }
            size_t semi = rest.find(';');
            pieces[count++] = rest.substr(0, semi);
            if (semi == std::string_view::npos)
                break;
            rest.remove_prefix(semi + 1);
        }
        performer.osc_dispatch(pieces, count, bell);
    }
    m_osc.clear();
    m_osc_overflow = false;
}

void Parser::utf8_byte(Performer& performer, uint8_t b)
{
    if (m_need == 0) {
        if (b >= 0xc2 && b <= 0xdf) {
            m_need = 1;
            m_code = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            m_need = 2;
            m_code = b & 0x0f;
            m_lower = b == 0xe0 ? 0xa0 : 0x80;
            m_upper = b == 0xed ? 0x9f : 0xbf;
            return;
        } else if (b >= 0xf0 && b <= 0xf4) {
            m_need = 3;
            m_code = b & 0x07;
            m_lower = b == 0xf0 ? 0x90 : 0x80;
            m_upper = b == 0xf4 ? 0x8f : 0xbf;
            return;
        } else {
            performer.print(0xfffd);
            return;
        }
        m_lower = 0x80;
        m_upper = 0xbf;
        return;
    }
    // Caller has checked that b is a valid continuation.
    m_code = (m_code << 6) | (b & 0x3f);
    m_lower = 0x80;
    m_upper = 0xbf;
    if (--m_need == 0)
        performer.print(m_code);
}

void Parser::anywhere(Performer& performer, uint8_t b, bool& handled)
{
    handled = true;
    if (b == 0x18 || b == 0x1a) {
        if (m_state == State::DcsPassthrough)
            performer.dcs_unhook();
        if (m_state == State::OscString)
            m_osc.clear();
        performer.execute(b);
        m_state = State::Ground;
        return;
    }
    if (b == 0x1b) {
        if (m_state == State::OscString)
            osc_end(performer, false);
        else if (m_state == State::DcsPassthrough)
            performer.dcs_unhook();
        reset_sequence();
        m_state = State::Escape;
        return;
    }
    handled = false;
}

void Parser::esc_final(Performer& performer, uint8_t b)
{
    if (b < 0x7f) {
        performer.esc_dispatch(std::string_view(m_intermediates, m_intermediate_count), m_ignoring, b);
        m_state = State::Ground;
    } else if (b >= 0x80) {
        m_state = State::Ground;
        utf8_byte(performer, b);
    }
}

// Entry, parameters and intermediates of CSI and DCS sequences, which share
// their grammar; CSI runs C0 controls, DCS ignores them.
void Parser::sequence_byte(Performer& performer, uint8_t b, bool dcs)
{
    State param = dcs ? State::DcsParam : State::CsiParam;
    State intermediate = dcs ? State::DcsIntermediate : State::CsiIntermediate;
    State ignore = dcs ? State::DcsIgnore : State::CsiIgnore;
    bool entry = m_state == (dcs ? State::DcsEntry : State::CsiEntry);
    bool in_intermediate = m_state == intermediate;
    if (is_c0(b) || b == 0x7f) {
        if (!dcs && b != 0x7f)
            performer.execute(b);
        return;
    }
    if (b <= 0x2f) {
        finish_params();
        collect(b);
        m_state = intermediate;
        return;
    }
    if (b <= 0x3f) {
        if (in_intermediate) {
            m_state = ignore;
        } else if (b <= 0x3b) {
            param_byte(b);
            m_state = param;
        } else if (entry) {
            collect(b); // private marker such as '?'
            m_state = param;
        } else {
            m_state = ignore;
        }
        return;
    }
    if (b < 0x7f) {
        finish_params();
        std::string_view intermediates(m_intermediates, m_intermediate_count);
        if (dcs) {
            performer.dcs_hook(m_params, intermediates, m_ignoring, char(b));
            m_state = State::DcsPassthrough;
        } else {
            performer.csi_dispatch(m_params, intermediates, m_ignoring, char(b));
            m_state = State::Ground;
        }
        return;
    }
    m_state = ignore;
}

void Parser::byte(Performer& performer, uint8_t b)
{
    if (m_need > 0) {
        if (b >= m_lower && b <= m_upper) {
            utf8_byte(performer, b);
            return;
        }
        // A broken sequence stands for one replacement character; the byte
        // that broke it is read afresh.
        m_need = 0;
        m_lower = 0x80;
        m_upper = 0xbf;
        performer.print(0xfffd);
    }

    bool handled = false;
    anywhere(performer, b, handled);
    if (handled)
        return;

    switch (m_state) {
    case State::Ground:
        if (is_c0(b))
            performer.execute(b);
        else if (b < 0x7f) {
            char c = char(b);
            performer.print_ascii(std::string_view(&c, 1));
        } else if (b >= 0x80)
            utf8_byte(performer, b);
        return;

    case State::Escape:
        if (is_c0(b)) {
            performer.execute(b);
        } else if (b <= 0x2f) {
            collect(b);
            m_state = State::EscapeIntermediate;
        } else if (b == '[') {
            reset_sequence();
            m_state = State::CsiEntry;
        } else if (b == ']') {
            m_osc.clear();
            m_osc_overflow = false;
            m_state = State::OscString;
        } else if (b == 'P') {
            reset_sequence();
            m_state = State::DcsEntry;
        } else if (b == 'X' || b == '^' || b == '_') {
            m_state = State::SosPmApcString;
        } else {
            esc_final(performer, b);
        }
        return;

    case State::EscapeIntermediate:
        if (is_c0(b))
            performer.execute(b);
        else if (b <= 0x2f)
            collect(b);
        else
            esc_final(performer, b);
        return;

    case State::CsiEntry:
    case State::CsiParam:
    case State::CsiIntermediate:
        sequence_byte(performer, b, false);
        return;

    case State::CsiIgnore:
        if (is_c0(b))
            performer.execute(b);
        else if (b >= 0x40 && b < 0x7f)
            m_state = State::Ground;
        return;

    case State::DcsEntry:
    case State::DcsParam:
    case State::DcsIntermediate:
        sequence_byte(performer, b, true);
        return;

    case State::DcsPassthrough:
        if (b != 0x7f)
            performer.dcs_put(b);
        return;

    case State::DcsIgnore:
    case State::SosPmApcString:
        return;

    case State::OscString:
        if (b == 0x07) {
            osc_end(performer, true);
            m_state = State::Ground;
        } else if (b >= 0x20) {
            if (m_osc.size() >= max_osc_bytes)
                m_osc_overflow = true;
            else
                m_osc.push_back(char(b));
        }
        return;
    }
}

void Parser::advance(Performer& performer, std::string_view bytes)
{
    auto const* p = reinterpret_cast<uint8_t const*>(bytes.data());
    auto const* end = p + bytes.size();
    while (p < end) {
        if (m_state == State::Ground && m_need == 0) {
            auto const* run = p;
            while (p < end && *p >= 0x20 && *p < 0x7f)
                ++p;
            if (p != run) {
                performer.print_ascii(std::string_view(reinterpret_cast<char const*>(run), size_t(p - run)));
                continue;
            }
        } else if (m_state == State::CsiParam || m_state == State::CsiEntry) {
            // Parameters in bulk: SGR-heavy output is mostly digits.
            auto const* run = p;
            while (p < end && ((*p >= '0' && *p <= '9') || *p == ';' || *p == ':'))
                param_byte(*p++);
            if (p != run) {
                m_state = State::CsiParam;
                continue;
            }
        } else if (m_state == State::OscString) {
            // Take the payload in bulk up to its terminator.
            auto const* run = p;
            while (p < end && *p >= 0x20)
                ++p;
            if (p != run) {
                size_t n = size_t(p - run);
                if (m_osc.size() + n > max_osc_bytes)
                    m_osc_overflow = true;
                else
                    m_osc.append(reinterpret_cast<char const*>(run), n);
                continue;
            }
        }
        byte(performer, *p++);
    }
}

}
