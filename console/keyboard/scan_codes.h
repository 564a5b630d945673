// PC scan codes of the keys that produce no character: the second byte of a two-byte key
// text (code 0, then this). Every key source names them from here.
#pragma once

namespace console::scancode {

constexpr unsigned char CtrlTwo = 3;  // Ctrl+2 (NUL)
constexpr unsigned char ShiftTab = 15;

// F1..F10: 59..68 plain, then 84.., 94.., 104.. with Shift, Ctrl and Alt.
constexpr unsigned char F1 = 59, ShiftF1 = 84, CtrlF1 = 94, AltF1 = 104;
// F11 and F12: 133, 134 plain, then 135.., 137.., 139.. with Shift, Ctrl and Alt.
constexpr unsigned char F11 = 133, ShiftF11 = 135, CtrlF11 = 137, AltF11 = 139;

constexpr unsigned char Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77;
constexpr unsigned char End = 79, Down = 80, PgDn = 81, Ins = 82, Del = 83;
constexpr unsigned char CtrlLeft = 115, CtrlRight = 116, CtrlEnd = 117, CtrlPgDn = 118, CtrlHome = 119;
constexpr unsigned char CtrlPgUp = 132, CtrlUp = 141, CtrlDown = 145, CtrlIns = 146, CtrlDel = 147;

// Alt with a digit 1..9, 0 (120..129), with '-' and with '='.
constexpr unsigned char AltOne = 120, AltMinus = 130, AltEquals = 131;
// Alt with a letter: the scan code of the letter's key, indexed by 'a'..'z'.
constexpr unsigned char altLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace console::scancode
