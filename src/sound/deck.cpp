/*
 * Plays a step-sequenced song as a stereo signal with delay and reverb sends, one sample at a
 * time. start() picks the song and places its steps on the sample clock, block_update() refreshes
 * the slower controls such as filter cutoffs and vibrato, and sample() first plays the steps that
 * are due and then mixes the voices. play_step() only sets levels, envelopes and pitches, which
 * sample() then turns into sound and lets decay. A null song marks a stopped deck, and start() has
 * to succeed before anything sounds.
 */
#include "sound/deck.h"

#include <algorithm>
#include <cmath>

namespace sound::deck {

// These factors depend only on the sample rate, so they are worked out once. The clap interval is
// a count of whole samples: 0.011 s at 44100 Hz gives 485.
Deck::Deck(float sr)
    : m_sr(sr)
    , m_gain_smooth(decay_factor(0.015f, sr))
    , m_duck_decay(decay_factor(0.18f, sr))
    , m_kick_pitch_decay(decay_factor(0.03f, sr))
    , m_kick_level_decay(decay_factor(0.22f, sr))
    , m_clap_interval(static_cast<std::uint32_t>(0.011f * sr))
    , m_tone_decay(decay_factor(0.06f, sr))
    , m_noise_decay(decay_factor(0.13f, sr))
    , m_clap_decay(decay_factor(0.09f, sr))
    , m_shaker_decay(decay_factor(0.2f, sr))
    , m_blip_decay(decay_factor(0.025f, sr))
    , m_hat_closed_decay(decay_factor(0.035f, sr))
    , m_hat_open_decay(decay_factor(0.15f, sr))
{
    m_snare_hp.c = one_pole_coefficient(1200, sr);
    m_snare_lp.c = one_pole_coefficient(5000, sr);
    m_hat_hp.c = one_pole_coefficient(7000, sr);
    // Starting values only: block_update() replaces the bass and pad filter settings while a song
    // plays.
    m_bass_lp1.c = m_bass_lp2.c = 0.1f;
    m_pad_filter.set(1200, 1 / 0.7f, sr);
}

std::uint64_t Deck::step_sample(std::uint64_t step) const
{
    // Every odd 16th is pushed late by the swing.
    double swing = (step & 1) ? (m_song->swing - 0.5) * 2 * m_step_length : 0.0;
    // Counts from the epoch each time instead of adding up step lengths, so rounding never
    // accumulates. With a length of 6000 samples and a swing of 0.6, step 3 falls at 18000 + 1200
    // = 19200 after the epoch.
    return m_epoch + static_cast<std::uint64_t>(static_cast<double>(step) * m_step_length + swing);
}

// Entries 0 to 3 of the chord feed the arpeggio, which changes at once, and entries 4 to 6 feed
// the pad, which glides to its targets in block_update().
void Deck::set_chord(unsigned bar)
{
    Chord const& chord = (*m_song->chords)[bar & 15];
    for (int i = 0; i < 3; ++i) {
        m_pad_target[i] = note_freq(chord[4 + i], m_sr);
        // A pad voice that has no pitch yet starts on its note instead of gliding up from zero.
        if (m_pad_freq[i] == 0)
            m_pad_freq[i] = m_pad_target[i];
    }
    for (int i = 0; i < 4; ++i)
        m_arp_notes[i] = note_freq(chord[i], m_sr);
}

void Deck::start(std::uint8_t track, std::uint64_t start_step, std::uint64_t epoch, double step_length)
{
    m_song = deck::song(track);
    if (!m_song) {
        m_next_step = NEVER;
        return;
    }
    m_step = start_step;
    m_epoch = epoch;
    m_step_length = step_length;
    // step_sample() reads the song's swing, the epoch and the step length, so all three must be
    // set before this.
    m_next_step = step_sample(start_step);
    m_hat_open_decay = decay_factor(m_song->open_hat_decay, m_sr);
    // play_step() changes chords only at the start of a bar, so a start inside one needs its chord
    // here. The song repeats after 256 steps: step 300 becomes 44, which lies in bar 2.
    set_chord(static_cast<unsigned>((start_step & 255) / 16));
    m_pad_env.attack_inc = attack_increment(m_song->pad_attack, m_sr);
    m_pad_env.decay = decay_factor(1, m_sr);
    m_pad_env.release_factor = decay_factor(0.6f, m_sr);
    // Full sustain holds the pad until it is released; chord changes move its pitch without a new
    // attack.
    m_pad_env.sustain = 1;
    m_pad_env.state = Envelope::Attack;
    // Every layer begins silent and stays so until its target is raised.
    m_gains.fill(0);
    m_targets.fill(0);
}

// Clearing the song makes sample() return silence from its next call and block_update() do
// nothing.
void Deck::stop()
{
    m_song = nullptr;
    m_next_step = NEVER;
    m_lead.env.release();
    m_counter.env.release();
    m_bass_env.release();
    m_pad_env.release();
    m_targets.fill(0);
}

void Deck::vibrato(Melodic& voice, Instrument const& inst, float block_duration)
{
    voice.vib_time += block_duration;
    // Vibrato sets in 0.15 s after the note and reaches full depth 0.25 s later; at 0.275 s the
    // fade is 0.5.
    if (inst.vibrato > 0 && voice.vib_time > 0.15f) {
        voice.vib_phase += block_duration * 5.5f;
        voice.vib_phase -= std::floor(voice.vib_phase);
        float fade = std::min(1.0f, (voice.vib_time - 0.15f) * 4);
        // Always computed from the stored note, not from the last frequency, so the pitch swings
        // around the note and cannot drift.
        voice.freq = note_freq(voice.note + inst.vibrato * fade * std::sin(TWO_PI * voice.vib_phase), m_sr);
    }
}

void Deck::block_update(std::uint32_t frames)
{
    if (!m_song)
        return;
    // The bass filter envelope opens the cutoff: with a span of 800 it is 310 at level 0 and 1110
    // at level 1. The floor of 1 keeps it positive whatever the span.
    float cutoff = std::max(1.0f, 110 + m_song->bass_filter_span * (m_bass_filter.level + 0.25f));
    m_bass_lp1.c = m_bass_lp2.c = one_pole_coefficient(cutoff, m_sr);
    m_pad_filter.set(m_song->pad_cutoff, 1 / 0.7f, m_sr);
    // Covers half the remaining distance per block, so the glide time depends on the block size.
    for (int i = 0; i < 3; ++i)
        m_pad_freq[i] += (m_pad_target[i] - m_pad_freq[i]) * 0.5f;
    float duration = static_cast<float>(frames) / m_sr;
    vibrato(m_lead, m_song->lead, duration);
    vibrato(m_counter, m_song->counter, duration);
}

void Deck::melodic_token(std::string_view row, unsigned pos, Melodic& voice, Instrument const& inst)
{
    // Tokens are three characters wide and start every four, so position 15 needs a row of at
    // least 63 characters. A shorter row leaves the voice as it is.
    if (row.size() < 4 * pos + 3)
        return;
    int note = parse_token(row.substr(4 * pos, 3));
    // -2 releases the note and values from 0 up start one; any other result lets the current note
    // go on.
    if (note == -2) {
        voice.env.release();
    } else if (note >= 0) {
        voice.note = static_cast<float>(note);
        voice.freq = note_freq(voice.note, m_sr);
        voice.env.note_on(inst.attack, inst.decay, inst.sustain, inst.release, m_sr);
        // Restarts the vibrato delay for the new note.
        voice.vib_time = 0;
    }
}

namespace {
// A lane shorter than the bar reads as rests from its end on.
char lane_at(std::string_view lane, unsigned pos) { return pos < lane.size() ? lane[pos] : '.'; }
}

void Deck::play_step()
{
    Song const& song = *m_song;
    std::uint64_t s = m_step;
    // Sixteen steps make a bar and sixteen bars the song: step 37 is bar 2, position 5.
    auto bar = static_cast<unsigned>((s >> 4) & 15);
    auto pos = static_cast<unsigned>(s & 15);
    if (pos == 0)
        set_chord(bar);

    melodic_token((*song.lead_rows)[bar], pos, m_lead, song.lead);
    melodic_token((*song.counter_rows)[bar], pos, m_counter, song.counter);

    std::string_view bass = song.bars[bar].bass;
    if (bass.size() >= 4 * pos + 3) {
        int note = parse_token(bass.substr(4 * pos, 3));
        if (note == -2) {
            m_bass_env.release();
        } else if (note >= 0) {
            m_bass_freq = note_freq(static_cast<float>(note), m_sr);
            m_bass_env.note_on(song.bass_attack, song.bass_decay, song.bass_sustain, song.bass_release, m_sr);
            m_bass_filter.state = Envelope::Attack;
            m_bass_filter.attack_inc = 1.0f / (0.001f * m_sr);
            m_bass_filter.decay = decay_factor(0.12f, m_sr);
            m_bass_filter.sustain = 0;
            m_bass_filter.release_factor = decay_factor(0.05f, m_sr);
        }
    }

    DrumSet const& drums = *song.bars[bar].drums;
    char k = lane_at(drums.kick, pos);
    // A song without kick gain skips the whole trigger, so an unheard kick does not duck the other
    // layers either.
    if ((k == 'X' || k == 'x') && song.kick_gain > 0) {
        m_kick_level = 1;
        m_kick_velocity = k == 'X' ? 1.0f : 0.85f;
        m_kick_phase = 0;
        m_kick_pitch = 1;
        m_duck = 1;
    }
    char sn = lane_at(drums.snare, pos);
    if (sn == 'X' || sn == 'x' || sn == 'g') {
        m_snare_velocity = sn == 'X' ? 1.0f : sn == 'x' ? 0.9f : 0.35f;
        m_snare_noise = 1;
        m_snare_phase = 0;
        m_snare_tone = 1;
        // Two intervals are left to count down, which gives a clap two more bursts after the
        // first.
        m_clap_counter = song.snare_kind == SnareKind::Clap ? 2 * m_clap_interval : 0;
    }
    char h = lane_at(drums.hat, pos);
    if (h == 'X' || h == 'x' || h == 'o') {
        m_hat_velocity = h == 'X' ? 1.0f : h == 'x' ? 0.6f : 0.8f;
        m_hat_env = 1;
        m_hat_open = h == 'o';
    }

    if (lane_at(song.arp_pattern, pos) == 'x') {
        // In step mode each hit moves to the next chord note; otherwise sample() turns the notes
        // over at a fixed rate.
        if (song.arp_step_mode)
            m_arp_index = (m_arp_index + 1) % 4;
        m_arp_env = 1;
        m_arp_decay = decay_factor(song.arp_decay, m_sr);
    }

    m_step = s + 1;
    // play_step() must move this on, as the catch-up loop in sample() runs until the next step
    // lies beyond the clock.
    m_next_step = step_sample(s + 1);
}

DeckOut Deck::sample(std::uint64_t clock)
{
    if (!m_song)
        return {};
    // Catch up when the render fell behind: every due step, in order.
    while (m_song && clock >= m_next_step)
        play_step();
    Song const& song = *m_song;

    // Closes a constant share of the gap to the target on each sample, so a layer switched on or
    // off fades without a click.
    for (int i = 0; i < LAYERS; ++i)
        m_gains[i] = m_targets[i] + (m_gains[i] - m_targets[i]) * m_gain_smooth;
    // Read before it decays, so the first sample of a kick gets the full ducking.
    float duck = m_duck;
    m_duck *= m_duck_decay;

    float kick = 0;
    // Below this level a voice counts as silent and its work is skipped; the other drums and the
    // arpeggio use the same threshold.
    if (m_kick_level > 0.0001f) {
        float n = m_noise.next();
        // The pitch falls from 175 Hz at the hit towards 45 Hz. The noise is scaled by the square
        // of the pitch envelope, so it fades faster than the sweep and remains a short click.
        advance_phase(m_kick_phase, (45 + 130 * m_kick_pitch) / m_sr);
        kick = m_kick_velocity * song.kick_gain * 0.9f
            * (m_kick_level * std::sin(TWO_PI * m_kick_phase) + 0.15f * m_kick_pitch * m_kick_pitch * n);
        m_kick_pitch *= m_kick_pitch_decay;
        m_kick_level *= m_kick_level_decay;
    }

    float snare = 0;
    // The noise level gates every snare kind, so each case below has to decay it or the voice
    // would never end.
    if (m_snare_noise > 0.0001f) {
        float n = m_noise.next();
        float out = 0;
        switch (song.snare_kind) {
        case SnareKind::ToneNoise:
            advance_phase(m_snare_phase, 185 / m_sr);
            out = 0.6f * m_snare_tone * std::sin(TWO_PI * m_snare_phase) + m_snare_noise * m_snare_hp.high(n);
            m_snare_tone *= m_tone_decay;
            m_snare_noise *= m_noise_decay;
            break;
        case SnareKind::Clap:
            if (m_clap_counter > 0) {
                --m_clap_counter;
                // With an interval of 485 the counter starts at 970 and refills the noise at 485
                // and at 0. The test against zero guards the modulo at very low sample rates.
                if (m_clap_interval > 0 && m_clap_counter % m_clap_interval == 0)
                    m_snare_noise = 1;
            }
            m_snare_noise *= m_clap_decay;
            out = m_snare_noise * m_snare_hp.high(n);
            break;
        case SnareKind::Shaker:
            m_snare_noise *= m_shaker_decay;
            out = 0.6f * m_snare_noise * m_snare_lp.low(n);
            break;
        case SnareKind::Blip: {
            float dt = normalised(820, m_sr);
            float sq = square(m_snare_phase, dt);
            advance_phase(m_snare_phase, dt);
            m_snare_noise *= m_blip_decay;
            out = m_snare_noise * (0.3f * n + 0.5f * sq);
            break;
        }
        }
        snare = m_snare_velocity * song.snare_gain * 0.45f * out;
    }

    float hat = 0;
    if (m_hat_env > 0.0001f) {
        float v = m_hat_lfsr.next(1);
        hat = m_hat_hp.high(v) * m_hat_env * m_hat_velocity * song.hat_gain * 0.16f;
        m_hat_env *= m_hat_open ? m_hat_open_decay : m_hat_closed_decay;
    }

    float bass = 0;
    if (m_bass_env.state != Envelope::Off) {
        float x = 0.6f * saw(m_bass_phase, m_bass_freq) + 0.7f * std::sin(TWO_PI * m_bass_phase);
        advance_phase(m_bass_phase, m_bass_freq);
        // Advances the envelope on every sample, but the cutoff follows it only at the next
        // block_update().
        m_bass_filter.step();
        // Two one-pole filters in a row cut the highs more steeply than one.
        x = m_bass_lp2.low(m_bass_lp1.low(x));
        bass = x * m_bass_env.step() * 0.42f;
    }

    float pad_l = 0, pad_r = 0;
    if (m_pad_env.state != Envelope::Off) {
        float l = 0, r = 0;
        for (int i = 0; i < 3; ++i) {
            // Each pad note is two saws, one about 7 cents flat on the left and one about 7 cents
            // sharp on the right, which makes the pad wide. Even phase slots belong to the left,
            // odd ones to the right.
            float fl = m_pad_freq[i] * 0.99596f, fr = m_pad_freq[i] * 1.00405f;
            l += saw(m_pad_phase[2 * i], fl);
            advance_phase(m_pad_phase[2 * i], fl);
            r += saw(m_pad_phase[2 * i + 1], fr);
            advance_phase(m_pad_phase[2 * i + 1], fr);
        }
        // Stepped once and shared by both channels; a step for each would run the envelope at
        // double speed.
        float env = m_pad_env.step();
        pad_l = m_pad_filter.process(l, 0).low * env / 3;
        pad_r = m_pad_filter.process(r, 1).low * env / 3;
    }

    float arp = 0;
    if (m_arp_env > 0.0001f) {
        if (!song.arp_step_mode) {
            // Moves to the next chord note 60 times a second, which is every 800 samples at 48000
            // Hz, so the four notes blur into a chord.
            m_arp_cycle += 60 / m_sr;
            if (m_arp_cycle >= 1) {
                m_arp_cycle -= 1;
                m_arp_index = (m_arp_index + 1) % 4;
            }
        }
        float dt = m_arp_notes[m_arp_index];
        arp = pulse(m_arp_phase, dt, song.arp_duty) * m_arp_env * 0.11f;
        advance_phase(m_arp_phase, dt);
        m_arp_env *= m_arp_decay;
    }

    float lead = 0;
    if (m_lead.env.state != Envelope::Off) {
        float w = wave_sample(song.lead.wave, m_lead.phase, m_lead.freq, m_lead.lfsr);
        lead = w * m_lead.env.step() * 0.2f;
    }
    float counter = 0;
    if (m_counter.env.state != Envelope::Off) {
        float w = wave_sample(song.counter.wave, m_counter.phase, m_counter.freq, m_counter.lfsr);
        counter = w * m_counter.env.step() * 0.17f;
    }

    float depth = song.duck_depth;
    // Pad and arpeggio duck by the full depth and the bass by half: a depth of 0.6 leaves 0.4 and
    // 0.7 at the hit. Lead, counter and drums are not ducked.
    float duck_a = 1 - depth * duck;
    float duck_b = 1 - 0.5f * depth * duck;
    kick *= m_gains[Drums];
    snare *= m_gains[Drums];
    hat *= m_gains[Drums];
    bass *= m_gains[Bass] * duck_b;
    float p = m_gains[Pad] * song.pad_gain * 0.16f * duck_a;
    arp *= m_gains[Arp] * duck_a;
    lead *= m_gains[Lead];
    counter *= m_gains[Counter];

    DeckOut out;
    // The sends use the levels after layer gain and ducking, so a muted layer also stops feeding
    // the effects.
    out.delay_send = song.delay_send * (lead + 0.4f * arp);
    out.reverb_send = song.reverb_send * (0.5f * p * (pad_l + pad_r) + counter + lead + snare);
    // The squares of each pair of pan factors add up to 1, which keeps the power equal across the
    // stereo field. Hat and arpeggio lean right, the counter voice leans left, and kick, snare,
    // bass and lead stay in the middle.
    out.left = kick + snare + 0.587785f * hat + bass + p * pad_l + 0.488621f * arp + lead + 0.872496f * counter;
    out.right = kick + snare + 0.809017f * hat + bass + p * pad_r + 0.872496f * arp + lead + 0.488621f * counter;
    return out;
}

}
