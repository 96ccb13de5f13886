/*
 * Decodes one window-style message into a call on a CTextProgressCtrl and encodes the call's
 * answer as the message's return value. Integers arrive in wParam or lParam and are narrowed to 32
 * bits. Colours cross as COLORREF values, with CLR_DEFAULT and an invalid wxColour standing for
 * each other in both directions, so that either one means the system colour.
 */
#include "ui/ProgressMessages.h"

#include "ui/TextProgressCtrl.h"

namespace {

int32_t AsInt32(uintptr_t value) {
    // Keeps the low 32 bits and reads them as signed, so a wParam of 0xFFFFFFFF gives -1 even on a
    // 64-bit build.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

wxColour ToColour(intptr_t lParam) {
    const auto colour = static_cast<COLORREF>(lParam);
    if (colour == CLR_DEFAULT) {
        return wxNullColour;
    }
    // COLORREF keeps red in the low byte: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    return wxColour(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

intptr_t ToColorref(const wxColour& colour) {
    if (!colour.IsOk()) {
        return CLR_DEFAULT;
    }
    return RGB(colour.Red(), colour.Green(), colour.Blue());
}

intptr_t PackedRange(const CProgressRange& range) {
    return PackRange(range.nLower, range.nUpper);
}

intptr_t GetRange(const CTextProgressCtrl& ctrl, uintptr_t wParam, intptr_t lParam) {
    const CProgressRange range = ctrl.GetRange();
    // A non-zero lParam is taken as a PBRANGE to fill with both ends; zero skips the fill.
    if (lParam != 0) {
        *reinterpret_cast<PBRANGE*>(lParam) = {range.nLower, range.nUpper};
    }
    // wParam picks the end that is answered: non-zero the lower end, zero the upper end.
    return wParam != 0 ? range.nLower : range.nUpper;
}

}  // namespace

intptr_t SendProgressMessage(CTextProgressCtrl& ctrl, uint32_t msg, uintptr_t wParam,
                             intptr_t lParam) {
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;  // the control paints every pixel; there is nothing to erase
        case WM_TIMER:
            if (wParam == MARQUEE_TIMER_ID) {
                ctrl.StepMarquee();
            }
            return 0;
        case PBM_SETRANGE:
            // Both ends travel as unsigned 16-bit halves of lParam, so neither can be negative:
            // 0x00640000 sets 0..100.
            return PackedRange(ctrl.SetRange(static_cast<int32_t>(lParam & 0xFFFF),
                                             static_cast<int32_t>((lParam >> 16) & 0xFFFF)));
        case PBM_SETRANGE32:
            // Lower end in wParam, upper end in lParam; like PBM_SETRANGE, it answers the old
            // range packed.
            return PackedRange(ctrl.SetRange(AsInt32(wParam), static_cast<int32_t>(lParam)));
        case PBM_GETRANGE:
            return GetRange(ctrl, wParam, lParam);
        case PBM_SETPOS:
            return ctrl.SetPos(AsInt32(wParam));
        case PBM_DELTAPOS:
            return ctrl.OffsetPos(AsInt32(wParam));
        case PBM_STEPIT:
            return ctrl.StepIt();
        case PBM_SETSTEP:
            return ctrl.SetStep(AsInt32(wParam));
        case PBM_GETPOS:
            return ctrl.GetPos();
        case PBM_SETBARCOLOR:
            return ToColorref(ctrl.SetBarColour(ToColour(lParam)));
        case PBM_SETBKCOLOR:
            return ToColorref(ctrl.SetBkColour(ToColour(lParam)));
        case TPBM_SETTEXTCOLOR:
            return ToColorref(ctrl.SetTextColour(ToColour(lParam)));
        case TPBM_SETTEXTBARCOLOR:
            return ToColorref(ctrl.SetTextOnBarColour(ToColour(lParam)));
        case TPBM_GETBARCOLOR:
            return ToColorref(ctrl.GetBarColour());
        case TPBM_GETBKCOLOR:
            return ToColorref(ctrl.GetBkColour());
        case TPBM_GETTEXTCOLOR:
            return ToColorref(ctrl.GetTextColour());
        case TPBM_GETTEXTBARCOLOR:
            return ToColorref(ctrl.GetTextOnBarColour());
        case TPBM_SHOWPERCENT:
            return ctrl.ShowPercent(wParam != 0) ? 1 : 0;
        case TPBM_ALIGNTEXT:
            return ctrl.SetTextAlign(AsInt32(wParam));
        case PBM_SETMARQUEE:
            // lParam is the period in milliseconds; the message answers its own wParam.
            ctrl.SetMarquee(wParam != 0, static_cast<uint32_t>(lParam));
            return static_cast<intptr_t>(wParam);
        case TPBM_SETMARQUEEBLOCK:
            ctrl.SetMarqueeBlock(AsInt32(wParam));
            return static_cast<intptr_t>(wParam);
        default:
            return 0;
    }
}
