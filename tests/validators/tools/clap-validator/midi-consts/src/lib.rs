// SPDX-License-Identifier: GPL-3.0-or-later
//! The status bytes of MIDI 1.0 channel messages, as the MIDI 1.0 standard
//! defines them; the low four bits carry the channel.

pub mod channel_event {
    pub const NOTE_OFF: u8 = 0x80;
    pub const NOTE_ON: u8 = 0x90;
    pub const POLYPHONIC_KEY_PRESSURE: u8 = 0xA0;
    pub const CONTROL_CHANGE: u8 = 0xB0;
    pub const PROGRAM_CHANGE: u8 = 0xC0;
    pub const CHANNEL_KEY_PRESSURE: u8 = 0xD0;
    pub const PITCH_BEND_CHANGE: u8 = 0xE0;

    /// The bits of a status byte that name the message.
    pub const EVENT_TYPE_MASK: u8 = 0xF0;
    /// The bits of a status byte that name the channel.
    pub const MIDI_CHANNEL_MASK: u8 = 0x0F;
}
