// The message interface of the text progress control: message numbers, colour values and the
// range record, and the one function that turns a message into a call of the control's own.
#pragma once

#include <cstdint>

class CTextProgressCtrl;

// A colour as 0x00BBGGRR.
using COLORREF = uint32_t;

// Stands for the control's system colour of the field that holds it.
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

inline constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}

inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_TIMER = 0x0113;

inline constexpr uint32_t PBM_SETRANGE = 0x0401;
inline constexpr uint32_t PBM_SETPOS = 0x0402;
inline constexpr uint32_t PBM_DELTAPOS = 0x0403;
inline constexpr uint32_t PBM_SETSTEP = 0x0404;
inline constexpr uint32_t PBM_STEPIT = 0x0405;
inline constexpr uint32_t PBM_SETRANGE32 = 0x0406;
inline constexpr uint32_t PBM_GETRANGE = 0x0407;
inline constexpr uint32_t PBM_GETPOS = 0x0408;
inline constexpr uint32_t PBM_SETBARCOLOR = 0x0409;
inline constexpr uint32_t PBM_SETMARQUEE = 0x040A;
inline constexpr uint32_t PBM_SETBKCOLOR = 0x2001;

inline constexpr uint32_t TPBM_GETBARCOLOR = 0x0464;
inline constexpr uint32_t TPBM_GETBKCOLOR = 0x0465;
inline constexpr uint32_t TPBM_SETTEXTCOLOR = 0x0466;
inline constexpr uint32_t TPBM_GETTEXTCOLOR = 0x0467;
inline constexpr uint32_t TPBM_SETTEXTBARCOLOR = 0x0468;
inline constexpr uint32_t TPBM_GETTEXTBARCOLOR = 0x0469;
inline constexpr uint32_t TPBM_SHOWPERCENT = 0x046A;
inline constexpr uint32_t TPBM_ALIGNTEXT = 0x046B;
inline constexpr uint32_t TPBM_SETMARQUEEBLOCK = 0x046C;

// What PBM_GETRANGE fills when lParam points at one.
struct PBRANGE {
    int32_t iLow;
    int32_t iHigh;
};

// One message to ctrl; unknown messages answer 0. Colours travel in lParam, switches,
// alignment and block length in wParam.
intptr_t SendProgressMessage(CTextProgressCtrl& ctrl, uint32_t msg, uintptr_t wParam,
                             intptr_t lParam);
